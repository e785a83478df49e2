/*
 * Runs the import dialog against a small fixture database, or for the last test through the main
 * window's menu, and then reads the results back from disk: captions from the set file, signals
 * from "data/<set number>/R<remote>B<button>.blc". A test builds its work folder and set first,
 * then the dialog, picks a remote by name and clicks Import. Questions and file choices are
 * answered from the queues of ScriptedDialogs, which have to be filled before the click that uses
 * them.
 */
#include "import_remote/import_remote_dialog.h"
#include "main/form1.h"
#include "runtime/form_registry.h"
#include "scripted_dialogs.h"
#include "work_folder.h"

#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/signal_report.h"

#include <QDir>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace sig = brelo::signal;

namespace {

// BRELO_SIGNAL_FIXTURES must be defined by the build as a string literal, since it is joined with
// "/" at compile time.
QString fixture(const QString &name)
{
    return QStringLiteral(BRELO_SIGNAL_FIXTURES "/") + name;
}

// A database folder holding only the fixture remotes.
QString fixtureDatabase(const WorkFolder &work)
{
    // Writing an empty file first creates the "lirc" folder on the way. The file is then removed
    // because QFile::copy refuses to overwrite an existing one.
    const QString target = work.writeFile(QStringLiteral("lirc/universal.lircd.conf"), {});
    QFile::remove(target);
    QFile::copy(fixture(QStringLiteral("universal.lircd.conf")), target);
    return work.filePath(QStringLiteral("lirc"));
}

// The slot is the remote's number counted from 1, as in the signal file names: 3 leads to
// R3B1.blc.
ImportRemoteDialog::Target targetOf(const WorkFolder &work, int slot)
{
    return {work.filePath(QStringLiteral("remotes.blr")), work.path(), slot, QString()};
}

void choose(ImportRemoteDialog &dialog, const QString &name)
{
    // Matches the start of the text because an entry can hold more than the remote's name, such as
    // the remark that it cannot be sent.
    const auto items = dialog.remoteList()->findItems(name, Qt::MatchStartsWith);
    QVERIFY2(!items.isEmpty(), qPrintable(name));
    dialog.remoteList()->setCurrentItem(items.first());
}

// Reads the captions with the signal library's own reader, independent of the dialog. A set that
// cannot be read gives twelve empty strings, which the comparisons with a real caption then
// reject.
std::array<std::string, 12> captionsOf(const WorkFolder &work, int slot)
{
    std::string error;
    const auto captions
        = sig::readRemoteSetCaptions(work.filePath(QStringLiteral("remotes.blr")).toStdString(), &error);
    return captions ? captions->buttons[static_cast<std::size_t>(slot - 1)] : std::array<std::string, 12>{};
}

} // namespace

class ImportRemoteTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void menuEntryComesLastAfterItsOwnSeparator();
    void listsSearchesAndPreviewsRemotes();
    void importWritesSignalsAndCaptions();
    void explainsTheSamplePeriod_data();
    void explainsTheSamplePeriod();
    void asksBeforeReplacingRecordedSignals_data();
    void asksBeforeReplacingRecordedSignals();
    void refusesWhatCannotBeImported();
    void otherFileAddsItsRemotes();
    void mainWindowShowsTheImportedButtons();
};

// The main window is a shared instance, so it is dropped after each test; the next one that asks
// for it gets a new window on its own work folder.
void ImportRemoteTest::cleanup()
{
    FormRegistry::unloadAll();
    FormRegistry::destroyUnloaded();
}

