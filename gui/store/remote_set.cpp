#include "store/remote_set.h"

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

std::optional<RemoteSetHead> ReadRemoteSetHead(const QString &path, QString *error)
{
    RemoteSetFile file;
    if (!file.Open(path)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    RemoteSetHead head;
    for (int slot = 1; slot <= RemoteSet::kRemotes; ++slot)
        head.remoteCaptions[slot - 1] = file.Read(kFirstRemoteCaptionRecord + slot - 1).asText();
    head.setNumber = file.Read(kSetNumberRecord).SetNumberText();
    file.Close();
    return head;
}

RemoteSetFile::WriteResult WriteRemoteCaptions(RemoteSetFile &file,
                                               const std::array<QString, RemoteSet::kRemotes> &captions)
{
    RemoteSetFile::WriteResult result
        = file.Write(kRemoteCountRecord, RecordValue::fromText(QString::number(RemoteSet::kRemotes)));
    for (int slot = 1; slot <= RemoteSet::kRemotes && result == RemoteSetFile::WriteResult::Ok; ++slot)
        result = file.Write(kFirstRemoteCaptionRecord + slot - 1, RecordValue::fromText(captions[slot - 1]));
    return result;
}

RemoteSetFile::WriteResult WriteSetNumber(RemoteSetFile &file, int setNumber)
{
    return file.Write(kSetNumberRecord, RecordValue::fromNumber(setNumber));
}

bool WriteButtonCaptions(const QString &path, int remoteSlot, const std::array<QString, RemoteSet::kButtons> &captions,
                         QString *error)
{
    RemoteSetFile file;
    bool ok = file.Open(path);
    for (int slot = 1; ok && slot <= RemoteSet::kButtons; ++slot)
        ok = file.Write(ButtonRecord(remoteSlot, slot), RecordValue::fromText(captions[slot - 1]))
             == RemoteSetFile::WriteResult::Ok;
    ok = ok && file.Close();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
