#include "store/remote_set_file.h"

#include "store/windows1252.h"

#include "brelo/formats/remote_set_record.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

namespace formats = brelo::formats;

// Decodes the value at the start of one record. `bytes` holds what the file
// has from the record's first byte, at most one record: a record cut short by
// the end of the file simply arrives shorter.
RecordValue decodeRecord(const QByteArray &bytes)
{
    const formats::Record record
        = formats::decodeRecord(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    switch (record.kind) {
    case formats::Record::Kind::Number:
        return RecordValue::fromNumber(record.number);
    case formats::Record::Kind::Text:
        return RecordValue::fromText(
            fromWindows1252(QByteArrayView(record.text.data(), qsizetype(record.text.size()))));
    case formats::Record::Kind::Empty:
        break;
    }
    return {};
}

// The whole 128-byte record: the value, then zero filler. Empty when the text
// does not fit.
QByteArray encodeRecord(const RecordValue &value)
{
    formats::Record record;
    switch (value.kind()) {
    case RecordValue::Kind::Empty:
        break;
    case RecordValue::Kind::Number:
        record = formats::Record::fromNumber(value.number());
        break;
    case RecordValue::Kind::Text:
        record = formats::Record::fromText(toWindows1252(value.text()).toStdString());
        break;
    }
    const std::optional<std::string> bytes = formats::encodeRecord(record);
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray();
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

RemoteSetFile::~RemoteSetFile()
{
    Close();
}

bool RemoteSetFile::Open(const QString &path)
{
    if (isOpen())
        Close();
    m_error.clear();
    m_readOnly = false;
    m_written = false;

    if (path.isEmpty()) {
        m_error = QStringLiteral("cannot open the remote-set file: no file name was given; choose a file");
        return false;
    }

    const QFileInfo info(path);
    const bool exists = info.exists();
    if (exists && info.isDir()) {
        m_error
            = QStringLiteral("cannot open %1: it is a folder, not a file; choose a remote-set file (.blr)").arg(path);
        return false;
    }
    // A pipe or device would block or answer nonsense; only plain files hold records.
    if (exists && !info.isFile()) {
        m_error = QStringLiteral("cannot open %1: it is not a regular file; choose a remote-set file (.blr)").arg(path);
        return false;
    }
    if (!exists) {
        const QFileInfo folder(folderOf(path));
        if (!folder.exists()) {
            m_error
                = QStringLiteral("cannot create %1: the folder %2 does not exist; create it or choose another folder")
                      .arg(path, folder.filePath());
            return false;
        }
        if (!folder.isDir()) {
            m_error = QStringLiteral("cannot create %1: %2 is a file, not a folder; choose another folder")
                          .arg(path, folder.filePath());
            return false;
        }
    }

    // Unbuffered: each write goes straight to the system, so a full disk is
    // reported by the Write that hits it, not later by a flush nobody checks.
    // ReadWrite creates a missing file and never truncates an existing one.
    m_file.setFileName(path);
    errno = 0;
    if (m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return true;
    const int openError = errno;
    const QString reason = m_file.errorString();

    if (exists && m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_readOnly = true;
        return true;
    }

    switch (openError) {
    case EACCES:
    case EPERM:
        m_error = exists ? QStringLiteral(
                               "cannot open %1: permission denied; ask for access to the file or choose another one")
                               .arg(path)
                         : QStringLiteral(
                               "cannot create %1: permission denied in the folder %2; choose a folder you may write to")
                               .arg(path, folderOf(path));
        break;
    case EROFS:
        m_error = QStringLiteral("cannot create %1: the file system is read-only; choose another folder").arg(path);
        break;
    case ENAMETOOLONG:
        m_error = QStringLiteral("cannot open %1: the name is too long; choose a shorter name").arg(path);
        break;
    case ENOSPC:
        m_error = QStringLiteral("cannot create %1: the disk is full; free some space and try again").arg(path);
        break;
    default:
        m_error = QStringLiteral("cannot %1 %2: %3; check the path and try again")
                      .arg(exists ? QStringLiteral("open") : QStringLiteral("create"), path, reason);
        break;
    }
    return false;
}

RecordValue RemoteSetFile::Read(int n) const
{
    if (n < 1 || !m_file.isOpen())
        return {};
    const qint64 offset = qint64(n - 1) * kRecordBytes;
    if (offset >= m_file.size() || !m_file.seek(offset))
        return {};
    return decodeRecord(m_file.read(kRecordBytes));
}

RemoteSetFile::WriteResult RemoteSetFile::Write(int n, const RecordValue &value)
{
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("cannot write: no remote-set file is open; open one first");
        return WriteResult::NotOpen;
    }
    if (n < 1 || n > kMaxRecord) {
        m_error = QStringLiteral("cannot write record %1 of %2: records are numbered 1 to %3")
                      .arg(n)
                      .arg(m_file.fileName())
                      .arg(kMaxRecord);
        return WriteResult::IoError;
    }

    QByteArray record = encodeRecord(value);
    if (record.isEmpty()) {
        const qsizetype length = windows1252Length(value.text());
        m_error = QStringLiteral("the text takes %1 bytes, but a record holds at most %2; shorten it")
                      .arg(length)
                      .arg(kMaxTextBytes);
        return WriteResult::TextTooLong;
    }

    if (m_readOnly) {
        m_error
            = QStringLiteral("cannot write to %1: the file may only be read; make it writable or save to another file")
                  .arg(m_file.fileName());
        return WriteResult::IoError;
    }

    // A file that ends before record n grows with zero bytes, which read as
    // empty records; the gap goes out in the same write as the record.
    const qint64 oldSize = m_file.size();
    const qint64 offset = qint64(n - 1) * kRecordBytes;
    qint64 start = offset;
    if (oldSize < offset) {
        start = oldSize;
        record.prepend(QByteArray(offset - oldSize, '\0'));
    }

    errno = 0;
    const bool seeked = m_file.seek(start);
    const qint64 written = seeked ? m_file.write(record) : -1;
    const int writeError = errno;
    m_written = true;
    if (written == record.size())
        return WriteResult::Ok;

    // Take back what a failed write appended, so a failure leaves no half
    // record behind. Only bytes past the old end go: nothing that was there.
    if (m_file.size() > oldSize)
        m_file.resize(oldSize);
    m_file.unsetError();
    m_error = writeFailure(writeError);
    return WriteResult::IoError;
}

QString RemoteSetFile::writeFailure(int error) const
{
    const QString path = m_file.fileName();
    switch (error) {
    case ENOSPC:
        return QStringLiteral("cannot write to %1: the disk is full; free some space and save again").arg(path);
    case EDQUOT:
        return QStringLiteral("cannot write to %1: your disk quota is used up; free some space and save again")
            .arg(path);
    case EFBIG:
        return QStringLiteral(
                   "cannot write to %1: the file would grow beyond the size the system allows; save to another file")
            .arg(path);
    case EROFS:
        return QStringLiteral("cannot write to %1: the file system is read-only; save to another folder").arg(path);
    case EIO:
        return QStringLiteral(
                   "cannot write to %1: the disk reported an input/output error; check the disk and save again")
            .arg(path);
    default: {
        const QString reason
            = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("the write was cut short");
        return QStringLiteral("cannot write to %1: %2; check the disk and save again").arg(path, reason);
    }
    }
}

bool RemoteSetFile::Close()
{
    if (!m_file.isOpen())
        return true;
    bool ok = true;
    // Captions are saved when the dialog says so, and a set number that is
    // lost would orphan its signals: make the records durable before reporting
    // success, so a late failure (a full disk, a network share) still reaches
    // the caller.
    if (m_written && ::fsync(m_file.handle()) != 0) {
        const int error = errno;
        if (error != EINVAL && error != EROFS) { // EINVAL: a file system without fsync
            m_error = writeFailure(error);
            ok = false;
        }
    }
    m_file.unsetError();
    m_file.close();
    if (m_file.error() != QFileDevice::NoError && ok) {
        m_error = QStringLiteral("cannot close %1: %2; check the disk and save again")
                      .arg(m_file.fileName(), m_file.errorString());
        ok = false;
    }
    m_written = false;
    m_readOnly = false;
    return ok;
}

bool RemoteSetFile::isOpen() const
{
    return m_file.isOpen();
}

bool fitsInRecord(const QString &text)
{
    return windows1252Length(text) <= RemoteSetFile::kMaxTextBytes;
}