void ImportRemoteTest::menuEntryComesLastAfterItsOwnSeparator()
{
    WorkFolder work;
    Form1 *form = Form1::instance();
    const QList<QAction *> entries = form->remote->actions();
    // Checked before the list is indexed from its end and from position 3.
    QVERIFY(entries.size() >= 3);
    QCOMPARE(entries.last()->text(), QStringLiteral("Import Remote..."));
    QVERIFY(entries[entries.size() - 2]->isSeparator());
    // The entries before keep their captions and order.
    QStringList before;
    // Skips the three remotes at the top, whose texts depend on the set, and the separator and
    // import entry at the bottom. Separators have no text, so they appear as empty strings in the
    // expected list.
    for (int i = 3; i < entries.size() - 2; ++i)
        before.append(entries[i]->text());
    QCOMPARE(before, (QStringList{QString(), QStringLiteral("Record"), QString(), QStringLiteral("Edit Remotes"),
                                  QStringLiteral("Edit Buttons")}));
}

void ImportRemoteTest::listsSearchesAndPreviewsRemotes()
{
    WorkFolder work;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    ImportRemoteDialog dialog(nullptr, targetOf(work, 3), fixtureDatabase(work));
    // Only what can be sent, until the switch shows the rest with their reason.
    QCOMPARE(dialog.remoteList()->count(), 1);
    // The search matches a remote that is hidden as unsendable, so the list is empty until the
    // switch is set. Search and switch are applied together.
    dialog.searchBox()->setText(QStringLiteral("USB"));
    QCOMPARE(dialog.remoteList()->count(), 0);
    dialog.showUnsendableBox()->setChecked(true);
    QCOMPARE(dialog.remoteList()->count(), 1);
    QVERIFY(dialog.remoteList()->item(0)->text().contains(QStringLiteral("cannot be sent")));
    QVERIFY2(dialog.remoteList()->item(0)->toolTip().contains(QStringLiteral("no bit timings")),
             qPrintable(dialog.remoteList()->item(0)->toolTip()));
    dialog.searchBox()->clear();
    // The fixture holds two remotes, one that can be sent and one that cannot; with the search
    // cleared and the switch set, both are listed.
    QCOMPARE(dialog.remoteList()->count(), 2);

    choose(dialog, QStringLiteral("tv_nec"));
    // Fifteen buttons are offered but a remote has twelve places, so the dialog checks twelve of
    // them itself and leaves three unchecked.
    QCOMPARE(dialog.buttonList()->count(), 15);
    // The likely buttons first and checked: power, volume, mute, then digits.
    QCOMPARE(dialog.chosenButtons(), (QStringList{"POWER", "Vol+", "Vol-", "KEY_MUTE", "KEY_1", "KEY_2", "KEY_3",
                                                  "KEY_4", "KEY_5", "KEY_6", "KEY_7", "KEY_8"}));
    QVERIFY(dialog.importButton()->isEnabled());
    // Thirteen are more than a remote holds.
    dialog.buttonList()->item(12)->setCheckState(Qt::Checked);
    QVERIFY(!dialog.importButton()->isEnabled());
    dialog.buttonList()->item(12)->setCheckState(Qt::Unchecked);
    // Up moves a button to the slot before.
    dialog.buttonList()->setCurrentRow(3);
    dialog.findChild<QPushButton *>(QStringLiteral("up"))->click();
    QCOMPARE(dialog.chosenButtons().mid(0, 4), (QStringList{"POWER", "Vol+", "KEY_MUTE", "Vol-"}));
}

void ImportRemoteTest::importWritesSignalsAndCaptions()
{
    WorkFolder work;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    ScriptedDialogs dialogs;
    ImportRemoteDialog dialog(nullptr, targetOf(work, 3), fixtureDatabase(work));
    QSignalSpy imported(&dialog, &ImportRemoteDialog::imported);
    choose(dialog, QStringLiteral("tv_nec"));
    // A value unlike the fixture's default, so the period read back below must have come from this
    // box.
    dialog.periodBox()->setValue(2.5);
    dialog.importButton()->click();
    QCOMPARE(dialogs.messageTexts(), QStringList());
    QCOMPARE(imported.count(), 1);
    // Index 0 is button 1 and index 11 button 12: the chosen order has become the order of the
    // captions.
    QCOMPARE(captionsOf(work, 3)[0], std::string("POWER"));
    QCOMPARE(captionsOf(work, 3)[11], std::string("KEY_8"));
    // Right-click "Show Signal..." reads this file: it decodes as the button sends.
    std::string error;
    const auto power = sig::inspectSignalFile(work.filePath(QStringLiteral("data/735/R3B1.blc")).toStdString(),
                                              std::nullopt, &error);
    QVERIFY2(power, error.c_str());
    QCOMPARE(power->signal.period.microseconds, 2.5);
    QCOMPARE(power->decode.code.protocol, sig::Protocol::Nec);
    QCOMPARE(power->decode.code.command, 0x10U);
}

