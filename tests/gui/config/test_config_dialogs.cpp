/*
 * Drives the Remote Configuration dialog (Form2) and the Edit Buttons dialog (Form4) the way a
 * user would, starting from the main window (Form1), and compares three places after a step: the
 * dialog's boxes, the main window's texts and the records on disk. The form tests put a WorkFolder
 * and a ScriptedDialogs in place before they ask for Form1, so the main window starts on the
 * scratch files and messages are collected instead of shown. The forms are shared instances, so
 * cleanup() has to discard them between test rows. The small helpers at the top turn files, menus
 * and boxes into string lists that one QCOMPARE can check.
 */
#include "config/dialog_support.h"
#include "config/form2.h"
#include "config/form4.h"
#include "main/form1.h"
#include "scripted_dialogs.h"
#include "store/data_paths.h"
#include "store/remote_set.h"
#include "store/remote_set_file.h"
#include "store/state_text.h"
#include "work_folder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <sys/stat.h>

#include <deque>

namespace {

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// choosingARemoteAndSaving relies on this for its "before" bytes when the set does not exist yet.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records `first`..`last` of the file as text ("" for an empty record).
QStringList recordTexts(const QString &path, int first, int last)
{
    RemoteSetFile file;
    QStringList texts;
    // Open also accepts a path where no file stands yet; the "captions only" case below starts a
    // new file that way. The existence check comes first so that a missing file gives an empty
    // list, which differs from a list of empty records and fails the comparison.
    if (!QFile::exists(path) || !file.Open(path))
        return texts;
    for (int record = first; record <= last; ++record)
        texts.append(file.Read(record).asText());
    return texts;
}

// Returns the value itself and not its text, so a caller can check its kind or read it as a set
// number. A missing file gives a default RecordValue.
RecordValue readRecord(const QString &path, int record)
{
    RemoteSetFile file;
    if (!QFile::exists(path) || !file.Open(path))
        return {};
    return file.Read(record);
}

// ButtonRecord maps a remote and a slot, both counted from 1, to the record number in the file.
// The list counts from 0, so button 7 is found at index 6.
QStringList buttonRecordTexts(const QString &path, int remote)
{
    RemoteSetFile file;
    QStringList texts;
    if (!QFile::exists(path) || !file.Open(path))
        return texts;
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
        texts.append(file.Read(ButtonRecord(remote, slot)).asText());
    return texts;
}

// The captions that sampleRemoteSet gives one remote: for remote 2 they run from "R2B1" to
// "R2B12". No two remotes share a caption, so a mix-up of remotes shows in the comparison.
QStringList captionsOfRemote(int remote)
{
    QStringList captions;
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
        captions.append(QStringLiteral("R%1B%2").arg(remote).arg(slot));
    return captions;
}

// What the Edit Buttons boxes show when there is no set file to read, as the "new file" rows of
// choosingARemoteAndSaving expect.
QStringList designButtonCaptions()
{
    QStringList captions;
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
        captions.append(QStringLiteral("Button %1").arg(slot));
    return captions;
}

// Texts of the three remote entries in the main window's menu. Without a set file they read
// "remote1", "remote2" and "remote3".
QStringList remoteEntries(const Form1 *main)
{
    return {main->rem1->text(), main->rem2->text(), main->rem3->text()};
}

QStringList mainButtons(const Form1 *main)
{
    QStringList captions;
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
        captions.append(main->button(slot)->text());
    return captions;
}

// Index 0 holds the box of button 1, in the same order as mainButtons and buttonRecordTexts, so
// the three lists can be compared directly.
QStringList boxes(const Form4 *form)
{
    QStringList captions;
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
        captions.append(form->captionBox(slot)->text());
    return captions;
}

// Subfolders of the data folder: the set folders.
QStringList setFolders(const WorkFolder &work)
{
    // Plain files are left out, and a data folder that does not exist gives an empty list, so
    // comparing with QStringList() covers both "no data folder" and "no set in it".
    return QDir(work.filePath(QStringLiteral("data"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// 125 characters: one more than a record holds.
const QString kTooLong = QString(125, QLatin1Char('x'));
// In UTF-8 these characters would take 248 bytes, twice the room of a record, so storing and
// reading this caption back unchanged also checks the one-byte encoding.
const QString kLongest = QString(124, QChar(0xE9)); // one byte each in Windows-1252

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row, with cleanup() after each row.
class ConfigDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void drawNewSetNumber_data();
    void drawNewSetNumber();

    // Remote Configuration
    void firstSaveCreatesTheSet();
    void laterSavesWriteTheCaptionsOnly();
    void remoteConfigurationOpensWithTheStoredCaptions();
    void remoteConfigurationSaveFailures_data();
    void remoteConfigurationSaveFailures();
    void setFolderOfANewSet_data();
    void setFolderOfANewSet();
    void remoteConfigurationLoad_data();
    void remoteConfigurationLoad();

    // Edit Buttons
    void editButtonsOpensOnRemote1();
    void choosingARemoteAndSaving_data();
    void choosingARemoteAndSaving();
    void editButtonsLoadKeepsTheChosenRemote();
    void editButtonsTypedPath();
    void editButtonsSaveFailures_data();
    void editButtonsSaveFailures();

    // Both
    void saveShowsWhatTheFileHolds_data();
    void saveShowsWhatTheFileHolds();
};

// Runs after the test function has returned, so its WorkFolder is already out of scope while the
// forms still exist. Unloading and then destroying them makes the next Form1::instance() start
// afresh on the next row's folder; otherwise captions and the chosen remote would carry over.
void ConfigDialogsTest::cleanup()
{
    FormRegistry::unloadAll();
    FormRegistry::destroyUnloaded();
}

void ConfigDialogsTest::drawNewSetNumber_data()
{
    QTest::addColumn<QList<int>>("draws");
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<int>("expected"); // -1: none
    QTest::newRow("first draw free") << QList<int>{735} << QList<int>{} << 735;
    // 0 is not marked as taken, yet it must be refused: it is what the main window shows for a set
    // without a number. The script gives 0, 0, 12, so the third draw is the answer.
    QTest::newRow("zero is drawn again") << QList<int>{0, 0, 12} << QList<int>{} << 12;
    QTest::newRow("taken is drawn again") << QList<int>{7, 7, 8} << QList<int>{7} << 8;
    QTest::newRow("highest number") << QList<int>{67655} << QList<int>{} << 67655;

    // Random draws keep hitting taken numbers: a free one is found in order.
    QList<int> allButOne;
    // Marks the whole range as taken except 4242. With a script that returns 5 forever, drawing
    // alone could not end, so the row passes only if the search gives up on draws and walks the
    // numbers.
    for (int number = 1; number <= kHighestSetNumber; ++number)
        if (number != 4242)
            allButOne.append(number);
    QTest::newRow("one number left") << QList<int>{5} << allButOne << 4242;
    QList<int> all = allButOne;
    all.append(4242);
    // The fallback search finds nothing here either, so the result is an empty optional, which the
    // test turns into -1.
    QTest::newRow("every number taken") << QList<int>{5} << all << -1;
}

void ConfigDialogsTest::drawNewSetNumber()
{
    QFETCH(QList<int>, draws);
    QFETCH(QList<int>, taken);
    QFETCH(int, expected);
    // The last scripted draw repeats once the script runs out.
    std::deque<int> script(draws.cbegin(), draws.cend());
    // The script is captured by reference, so successive calls move through it: {7, 7, 8} gives 7,
    // 7, 8, 8 and so on. The last entry is kept, so front() stays valid however often it is
    // called. A row needs at least one draw, since front() on an empty deque is undefined.
    auto draw = [&script] {
        const int number = script.front();
        if (script.size() > 1)
            script.pop_front();
        return number;
    };
    // Indexed by the set number itself, hence one element more than the highest number. Element 0
    // stays false.
    std::vector<bool> isTaken(kHighestSetNumber + 1, false);
    for (int number : taken)
        isTaken[number] = true;
    // Indexing a vector<bool> gives a proxy object and not a bool, so bool() makes the lambda
    // return a plain value.
    const std::optional<int> number
        = DialogSupport::drawNewSetNumber(draw, [&isTaken](int n) { return bool(isTaken[n]); });
    QCOMPARE(number.value_or(-1), expected);
}

void ConfigDialogsTest::firstSaveCreatesTheSet()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *main = Form1::instance();
    // Triggering the action goes through its signal connection, which calling eremote_Click()
    // directly, as later tests do, would skip.
    main->eremote->trigger();

    Form2 *form = Form2::loadedInstance();
    QVERIFY(form && form->isVisible());
    QVERIFY(!main->isEnabled());
    const QString path = work.filePath(QStringLiteral("remotes.blr"));
    // The dialog names the current file although it does not exist yet; the first Save creates it.
    QCOMPARE(form->Text4->text(), path);
    QCOMPARE((QStringList{form->Text1->text(), form->Text2->text(), form->Text3->text()}), QStringList({"", "", ""}));

    form->Text1->setText(QStringLiteral("TV"));
    // An empty caption is allowed and has to come back as an empty record, next to one that fills
    // its record completely.
    form->Text2->setText(QString());
    form->Text3->setText(kLongest);
    QTest::mouseClick(form->Command1, Qt::LeftButton);

    QCOMPARE(dialogs.messageTexts(), QStringList());
    // Record 1 reads "3" once the set is saved, and records 2 to 4 hold the captions of remotes 1
    // to 3. Later checks use the same layout.
    QCOMPARE(recordTexts(path, 1, 4), QStringList({"3", "TV", "", kLongest}));
    const RecordValue setNumber = readRecord(path, kSetNumberRecord);
    // The kind is checked as well because asText() alone could not tell a stored number from the
    // same digits stored as text.
    QCOMPARE(setNumber.kind(), RecordValue::Kind::Number);
    QVERIFY(namesSet(main->Text2->text()));
    QCOMPARE(main->Text2->text(), setNumber.SetNumberText());
    // The new set number appears in three places that must agree: record 5 of the file, Text2 of
    // the main window and the name of the one folder under "data". Signals are later stored under
    // that name, so a mismatch would separate a set from its recordings.
    QCOMPARE(setFolders(work), QStringList{main->Text2->text()});
    QCOMPARE(remoteEntries(main), QStringList({"TV", "", kLongest}));
    // Naming remotes does not choose one.
    QCOMPARE(main->Text4->text(), QStringLiteral("0"));
    QCOMPARE(main->Text1->text(), path);
    QVERIFY(Form2::isLoaded());

    // Saving left the dialog open, as checked just above; Command3 is the button that closes it
    // and enables the main window again.
    QTest::mouseClick(form->Command3, Qt::LeftButton);
    QVERIFY(!Form2::isLoaded());
    QVERIFY(main->isEnabled());
}

void ConfigDialogsTest::laterSavesWriteTheCaptionsOnly()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *main = Form1::instance();
    main->eremote_Click();
    Form2 *form = Form2::instance();
    form->Text1->setText(QStringLiteral("TV"));
    // The first Save creates the set and its number, so the second one below runs against an
    // existing file. The number and the path are kept for comparison.
    form->Command1_Click();
    const QString setNumber = main->Text2->text();
    const QString path = form->Text4->text();

    // Record 5 changed behind the dialog's back: a later Save must leave it be.
    {
        RemoteSetFile file;
        QVERIFY(file.Open(path));
        QCOMPARE(file.Write(kSetNumberRecord, RecordValue::fromNumber(42)), RemoteSetFile::WriteResult::Ok);
        // The file is closed before the dialog saves again, so the changed record is on disk by
        // then and the two writers do not overlap.
        QVERIFY(file.Close());
    }
    form->Text1->setText(QStringLiteral("Television"));
    form->Text3->setText(QStringLiteral("Lights"));
    form->Command1_Click();

    QCOMPARE(dialogs.messageTexts(), QStringList());
    // Record 5 still holds 42 while the main window keeps the number from the first Save. This
    // shows that a later Save neither writes the number nor takes over the one in the file, and
    // the folder check shows that no second set folder appears.
    QCOMPARE(recordTexts(path, 1, 5), QStringList({"3", "Television", "", "Lights", "42"}));
    QCOMPARE(main->Text2->text(), setNumber);
    QCOMPARE(setFolders(work), QStringList{setNumber});
    QCOMPARE(remoteEntries(main), QStringList({"Television", "", "Lights"}));
}

void ConfigDialogsTest::remoteConfigurationOpensWithTheStoredCaptions()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    // Written before Form1::instance(), so the main window finds the set when it starts.
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    Form1 *main = Form1::instance();
    main->eremote_Click();
    Form2 *form = Form2::instance();
    QCOMPARE((QStringList{form->Text1->text(), form->Text2->text(), form->Text3->text()}),
             QStringList({"Remote 1", "Remote 2", "Remote 3"}));

    // What was typed and not saved is gone on the next opening; closing by the
    // title bar gives the main window back as Done does.
    form->Text2->setText(QStringLiteral("typed"));
    form->close();
    QVERIFY(!Form2::isLoaded());
    QVERIFY(main->isEnabled());
    main->eremote_Click();
    // The instance is asked for again because `form` points at the dialog that was just unloaded.
    // "Remote 2" shows that the new one took its captions from the file.
    QCOMPARE(Form2::instance()->Text2->text(), QStringLiteral("Remote 2"));
    QCOMPARE(dialogs.messageTexts(), QStringList());
}

void ConfigDialogsTest::remoteConfigurationSaveFailures_data()
{
    QTest::addColumn<QString>("target"); // what Text4 names
    QTest::addColumn<QString>("caption2");
    QTest::addColumn<QString>("message"); // a part of the one message expected
    // Tells at which stage Save stopped. A caption that is too long is refused before the menu
    // changes; a path that cannot be written is noticed after the typed captions have reached the
    // menu.
    QTest::addColumn<bool>("menuChanged");
    // The path is a good one here, so the caption is the sole reason for the failure. 125
    // characters is the smallest length that must be refused.
    QTest::newRow("caption too long") << "remotes.blr" << kTooLong << "caption of remote 2 is too long" << false;
    QTest::newRow("missing folder") << "no/such/folder/set.blr"
                                    << "Radio"
                                    << "does not exist" << true;
    QTest::newRow("no file name") << ""
                                  << "Radio"
                                  << "no file name" << true;
    QTest::newRow("a folder") << "data"
                              << "Radio"
                              << "is a folder" << true;
    QTest::newRow("not a regular file") << "fifo.blr"
                                        << "Radio"
                                        << "not a regular file" << true;
}

void ConfigDialogsTest::remoteConfigurationSaveFailures()
{
    QFETCH(QString, target);
    QFETCH(QString, caption2);
    QFETCH(QString, message);
    QFETCH(bool, menuChanged);
    WorkFolder work;
    ScriptedDialogs dialogs;
    // Opening a FIFO can block until another process opens its other end, so Save has to recognise
    // it by its file type. Made for all rows, used by the last one.
    QVERIFY(::mkfifo(QFile::encodeName(work.filePath(QStringLiteral("fifo.blr"))).constData(), 0600) == 0);
    Form1 *main = Form1::instance();
    main->eremote_Click();
    Form2 *form = Form2::instance();
    // An empty target stays empty instead of being joined to the work folder, because the "no file
    // name" row needs a blank Text4.
    const QString path = target.isEmpty() ? QString() : work.filePath(target);
    form->Text4->setText(path);
    form->Text1->setText(QStringLiteral("TV"));
    form->Text2->setText(caption2);
    form->Command1_Click();

    // The count is checked before messages[0] is used, so a missing message fails the test instead
    // of indexing an empty list. It also catches a second message for the same failure.
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages[0].text.contains(message), qPrintable(dialogs.messages[0].text));
    QCOMPARE(dialogs.messages[0].title, QStringLiteral("Brelo Control Software"));
    QCOMPARE(dialogs.messages[0].icon, UserDialogs::Icon::None);
    QCOMPARE(dialogs.messages[0].buttons, UserDialogs::Buttons::Ok);
    QCOMPARE(remoteEntries(main),
             menuChanged ? QStringList({"TV", caption2, ""}) : QStringList({"remote1", "remote2", "remote3"}));
    // A failed Save leaves no trace on disk: no file at the default path, no set number (Text2
    // stays "0") and no set folder. The dialog stays open, so the typed captions are not lost.
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("remotes.blr"))));
    QCOMPARE(main->Text2->text(), QStringLiteral("0"));
    QCOMPARE(setFolders(work), QStringList());
    QVERIFY(Form2::isLoaded());
}

