#pragma once

#include "store/remote_set.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh temporary folder that is the process's current folder for the
// fixture's lifetime (tests run in parallel: never share a folder). The
// previous current folder comes back on destruction.
class WorkFolder
{
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Writes `bytes` to the file `name` under the folder, creating folders on
    // the way; returns its full path.
    QString writeFile(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Sets an environment variable for the fixture's lifetime (for this process
// and the tools it starts); the old value, or its absence, comes back on
// destruction, also when the test fails half-way.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const QByteArray &value);
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    const char *m_name;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// Writes an executable file (mode 0700) at `path`, creating its folder;
// returns `path`, or "" when it cannot be written.
QString writeExecutable(const QString &path, const QByteArray &body);

// The simulated port device in its own temporary folder, set in BRELO_PORT
// for the tools this process starts; BRELO_PORT is restored on destruction.
// Its reads take a microsecond, as a real port's do (BRELO_SIM_READ_NS), so a
// capture has the timings of a real recording and Record Signal judges it as
// one; writes cost nothing, so playback is quick.
class SimulatedPort
{
public:
    SimulatedPort();
    ~SimulatedPort();
    SimulatedPort(const SimulatedPort &) = delete;
    SimulatedPort &operator=(const SimulatedPort &) = delete;

    QString folder() const { return m_dir.path(); }
    // Everything written to the first port's data register so far, one byte
    // per write ("" when nothing was written).
    QByteArray emitterLog() const;
    // The receiver's samples for the next recording (signal-file layout).
    void setReceiverSamples(const QByteArray &samples) const;

private:
    QTemporaryDir m_dir;
    EnvironmentOverride m_port;
    EnvironmentOverride m_readCost;
};

// The data-register writes that playing `samples` produces on the simulated
// device: one byte, 1 or 0, per sample, earliest bit first, then a final 0.
QByteArray expectedEmitterWrites(const QByteArray &samples);

// Writes a whole remote set to `path` the way the configuration dialogs do:
// every field of `set`, the set number as a number when it is plain digits.
// Fails the calling test (returns false) when the file cannot be written.
bool writeRemoteSet(const QString &path, const RemoteSet &set);

// A set with recognisable captions: remote r is "Remote r", button b of
// remote r is "R<r>B<b>", set number `setNumber`.
RemoteSet sampleRemoteSet(const QString &setNumber);
