// Feeds arbitrary bytes to the remote-set reader as a file and checks that
// every record reads without failing, that text survives a round trip through
// the code page, and that no set number it yields makes a path outside the
// data folder.

#include "store/data_paths.h"
#include "store/remote_set_file.h"
#include "store/windows1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRecordsToRead = 50;

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

const QString &inputPath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.blr"));
    return path;
}

void checkPath(const std::optional<QString> &path, const QString &setNumber)
{
    if (!path)
        return;
    static const QString prefix = DataFolderPath() + QStringLiteral("/"); // the folder never changes here
    const QString rest = path->mid(prefix.size());
    if (!path->startsWith(prefix) || rest.isEmpty() || rest.contains(QStringLiteral(".."))
        || rest.section(u'/', 0, 0) != setNumber)
        fail("path leaves the data folder", *path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        QFile input(inputPath());
        if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail("cannot write the input file", input.errorString());
        input.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }

    RemoteSetFile file;
    if (!file.Open(inputPath()))
        fail("cannot open the input file", file.errorString());
    for (int n = 1; n <= kRecordsToRead; ++n) {
        const RecordValue value = file.Read(n);
        const QString caption = value.asText();
        const QString setNumber = value.SetNumberText();
        if (value.kind() == RecordValue::Kind::Text) {
            if (!fitsInRecord(caption))
                fail("a text read back does not fit a record", caption);
            // The code page table maps every byte to one character and back.
            // A record that decodes as text holds its whole byte count L.
            const std::size_t record = std::size_t(n - 1) * RemoteSetFile::kRecordBytes;
            const std::size_t length = data[record + 2] | (data[record + 3] << 8);
            const QByteArray stored(reinterpret_cast<const char *>(data) + record + 4, qsizetype(length));
            if (toWindows1252(caption) != stored)
                fail("text does not survive a round trip", caption);
        }
        if (value.isEmpty()) {
            if (setNumber != QStringLiteral("0"))
                fail("an empty record gives a set number other than 0", setNumber);
            continue;
        }
        checkPath(SetFolderPath(setNumber), setNumber);
        checkPath(SignalFilePath(setNumber, 1 + n % 3, 1 + n % 12), setNumber);
    }
    file.Close();
    return 0;
}