void ConfigDialogsTest::setFolderOfANewSet_data()
{
    QTest::addColumn<QString>("data"); // what stands at "data" when Save runs
    QTest::addColumn<QString>("message");
    QTest::newRow("data folder") << "folder"
                                 << "";
    // Save has to make both "data" and the set folder inside it in this case.
    QTest::newRow("data folder removed since start-up") << "missing"
                                                        << "";
    // A plain file under that name makes creating the folder impossible whatever the permissions
    // are, so this failure does not depend on the user running the test.
    QTest::newRow("data is a file") << "file"
                                    << "set folder";
}

void ConfigDialogsTest::setFolderOfANewSet()
{
    QFETCH(QString, data);
    QFETCH(QString, message);
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *main = Form1::instance();
    const QString dataPath = work.filePath(QStringLiteral("data"));
    // The main window already exists at this point, so the folder changes between start-up and
    // Save.
    if (data != QLatin1String("folder"))
        QVERIFY(QDir(dataPath).removeRecursively());
    if (data == QLatin1String("file"))
        work.writeFile(QStringLiteral("data"), "not a folder");
    main->eremote_Click();
    // Saves with three empty captions, which is enough to create a set and give it a number.
    Form2::instance()->Command1_Click();

    // The set has its number whether or not its folder could be made.
    const QString setNumber = main->Text2->text();
    QVERIFY(namesSet(setNumber));
    QCOMPARE(readRecord(work.filePath(QStringLiteral("remotes.blr")), kSetNumberRecord).SetNumberText(), setNumber);
    if (message.isEmpty()) {
        QCOMPARE(dialogs.messageTexts(), QStringList());
        QVERIFY(QFileInfo(dataPath + QStringLiteral("/") + setNumber).isDir());
    } else {
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages[0].text.contains(message), qPrintable(dialogs.messages[0].text));
        // The message names the set number, so the user can tell which folder is missing.
        QVERIFY(dialogs.messages[0].text.contains(setNumber));
    }
}

