#include "store/remote_set.h"

#include "store/remote_set_file.h"

int ButtonRecord(int remoteSlot, int buttonSlot)
{
    if (remoteSlot < 1 || remoteSlot > RemoteSet::kRemotes || buttonSlot < 1
        || buttonSlot > RemoteSet::kButtons)
        return 0;
    // Buttons 11 and 12 came later than the first ten, so they sit after all
    // three remotes' blocks of ten, two records per remote.
    if (buttonSlot <= 10)
        return 10 * remoteSlot + buttonSlot - 1;
    return 38 + 2 * remoteSlot + (buttonSlot - 11);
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
