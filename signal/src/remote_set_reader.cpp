#include "brelo/signal/remote_set_reader.h"

#include "brelo/formats/signal_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace brelo::signal {

std::optional<RemoteSetCaptions> readRemoteSetCaptions(const std::filesystem::path &path, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The captions and the set number sit in the first records; the rest is not read.
    std::string data(static_cast<std::size_t>(formats::kLastRecord) * formats::kRecordBytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (in.bad()) {
        *error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    data.resize(static_cast<std::size_t>(in.gcount()));
    return formats::decodeRemoteSetCaptions(data);
}

std::filesystem::path signalFilePath(const std::filesystem::path &dataRoot, const std::string &setNumber, int remote,
                                     int button)
{
    return formats::signalFilePath(dataRoot.string(), setNumber, remote, button).value_or(std::string());
}

} // namespace brelo::signal