void ConfigDialogsTest::remoteConfigurationLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("setNumber");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("remote set") << "set"
                                << ""
                                << "735" << QStringList({"Remote 1", "Remote 2", "Remote 3"});
    // Such a file loads without a complaint, and the set number is then shown as "0".
    QTest::newRow("no record 5") << "captions only"
                                 << ""
                                 << "0" << QStringList({"A", "B", "C"});
    // The number and captions stay empty in the failing rows because that branch of the test
    // compares with the values of the set loaded at the start.
    QTest::newRow("missing file") << "missing"
                                  << "File specified does not exist"
                                  << "" << QStringList();
    QTest::newRow("cannot be opened") << "fifo"
                                      << "not a regular file"
                                      << "" << QStringList();
}

void ConfigDialogsTest::remoteConfigurationLoad()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QString, setNumber);
    QFETCH(QStringList, captions);
    WorkFolder work;
    ScriptedDialogs dialogs;
    // The current set has number 12 and the other file 735, so the number in Text2 tells which of
    // the two was read.
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("12"))));
    const QString other = work.filePath(QStringLiteral("other.blr"));
    if (file == QLatin1String("set")) {
        QVERIFY(writeRemoteSet(other, sampleRemoteSet(QStringLiteral("735"))));
    } else if (file == QLatin1String("captions only")) {
        RemoteSetFile writer;
        QVERIFY(writer.Open(other));
        // Records 2, 3 and 4 get "A", "B" and "C": for record 3, 'A' + 3 - 2 is 'B'. Nothing is
        // written at record 5, the place of the set number.
        for (int record = 2; record <= 4; ++record)
            writer.Write(record, RecordValue::fromText(QString(QLatin1Char('A' + record - 2))));
        QVERIFY(writer.Close());
    } else if (file == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(other).constData(), 0600) == 0);
    }
    Form1 *main = Form1::instance();
    // Remote 2 is chosen because the main window starts on remote 1; a Load that reset the choice
    // would otherwise go unnoticed.
    main->rem2_Click();
    main->eremote_Click();
    Form2 *form = Form2::instance();
    form->Text4->setText(other);
    form->Command2_Click();

    if (message.isEmpty()) {
        QCOMPARE(dialogs.messageTexts(), QStringList());
        QCOMPARE(main->Text2->text(), setNumber);
        QCOMPARE((QStringList{form->Text1->text(), form->Text2->text(), form->Text3->text()}), captions);
        // Load changes the main window at once, without a Save: its menu entries and set number
        // now come from the other file. The checks at the end show what stays as it was.
        QCOMPARE(remoteEntries(main), captions);
    } else {
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages[0].text.contains(message), qPrintable(dialogs.messages[0].text));
        // A failed Load keeps the number, boxes and menu of the set that was there before, so
        // nothing is half replaced.
        QCOMPARE(main->Text2->text(), QStringLiteral("12"));
        QCOMPARE(form->Text1->text(), QStringLiteral("Remote 1"));
        QCOMPARE(remoteEntries(main), QStringList({"Remote 1", "Remote 2", "Remote 3"}));
    }
    // Load names no new current file or remote.
    QCOMPARE(main->Text1->text(), work.filePath(QStringLiteral("remotes.blr")));
    QCOMPARE(main->Text4->text(), QStringLiteral("2"));
    QCOMPARE(mainButtons(main), captionsOfRemote(2));
}

