#pragma once

#include "scripted_dialogs.h"
#include "work_folder.h"

#include <QString>
#include <QStringList>

class Form1;
class Form5;
class QAbstractButton;
class QLineEdit;

// The desktop program as a user meets it, for tests that go through the
// windows from start to end with the real recorder and player: a fresh work
// folder as the current folder, message and file dialogs answered by a
// script, a short recorder timeout, and the main window. The windows are
// unloaded when the session ends, also after a failed check. Set up the
// device the tools are to use (SimulatedPort, EmulatedDevices) before the
// session, so it outlives the windows.
//
//   SimulatedPort port;
//   WindowSession session;
//   if (!session.start())
//       return;
//   const QString set = session.saveRemotes({"TV", "Radio", "Lights"});
//
// The steps check what a user would see and return false (or "") after a
// failed check, which QtTest has then recorded: end the test with `return`.
class WindowSession
{
public:
    // How long a step that waits for a tool may take: generous, the machines
    // are shared.
    static constexpr int kWaitMs = 30000;

    WindowSession();
    ~WindowSession();
    WindowSession(const WindowSession &) = delete;
    WindowSession &operator=(const WindowSession &) = delete;

    // Shows the main window.
    bool start();

    Form1 *main() const { return m_main; }
    const WorkFolder &work() const { return m_work; }
    ScriptedDialogs &dialogs() { return m_dialogs; }

    // Edit Remotes: types the captions into the remote boxes (none given:
    // leaves them as they are), Save, Done. Returns the set number the
    // program chose, which has its folder under data/.
    QString saveRemotes(const QStringList &captions = {});

    // Record: opens the dialog.
    Form5 *openRecord();
    // In the open Record dialog: clicks `button`, waits until the capture
    // window has closed without a message, then Done.
    bool record(Form5 *dialog, QAbstractButton *button);

    // Where a button's recording of set `setNumber` lies.
    QString signalPath(const QString &setNumber, int remote, int button) const;

private:
    WorkFolder m_work;
    ScriptedDialogs m_dialogs;
    EnvironmentOverride m_timeout;
    Form1 *m_main = nullptr;
};

// Replaces the text of `box` by `text` as a user types it.
void typeInto(QLineEdit *box, const QString &text);