void ImportRemoteTest::explainsTheSamplePeriod_data()
{
    QTest::addColumn<QByteArray>("portSetting");
    // Each entry becomes a recording with a timing file next to it. An empty list means that the
    // period has to come from the port setting alone.
    QTest::addColumn<QStringList>("recordedPeriods"); // of buttons 1, 2, ... of remote 1
    QTest::addColumn<double>("periodUs");
    QTest::addColumn<bool>("controlShown");
    QTest::addColumn<QString>("explanation");
    QTest::newRow("no recording, a kernel IR device")
        << QByteArray("lirc:/dev/lirc9") << QStringList() << 10.0 << false
        << QStringLiteral("10 µs per sample, the period rxbeam records at on the kernel IR device /dev/lirc9");
    QTest::newRow("no recording, the simulated device") << QByteArray("sim:/nowhere") << QStringList() << 1.0 << false
                                                        << QStringLiteral("1 µs per sample, a typical parallel port's");
    // 4 and 4.05 are close enough to count as one period; the first one is used and the control
    // stays hidden.
    QTest::newRow("recordings at one period") << QByteArray("sim:/nowhere") << QStringList{"4", "4.05"} << 4.0 << false
                                              << QStringLiteral("4 µs per sample, the period this set's recordings");
    QTest::newRow("recordings at a period finer than the box shows")
        << QByteArray("sim:/nowhere") << QStringList{"1.23456789"} << 1.23456789 << false
        << QStringLiteral("1.23457 µs per sample, the period this set's recordings");
    // Here the periods really differ. The first recording still decides, but the control is shown
    // because the user may want another value.
    QTest::newRow("recordings at two periods")
        << QByteArray("sim:/nowhere") << QStringList{"2.5", "4"} << 2.5 << true
        << QStringLiteral("2.5 µs per sample, the period of this set's first recording; others");
    // The recordings agree with each other but not with the device, which records at 10
    // microseconds. The recordings win, and the control is shown along with the reason.
    QTest::newRow("recordings the device would not make")
        << QByteArray("lirc:/dev/lirc9") << QStringList{"2.5"} << 2.5 << true
        << QStringLiteral("the kernel IR device /dev/lirc9 records at 10 microseconds");
}