void ConfigDialogsTest::editButtonsOpensOnRemote1()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    const QString path = work.filePath(QStringLiteral("remotes.blr"));
    QVERIFY(writeRemoteSet(path, sampleRemoteSet(QStringLiteral("735"))));
    Form1 *main = Form1::instance();
    // The main window is on remote 3, so opening on remote 1 is the dialog's own start and not a
    // copy of the main window's choice.
    main->rem3_Click();
    main->ebutton->trigger();

    Form4 *form = Form4::loadedInstance();
    QVERIFY(form && form->isVisible());
    QVERIFY(!main->isEnabled());
    QCOMPARE(form->Text10->text(), path);
    QVERIFY(form->Option1->isChecked());
    QCOMPARE(boxes(form), captionsOfRemote(1));

    // Closing by the title bar, then opening afresh: remote 1 again.
    form->Option2->click();
    form->close();
    QVERIFY(!Form4::isLoaded());
    QVERIFY(main->isEnabled());
    main->ebutton_Click();
    QVERIFY(Form4::instance()->Option1->isChecked());
    QCOMPARE(boxes(Form4::instance()), captionsOfRemote(1));
    // Choosing a remote in the dialog does not move the main window; that happens on Save, as the
    // next test shows.
    QCOMPARE(main->Text4->text(), QStringLiteral("3"));
    QCOMPARE(dialogs.messageTexts(), QStringList());
}

