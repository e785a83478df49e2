/*
 * Drives the program's windows through menu actions, clicks and key presses, checking after each
 * step that the expected window opened or closed. A session begins with start(), which sets the
 * main window the other steps use; saveRemotes() yields the set number that signalPath() needs,
 * and openRecord() the dialog that record() takes. A failed check is recorded in QtTest and ends
 * the step early with its failure value.
 */
#include "window_session.h"

#include "config/form2.h"
#include "main/form1.h"
#include "record/form3.h"
#include "record/form5.h"
#include "runtime/form_registry.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// QVERIFY for a step that returns a result: records the failure in QtTest
// and leaves the step with `failed`.
#define SESSION_VERIFY(statement, failed) \
    do { \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__)) \
            return failed; \
    } while (false)

WindowSession::WindowSession() : m_timeout("BRELO_RX_TIMEOUT", "20") {}

WindowSession::~WindowSession()
{
    // Null when start() failed before creating the window. This body runs before the members are
    // destroyed, so the windows go while the work folder and scripted dialogs still exist.
    if (m_main != nullptr) {
        Form1::unload();
        FormRegistry::destroyUnloaded();
    }
}

bool WindowSession::start()
{
    SESSION_VERIFY(m_work.isValid(), false);
    m_main = Form1::instance();
    m_main->show();
    SESSION_VERIFY(QTest::qWaitForWindowExposed(m_main), false);
    return true;
}

QString WindowSession::saveRemotes(const QStringList &captions)
{
    m_main->eremote->trigger();
    Form2 *remotes = Form2::loadedInstance();
    SESSION_VERIFY(remotes != nullptr, QString());
    QLineEdit *const boxes[] = {remotes->Text1, remotes->Text2, remotes->Text3};
    // Captions beyond the three boxes are ignored; an empty list leaves every box untouched.
    for (qsizetype i = 0; i < captions.size() && i < qsizetype(std::size(boxes)); ++i)
        typeInto(boxes[i], captions[i]);
    QTest::mouseClick(remotes->Command1, Qt::LeftButton);
    QTest::mouseClick(remotes->Command3, Qt::LeftButton);
    SESSION_VERIFY(!Form2::isLoaded(), QString());
    const QString setNumber = m_main->Text2->text();
    SESSION_VERIFY(setNumber != QLatin1String("0"), QString());
    SESSION_VERIFY(QFileInfo(m_work.filePath(QStringLiteral("data/") + setNumber)).isDir(), QString());
    return setNumber;
}

Form5 *WindowSession::openRecord()
{
    m_main->record->trigger();
    Form5 *dialog = Form5::loadedInstance();
    SESSION_VERIFY(dialog != nullptr, nullptr);
    return dialog;
}

bool WindowSession::record(Form5 *dialog, QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked before the wait, which would otherwise pass at once if the window had never opened.
    SESSION_VERIFY(Form3::isLoaded(), false);
    SESSION_VERIFY(QTest::qWaitFor([] { return !Form3::isLoaded(); }, kWaitMs), false);
    // Covers the whole session, so a message from an earlier step fails this one too.
    SESSION_VERIFY(m_dialogs.messageTexts().isEmpty(), false);
    SESSION_VERIFY(dialog->isEnabled(), false);
    QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    SESSION_VERIFY(!Form5::isLoaded(), false);
    SESSION_VERIFY(m_main->isEnabled(), false);
    return true;
}

QString WindowSession::signalPath(const QString &setNumber, int remote, int button) const
{
    // Set "735", remote 2, button 3 gives data/735/R2B3.blc under the work folder.
    return m_work.filePath(QStringLiteral("data/%1/R%2B%3.blc").arg(setNumber).arg(remote).arg(button));
}

void typeInto(QLineEdit *box, const QString &text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}
