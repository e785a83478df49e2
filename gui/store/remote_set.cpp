#include "store/remote_set.h"

#include "store/remote_set_file.h"

int ButtonRecord(int remoteSlot, int buttonSlot)
{
    return brelo::formats::buttonRecordNumber(remoteSlot, buttonSlot);
}

std::optional<std::array<QString, RemoteSet::kButtons>> ReadButtonCaptions(const QString &path, int remoteSlot,
                                                                           QString *error)
{
    RemoteSetFile file;
    if (!file.Open(path)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    std::array<QString, RemoteSet::kButtons> captions;
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
        captions[slot - 1] = file.Read(ButtonRecord(remoteSlot, slot)).asText();
    file.Close();
    return captions;
}
