/*
 * Builds the surroundings a test runs in and puts them back afterwards. Constructors change
 * process-wide state, the current folder and environment variables, and destructors restore it, so
 * nested overrides must end in reverse order. The remaining helpers write files, predict the bytes
 * played to the simulated port and store remote sets record by record.
 */
#include "work_folder.h"

#include "store/remote_set_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

WorkFolder::WorkFolder() : m_previous(QDir::currentPath())
{
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
}

WorkFolder::~WorkFolder()
{
    // Runs before m_dir is destroyed, so the process has left the folder by the time it is
    // removed.
    QDir::setCurrent(m_previous);
}

QString WorkFolder::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// qgetenv() returns an empty array both for an unset and for an empty variable; the flag tells
// them apart for the destructor. Only the name's pointer is kept, so the string must outlive this
// object.
EnvironmentOverride::EnvironmentOverride(const char *name, const QByteArray &value)
    : m_name(name), m_previous(qgetenv(name)), m_hadPrevious(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

EnvironmentOverride::~EnvironmentOverride()
{
    if (m_hadPrevious)
        qputenv(m_name, m_previous);
    else
        qunsetenv(m_name);
}

QString writeExecutable(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Relies on m_dir being declared before m_port: the folder must exist before its path goes into
// the variable.
SimulatedPort::SimulatedPort()
    : m_port("BRELO_PORT", QByteArray("sim:") + QFile::encodeName(m_dir.path())),
      m_readCost("BRELO_SIM_READ_NS", "1000")
{}

SimulatedPort::~SimulatedPort() = default;

QByteArray SimulatedPort::emitterLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("lpt1.data")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void SimulatedPort::setReceiverSamples(const QByteArray &samples) const
{
    QFile file(m_dir.filePath(QStringLiteral("receiver.blc")));
    if (file.open(QIODevice::WriteOnly))
        file.write(samples);
}

QByteArray expectedEmitterWrites(const QByteArray &samples)
{
    QByteArray writes;
    // 0xA0 becomes the bytes 1, 0, 1, 0, 0, 0, 0, 0. The cast keeps the shift free of sign
    // extension where char is signed.
    for (char byte : samples)
        for (int bit = 7; bit >= 0; --bit)
            writes.append(char((static_cast<unsigned char>(byte) >> bit) & 1));
    writes.append(char(0));
    return writes;
}

bool writeRemoteSet(const QString &path, const RemoteSet &set)
{
    RemoteSetFile file;
    if (!file.Open(path))
        return false;
    // Once a write fails, ok stays false and short-circuits the later ones.
    bool ok = file.Write(kRemoteCountRecord, RecordValue::fromText(set.remoteCount)) == RemoteSetFile::WriteResult::Ok;
    for (int r = 1; r <= RemoteSet::kRemotes; ++r) {
        ok = ok
             && file.Write(kFirstRemoteCaptionRecord + r - 1, RecordValue::fromText(set.remoteCaptions[r - 1]))
                    == RemoteSetFile::WriteResult::Ok;
        for (int b = 1; b <= RemoteSet::kButtons; ++b)
            ok = ok
                 && file.Write(ButtonRecord(r, b), RecordValue::fromText(set.buttonCaptions[r - 1][b - 1]))
                        == RemoteSetFile::WriteResult::Ok;
    }
    // "735" is stored as the number 735; an empty text or "12a" stays text.
    bool digits = !set.setNumber.isEmpty();
    for (QChar c : set.setNumber)
        digits = digits && c.isDigit();
    const RecordValue number
        = digits ? RecordValue::fromNumber(set.setNumber.toDouble()) : RecordValue::fromText(set.setNumber);
    ok = ok && file.Write(kSetNumberRecord, number) == RemoteSetFile::WriteResult::Ok;
    // Close() comes first so that it also runs after a failed write.
    return file.Close() && ok;
}

RemoteSet sampleRemoteSet(const QString &setNumber)
{
    RemoteSet set;
    set.remoteCount = QStringLiteral("3");
    set.setNumber = setNumber;
    // Remotes and buttons count from 1 but the arrays from 0: "R2B3" lands in
    // buttonCaptions[1][2].
    for (int r = 1; r <= RemoteSet::kRemotes; ++r) {
        set.remoteCaptions[r - 1] = QStringLiteral("Remote %1").arg(r);
        for (int b = 1; b <= RemoteSet::kButtons; ++b)
            set.buttonCaptions[r - 1][b - 1] = QStringLiteral("R%1B%2").arg(r).arg(b);
    }
    return set;
}