void ConfigDialogsTest::choosingARemoteAndSaving_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("remote");
    QTest::newRow("remote 1") << true << 1;
    QTest::newRow("remote 2") << true << 2;
    QTest::newRow("remote 3") << true << 3;
    QTest::newRow("new file, remote 1") << false << 1;
    QTest::newRow("new file, remote 3") << false << 3;
}

void ConfigDialogsTest::choosingARemoteAndSaving()
{
    QFETCH(bool, fileExists);
    QFETCH(int, remote);
    WorkFolder work;
    ScriptedDialogs dialogs;
    const QString path = work.filePath(QStringLiteral("remotes.blr"));
    if (fileExists)
        QVERIFY(writeRemoteSet(path, sampleRemoteSet(QStringLiteral("735"))));
    // Empty when the file does not exist, which the comparison at the end allows for.
    const QByteArray before = fileBytes(path);
    Form1 *main = Form1::instance();
    main->ebutton_Click();
    Form4 *form = Form4::instance();

    // A user's click on the option shows that remote's captions.
    QTest::mouseClick(form->option(remote), Qt::LeftButton, {}, QPoint(4, form->option(remote)->height() / 2));
    QVERIFY(form->option(remote)->isChecked());
    const QStringList shown = fileExists ? captionsOfRemote(remote) : designButtonCaptions();
    QCOMPARE(boxes(form), shown);

    QStringList saved = shown;
    // The first and the last button are edited, one to an empty caption, so an index that is off
    // by one at either end of the twelve would show.
    saved[0] = QString();
    saved[11] = QStringLiteral("Power");
    form->B1->setText(saved[0]);
    form->B12->setText(saved[11]);
    QTest::mouseClick(form->Command1, Qt::LeftButton);

    QCOMPARE(dialogs.messageTexts(), QStringList());
    // Save makes the edited remote the main window's current one and shows its captions there.
    QCOMPARE(main->Text4->text(), QString::number(remote));
    QCOMPARE(mainButtons(main), saved);
    QCOMPARE(buttonRecordTexts(path, remote), saved);
    // Nothing but the twelve records of that remote changed.
    const QByteArray after = fileBytes(path);
    QList<int> records;
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
        records.append(ButtonRecord(remote, slot));
    // Walks both versions record by record. Records count from 1, so offset 0 belongs to record 1.
    // The larger size is the limit because mid() past the end gives a shorter or empty array: an
    // existing set that grew or shrank then fails the comparison.
    for (int offset = 0; offset < std::max(before.size(), after.size()); offset += RemoteSetFile::kRecordBytes) {
        if (records.contains(offset / RemoteSetFile::kRecordBytes + 1))
            continue;
        const QByteArray expected = before.mid(offset, RemoteSetFile::kRecordBytes);
        const QByteArray actual = after.mid(offset, RemoteSetFile::kRecordBytes);
        if (fileExists)
            QCOMPARE(actual, expected);
        else
            QCOMPARE(actual, QByteArray(actual.size(), '\0'));
    }
    if (!fileExists) {
        // Zeroed records read as empty captions and as set number "0": saving buttons, unlike the
        // first Save of Remote Configuration, gives the set no number.
        QCOMPARE(readRecord(path, kSetNumberRecord).SetNumberText(), QStringLiteral("0"));
        QCOMPARE(recordTexts(path, 1, 4), QStringList({"", "", "", ""}));
    }
    QCOMPARE(main->Text2->text(), fileExists ? QStringLiteral("735") : QStringLiteral("0"));
}

