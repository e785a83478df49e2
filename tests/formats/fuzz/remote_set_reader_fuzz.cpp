// Feeds arbitrary bytes to the remote-set reader as a whole file and checks
// that every record reads without failing, that a record written back decodes
// to the same value, and that no set number it yields may name a folder
// outside the data folder.

#include "brelo/formats/remote_set_record.h"
#include "brelo/formats/set_number.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace brelo::formats;

constexpr int kRecordsToRead = 50;

[[noreturn]] void fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

void checkSetNumber(const std::string &text)
{
    if (!isSetFolderName(text))
        return;
    if (text.find_first_not_of("0123456789") != std::string::npos)
        fail("a set number that is not plain digits names a folder", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view file(reinterpret_cast<const char *>(data), size);
    for (int n = 1; n <= kRecordsToRead; ++n) {
        const Record record = recordAt(file, n);
        if (record.kind == Record::Kind::Text && record.text.size() > kMaxTextBytes)
            fail("a text read back does not fit a record", record.text);
        const auto bytes = encodeRecord(record);
        if (!bytes)
            fail("a record read back cannot be written", captionText(record));
        const Record again = decodeRecord(*bytes);
        if (again.kind != record.kind || again.text != record.text
            || std::bit_cast<std::uint64_t>(again.number) != std::bit_cast<std::uint64_t>(record.number))
            fail("a record does not survive a round trip", captionText(record));
        const std::string setNumber = setNumberText(record);
        if (record.kind == Record::Kind::Empty && setNumber != "0")
            fail("an empty record gives a set number other than 0", setNumber);
        checkSetNumber(setNumber);
    }
    const RemoteSetCaptions captions = decodeRemoteSetCaptions(file);
    if (captions.setNumber != setNumberText(recordAt(file, kSetNumberRecord)))
        fail("the captions disagree with record 5", captions.setNumber);
    return 0;
}