void ImportRemoteTest::explainsTheSamplePeriod()
{
    QFETCH(QByteArray, portSetting);
    QFETCH(QStringList, recordedPeriods);
    QFETCH(double, periodUs);
    QFETCH(bool, controlShown);
    QFETCH(QString, explanation);
    // Set before the dialog is built, because the period it proposes depends on this setting.
    EnvironmentOverride port("BRELO_PORT", portSetting);
    WorkFolder work;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    // The recordings go to remote 1 while the import goes to remote 3. The period is looked up
    // across the set, and since no recording is in the way, no question comes up during the
    // import.
    for (int b = 0; b < recordedPeriods.size(); ++b) {
        const QString signal = QStringLiteral("data/735/R1B%1.blc").arg(b + 1);
        work.writeFile(signal, QByteArray("\xF0\x0F", 2));
        work.writeFile(signal + QStringLiteral(".timing"), "sample_period_us=" + recordedPeriods[b].toUtf8() + "\n");
    }
    ScriptedDialogs dialogs;
    ImportRemoteDialog dialog(nullptr, targetOf(work, 3), fixtureDatabase(work));
    QVERIFY(qAbs(dialog.periodBox()->value() - periodUs) < 1e-4);
    QVERIFY2(dialog.periodInfo()->text().contains(explanation), qPrintable(dialog.periodInfo()->text()));
    // The test does not show the dialog, so isVisible() would be false for its children.
    // isVisibleTo() tells whether they would be visible if the dialog were. The button that
    // reveals the control is offered exactly when the control is hidden.
    QCOMPARE(dialog.periodBox()->isVisibleTo(&dialog), controlShown);
    QCOMPARE(dialog.advancedButton()->isVisibleTo(&dialog), !controlShown);
    if (!controlShown) {
        dialog.advancedButton()->click();
        QVERIFY(dialog.periodBox()->isVisibleTo(&dialog));
    }
    // A period of the user's own is said to be so.
    dialog.periodBox()->setValue(periodUs * 2);
    QVERIFY2(dialog.periodInfo()->text().contains(QStringLiteral("as set below")),
             qPrintable(dialog.periodInfo()->text()));
    // Going back to the proposed value also brings back its explanation: the text follows the
    // value and does not remember that the box was edited.
    dialog.periodBox()->setValue(periodUs);
    QVERIFY2(!dialog.periodInfo()->text().contains(QStringLiteral("as set below")),
             qPrintable(dialog.periodInfo()->text()));

    // Whether shown or not, the control's period is the one the signals are made at.
    choose(dialog, QStringLiteral("tv_nec"));
    dialog.importButton()->click();
    QCOMPARE(dialogs.messageTexts(), QStringList());
    std::string error;
    const auto power = sig::inspectSignalFile(work.filePath(QStringLiteral("data/735/R3B1.blc")).toStdString(),
                                              std::nullopt, &error);
    QVERIFY2(power, error.c_str());
    // Comparing doubles with QCOMPARE is far stricter than the 1e-4 allowed above. A period of
    // 1.23456789 that was rounded to the digits shown would fail here.
    QCOMPARE(power->signal.period.microseconds, periodUs);
}

void ImportRemoteTest::asksBeforeReplacingRecordedSignals_data()
{
    QTest::addColumn<UserDialogs::Answer>("answer");
    QTest::newRow("no keeps the recording") << UserDialogs::Answer::No;
    QTest::newRow("yes replaces it") << UserDialogs::Answer::Yes;
}

// One recording, on button 2, is enough to make the dialog ask before it writes to remote 1. The
// answer applies to the whole import and not to that button alone.
void ImportRemoteTest::asksBeforeReplacingRecordedSignals()
{
    QFETCH(UserDialogs::Answer, answer);
    WorkFolder work;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    const QString recorded = work.writeFile(QStringLiteral("data/735/R1B2.blc"), QByteArray("\xF0\x0F", 2));
    const auto captionsBefore = captionsOf(work, 1);
    ScriptedDialogs dialogs;
    // Queued before the click, since the question is asked and answered while click() runs.
    dialogs.answers.enqueue(answer);
    ImportRemoteDialog dialog(nullptr, targetOf(work, 1), fixtureDatabase(work));
    choose(dialog, QStringLiteral("tv_nec"));
    dialog.importButton()->click();
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages[0].buttons, UserDialogs::Buttons::YesNo);
    QVERIFY2(
        dialogs.messages[0].text.startsWith(QStringLiteral("Button 2 of remote 1 already holds a recorded signal")),
        qPrintable(dialogs.messages[0].text));
    QFile file(recorded);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const bool kept = file.readAll() == QByteArray("\xF0\x0F", 2);
    // "No" has to leave three things as they were: the recording, the captions and button 1, which
    // had no signal file and must not gain one. "Yes" changes all three.
    QCOMPARE(kept, answer == UserDialogs::Answer::No);
    QCOMPARE(captionsOf(work, 1) == captionsBefore, answer == UserDialogs::Answer::No);
    QCOMPARE(QFile::exists(work.filePath(QStringLiteral("data/735/R1B1.blc"))), answer == UserDialogs::Answer::Yes);
}