void ConfigDialogsTest::editButtonsLoadKeepsTheChosenRemote()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    const QString path = work.filePath(QStringLiteral("remotes.blr"));
    QVERIFY(writeRemoteSet(path, sampleRemoteSet(QStringLiteral("735"))));
    Form1::instance()->ebutton_Click();
    Form4 *form = Form4::instance();
    form->Option2->setChecked(true);
    QCOMPARE(boxes(form), captionsOfRemote(2));

    // Load fills the boxes with remote 1's captions but leaves option 2 checked, so the Save that
    // follows copies remote 1's captions over those of remote 2. The last three checks confirm
    // that remotes 1 and 3 stay untouched.
    form->Command3_Click();
    QVERIFY(form->Option2->isChecked());
    QCOMPARE(boxes(form), captionsOfRemote(1));
    form->Command1_Click();
    QCOMPARE(buttonRecordTexts(path, 2), captionsOfRemote(1));
    QCOMPARE(buttonRecordTexts(path, 1), captionsOfRemote(1));
    QCOMPARE(buttonRecordTexts(path, 3), captionsOfRemote(3));
}

void ConfigDialogsTest::editButtonsTypedPath()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    const QString path = work.filePath(QStringLiteral("remotes.blr"));
    const QString other = work.filePath(QStringLiteral("other.blr"));
    QVERIFY(writeRemoteSet(path, sampleRemoteSet(QStringLiteral("735"))));
    RemoteSet otherSet = sampleRemoteSet(QStringLiteral("9"));
    // Counted from 0 here: remote 3, button 1. The one differing caption tells the two files
    // apart, since their other button captions are equal.
    otherSet.buttonCaptions[2][0] = QStringLiteral("Other");
    QVERIFY(writeRemoteSet(other, otherSet));
    Form1::instance()->ebutton_Click();
    Form4 *form = Form4::instance();

    form->Text10->setText(other);
    // Choosing an option reads the file that Text10 names at that moment, so the path has to be
    // typed first.
    form->Option3->setChecked(true);
    QCOMPARE(form->B1->text(), QStringLiteral("Other"));
    form->B2->setText(QStringLiteral("Saved to the other file"));
    form->Command1_Click();
    // value() gives an empty string when the list is empty, so a failed save shows as a comparison
    // failure and not as a failed list access.
    QCOMPARE(buttonRecordTexts(other, 3).value(1), QStringLiteral("Saved to the other file"));
    QCOMPARE(buttonRecordTexts(path, 3), captionsOfRemote(3));

    // Load ignores the typed path: it puts the current file back into Text10 and shows remote 1 of
    // that file.
    form->Command3_Click();
    QCOMPARE(form->Text10->text(), path);
    QCOMPARE(boxes(form), captionsOfRemote(1));
}

