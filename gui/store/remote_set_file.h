#pragma once

#include "store/record_value.h"

#include "brelo/formats/remote_set_record.h"

#include <QFile>
#include <QString>

// A remote-set file, read and written record by record (the records are laid
// out in brelo/formats/remote_set_record.h).
//
// The file is opened and closed within one event handler; the destructor
// closes it. Reading never fails: whatever the bytes, a record that is short,
// foreign or damaged reads as empty.
class RemoteSetFile
{
public:
    static constexpr int kRecordBytes = int(brelo::formats::kRecordBytes);
    static constexpr int kMaxTextBytes = int(brelo::formats::kMaxTextBytes);

    enum class WriteResult {
        Ok,
        TextTooLong, // more than kMaxTextBytes once encoded; the record is untouched
        NotOpen,
        IoError, // the write or flush failed (disk full, ...): errorString() says why
    };

    RemoteSetFile() = default;
    ~RemoteSetFile();
    RemoteSetFile(const RemoteSetFile &) = delete;
    RemoteSetFile &operator=(const RemoteSetFile &) = delete;

    // Opens path for reading and writing, creating an empty file when there is
    // none. Never truncates. False when the file can be neither opened nor
    // created; errorString() then names the cause.
    bool Open(const QString &path);

    // The value in record n (n >= 1). Empty for records beyond the end of the
    // file, records that do not decode, or a file that is not open.
    RecordValue Read(int n) const;

    // Encodes value into record n (n >= 1) and writes the whole record: value,
    // then zero filler. A file that ends before record n grows with zero bytes.
    // Only record n's bytes change; the file is never truncated.
    WriteResult Write(int n, const RecordValue &value);

    // Flushes and closes. False when the flush failed (errorString() says why).
    bool Close();

    bool isOpen() const;
    QString errorString() const { return m_error; }

    // True when the file exists but may only be read (no write permission, a
    // read-only file system): Open still succeeds so the captions can be shown,
    // and every Write fails with IoError and a message that says so.
    bool isReadOnly() const { return m_readOnly; }

    // Records beyond this are refused by Write (IoError), so that a wrong record
    // number can never grow a file to an absurd size. A full set uses 45.
    static constexpr int kMaxRecord = 1024;

private:
    QString writeFailure(int error) const;

    mutable QFile m_file; // Read only moves the file position
    QString m_error;
    bool m_readOnly = false;
    bool m_written = false; // since Open; Close then makes the data durable
};

// True when text takes at most 124 bytes in Windows-1252, so that it fits a
// record. Characters the code page cannot hold count as the one "?" byte that
// replaces them.
bool fitsInRecord(const QString &text);