void ImportRemoteTest::refusesWhatCannotBeImported()
{
    WorkFolder work;
    // A set never saved has no set number, so no folder for signals.
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("0"))));
    ScriptedDialogs dialogs;
    ImportRemoteDialog dialog(nullptr, targetOf(work, 1), fixtureDatabase(work));
    dialog.showUnsendableBox()->setChecked(true);
    choose(dialog, QStringLiteral("usb_receiver"));
    // A remote that cannot be sent may be looked at but not imported, so the button is disabled.
    // The missing set number is different: the button can be clicked, and the refusal comes as a
    // message.
    QVERIFY(!dialog.importButton()->isEnabled());
    choose(dialog, QStringLiteral("tv_nec"));
    dialog.importButton()->click();
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages[0].text.contains(QStringLiteral("has no set number yet")),
             qPrintable(dialogs.messages[0].text));
    // The refusal comes before anything is created, so not even the data folder appears.
    QVERIFY(!QDir(work.filePath(QStringLiteral("data"))).exists());
    QVERIFY(dialog.isVisible() || dialog.result() != QDialog::Accepted);
}

void ImportRemoteTest::otherFileAddsItsRemotes()
{
    WorkFolder work;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    ScriptedDialogs dialogs;
    // Two clicks will use these in order: first a remote definition, then a remote set file, which
    // is not one.
    dialogs.files.enqueue(fixture(QStringLiteral("sirc_remote.lircd.conf")));
    dialogs.files.enqueue(fixture(QStringLiteral("living_room.blr")));
    ImportRemoteDialog dialog(nullptr, targetOf(work, 1), work.filePath(QStringLiteral("no-database")));
    // A database folder that does not exist gives an empty list and no message.
    QCOMPARE(dialog.remoteList()->count(), 0);
    dialog.otherFileButton()->click();
    QCOMPARE(dialog.remoteList()->count(), 1);
    // The remote just added is also selected and its buttons are listed, so the user can import it
    // straight away.
    QVERIFY(dialog.chosenRemote() != nullptr);
    QVERIFY(dialog.buttonList()->count() > 0);
    // A file that is no remote definition says so and adds nothing.
    dialog.otherFileButton()->click();
    QCOMPARE(dialog.remoteList()->count(), 1);
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages[0].text.startsWith(QStringLiteral("Cannot read")));
}

void ImportRemoteTest::mainWindowShowsTheImportedButtons()
{
    WorkFolder work;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    Form1 *form = Form1::instance();
    // Remote 2 is chosen first because the import goes to the main window's current remote, hence
    // R2B12 in the last check.
    form->rem2->trigger();
    form->importRemote->trigger();
    // The trigger returns while the dialog is still open, and the dialog is a child of the main
    // window, so it can be found here.
    auto *dialog = form->findChild<ImportRemoteDialog *>();
    QVERIFY(dialog);
    // LIRC's database (Debian package lirc-compat-remotes): Leadtek's NEC remote.
    dialog->searchBox()->setText(QStringLiteral("leadtek"));
    choose(*dialog, QStringLiteral("RM-0010"));
    if (!qEnvironmentVariableIsEmpty("BRELO_SCREENSHOT")) {
        // For the documentation: the dialog over the main window, under a real window system.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->grab().save(qEnvironmentVariable("BRELO_SCREENSHOT"));
    }
    dialog->importButton()->click();
    // The main window shows remote 2, the one imported into, and has to take over the new captions
    // without being reopened.
    QCOMPARE(form->B1->text(), QStringLiteral("KEY_POWER"));
    QCOMPARE(form->b12->text(), QStringLiteral("KEY_6")); // power, volume, channel, mute, 1-6
    QVERIFY(QFile::exists(work.filePath(QStringLiteral("data/735/R2B12.blc"))));
}

QTEST_MAIN(ImportRemoteTest)
#include "test_import_remote.moc"