void ConfigDialogsTest::editButtonsSaveFailures_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("caption7");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("mainChanged");
    // The length is checked before the main window changes, so it stays on remote 1 here; the two
    // path failures come later and leave it on remote 2.
    QTest::newRow("caption too long") << "remotes.blr" << kTooLong << "caption of button 7 is too long" << false;
    QTest::newRow("missing folder") << "no/such/folder/set.blr"
                                    << "Mute"
                                    << "does not exist" << true;
    QTest::newRow("no file name") << ""
                                  << "Mute"
                                  << "no file name" << true;
}

void ConfigDialogsTest::editButtonsSaveFailures()
{
    QFETCH(QString, target);
    QFETCH(QString, caption7);
    QFETCH(QString, message);
    QFETCH(bool, mainChanged);
    WorkFolder work;
    ScriptedDialogs dialogs;
    const QString path = work.filePath(QStringLiteral("remotes.blr"));
    QVERIFY(writeRemoteSet(path, sampleRemoteSet(QStringLiteral("735"))));
    const QByteArray before = fileBytes(path);
    Form1 *main = Form1::instance();
    main->ebutton_Click();
    Form4 *form = Form4::instance();
    form->Text10->setText(target.isEmpty() ? QString() : work.filePath(target));
    // Choosing remote 2 reads its captions when Text10 names a readable file. With the two bad
    // paths nothing can be read, and the boxes keep the captions of remote 1 from the opening.
    form->Option2->setChecked(true);
    form->B7->setText(caption7);
    form->Command1_Click();

    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages[0].text.contains(message), qPrintable(dialogs.messages[0].text));
    QCOMPARE(dialogs.messages[0].title, QStringLiteral("Brelo Control Software"));
    QCOMPARE(fileBytes(path), before);
    // The boxes show the captions of the file they were read from.
    QStringList typed = target == QLatin1String("remotes.blr") ? captionsOfRemote(2) : captionsOfRemote(1);
    // Index 6 is button 7, the one box edited after the captions were read.
    typed[6] = caption7;
    QCOMPARE(boxes(form), typed);
    QCOMPARE(main->Text4->text(), mainChanged ? QStringLiteral("2") : QStringLiteral("1"));
    // After a path failure the main window shows the boxes' content although nothing reached the
    // disk, which the byte comparison above confirms.
    QCOMPARE(mainButtons(main), mainChanged ? typed : captionsOfRemote(1));
}

