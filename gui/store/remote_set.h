#pragma once

#include "brelo/formats/remote_set_record.h"
#include "store/remote_set_file.h"

#include <QString>
#include <array>
#include <optional>

// What one remote-set file holds, one field per record.
struct RemoteSet
{
    static constexpr int kRemotes = brelo::formats::kRemoteCount;
    static constexpr int kButtons = brelo::formats::kButtonCount;

    QString remoteCount;                                                // record 1, always "3" when written
    std::array<QString, kRemotes> remoteCaptions;                       // records 2 to 4
    QString setNumber;                                                  // record 5, as SetNumberText
    std::array<std::array<QString, kButtons>, kRemotes> buttonCaptions; // ButtonRecord(r, b)
};

// Record numbers of the fields.
inline constexpr int kRemoteCountRecord = brelo::formats::kRemoteCountRecord;
inline constexpr int kFirstRemoteCaptionRecord = brelo::formats::kFirstRemoteCaptionRecord; // remote r: record 1 + r
inline constexpr int kSetNumberRecord = brelo::formats::kSetNumberRecord;

// The record that holds the caption of button b (1..12) of remote r (1..3):
// buttons 1 to 10 in records 10r to 10r + 9, button 11 in 38 + 2r, button 12 in
// 39 + 2r. Returns 0 for a slot outside those ranges.
int ButtonRecord(int remoteSlot, int buttonSlot);

// The twelve button captions of remote r (1..3) in the remote-set file at
// path, read in button order and as text; the file is closed again before
// this returns. nullopt when the file cannot be opened (error, when given,
// then says why). Does not create a missing file: callers ask FileExists
// first, as every reader does.
std::optional<std::array<QString, RemoteSet::kButtons>> ReadButtonCaptions(const QString &path, int remoteSlot,
                                                                           QString *error = nullptr);

// What a window shows of a set besides its buttons: records 2 to 5. Record 1,
// the remote count, is not consulted; every writer stores "3" there.
struct RemoteSetHead
{
    std::array<QString, RemoteSet::kRemotes> remoteCaptions; // records 2 to 4, as text
    QString setNumber;                                       // record 5, as SetNumberText
};

// The head of the remote-set file at path; the file is closed again before
// this returns. nullopt when the file cannot be opened (error, when given,
// then says why). Like ReadButtonCaptions, it does not create a missing file
// only because callers ask FileExists first.
std::optional<RemoteSetHead> ReadRemoteSetHead(const QString &path, QString *error = nullptr);

// Writes records 1 to 4 of an open file: the remote count "3", then the
// captions of remotes 1 to 3. Stops at the first failure, whose result it
// returns (file.errorString() says why).
RemoteSetFile::WriteResult WriteRemoteCaptions(RemoteSetFile &file,
                                               const std::array<QString, RemoteSet::kRemotes> &captions);

// Writes the set number into record 5 of an open file, as a number.
RemoteSetFile::WriteResult WriteSetNumber(RemoteSetFile &file, int setNumber);

// Writes the twelve button captions of remote r (1..3) into the remote-set
// file at path, in button order, creating the file when there is none, and
// closes it, making the records durable. False at the first failure to open,
// write or close (error, when given, then says why); records written before
// it stay written.
bool WriteButtonCaptions(const QString &path, int remoteSlot, const std::array<QString, RemoteSet::kButtons> &captions,
                         QString *error = nullptr);