void ConfigDialogsTest::saveShowsWhatTheFileHolds_data()
{
    // The first two captions typed; the file's code page lacks Cyrillic and CJK.
    QTest::addColumn<bool>("buttons"); // Edit Buttons, else Remote Configuration
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("named"); // in the one note; empty: no note
    const QStringList western{QStringLiteral("Lautst\u00e4rke"), QStringLiteral("\u20ac-Taste")};
    const QStringList mixed{QStringLiteral("Garage \u0416"), QStringLiteral("\u0416\u4e2d-Knopf")};
    const QStringList replaced{QStringLiteral("Garage ?"), QStringLiteral("?"
                                                                          "?-Knopf")};
    // One of these occurs in both typed captions but is listed once, as the note is expected to
    // name it once.
    const QStringList characters{QStringLiteral("\u0416"), QStringLiteral("\u4e2d")};
    QTest::newRow("remotes, Western") << false << western << western << QStringList();
    QTest::newRow("remotes, replaced") << false << mixed << replaced << characters;
    QTest::newRow("buttons, Western") << true << western << western << QStringList();
    QTest::newRow("buttons, replaced") << true << mixed << replaced << characters;
}

void ConfigDialogsTest::saveShowsWhatTheFileHolds()
{
    QFETCH(bool, buttons);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, named);
    WorkFolder work;
    ScriptedDialogs dialogs;
    const QString path = work.filePath(QStringLiteral("remotes.blr"));
    Form1 *main = Form1::instance();
    // The two dialogs differ in class but share the steps below, so their first two boxes and
    // their Save button are picked here and the rest of the test does not ask which dialog it
    // drives.
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    QPushButton *save = nullptr;
    if (buttons) {
        main->ebutton->trigger();
        Form4 *form = Form4::loadedInstance();
        first = form->B1;
        second = form->B2;
        save = form->Command1;
    } else {
        main->eremote->trigger();
        Form2 *form = Form2::loadedInstance();
        first = form->Text1;
        second = form->Text2;
        save = form->Command1;
    }
    first->setText(typed[0]);
    second->setText(typed[1]);

    QTest::mouseClick(save, Qt::LeftButton);

    // Captions of remotes 1 and 2 lie in records 2 and 3; for the buttons, the first two slots of
    // remote 1 are read.
    const QStringList onDisk = buttons ? buttonRecordTexts(path, 1).mid(0, 2) : recordTexts(path, 2, 3);
    QCOMPARE(onDisk, stored);
    // After the Save the boxes and the main window show the stored text and not the typed one, so
    // the user sees what was lost.
    QCOMPARE((QStringList{first->text(), second->text()}), stored);
    const QStringList shown = buttons ? mainButtons(main).mid(0, 2) : remoteEntries(main).mid(0, 2);
    QCOMPARE(shown, stored);
    if (named.isEmpty()) {
        QCOMPARE(dialogs.messageTexts(), QStringList());
    } else {
        QCOMPARE(dialogs.messages.size(), 1);
        const QString note = dialogs.messages[0].text;
        for (const QString &character : named)
            QCOMPARE(note.count(character), 1);
        QVERIFY2(note.contains(QStringLiteral("\"?\"")), qPrintable(note));
        // The note belongs to the dialog's window, so it comes up over the dialog and not over the
        // disabled main window.
        QCOMPARE(dialogs.messages[0].parent, save->window());
    }

    // Saved again, nothing more is replaced and nothing more is said.
    QTest::mouseClick(save, Qt::LeftButton);
    // The boxes now hold question marks, which the code page has, so the second Save has nothing
    // to replace. The count stays at the one message from the first Save, or at none.
    QCOMPARE(dialogs.messages.size(), named.isEmpty() ? 0 : 1);
}

// QTEST_MAIN supplies the application object that the widgets need. The class with Q_OBJECT is
// defined in this .cpp file, so its moc output has to be included after it.
QTEST_MAIN(ConfigDialogsTest)
#include "test_config_dialogs.moc"
