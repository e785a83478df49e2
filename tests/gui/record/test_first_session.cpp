// A new user's first session, through the windows as a user meets them, with
// the real recorder and player on the simulated device.
#include "commands/module1.h"
#include "config/form2.h"
#include "config/form4.h"
#include "main/form1.h"
#include "record/form3.h"
#include "record/form5.h"
#include "scripted_dialogs.h"
#include "work_folder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void typeInto(QLineEdit *box, const QString &text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

} // namespace

class FirstSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void nameRecordAndPlay();
};

void FirstSessionTest::nameRecordAndPlay()
{
    WorkFolder work;
    SimulatedPort port;
    ScriptedDialogs dialogs;
    port.setReceiverSamples(fileBytes(QStringLiteral(BRELO_DEMO_SIGNAL)));
    EnvironmentOverride timeout("BRELO_RX_TIMEOUT", "20");

    Form1 *main = Form1::instance();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));

    // Edit Remotes: three names, Save, Done.
    main->eremote->trigger();
    Form2 *remotes = Form2::loadedInstance();
    QVERIFY(remotes);
    typeInto(remotes->Text1, QStringLiteral("TV"));
    typeInto(remotes->Text2, QStringLiteral("Radio"));
    typeInto(remotes->Text3, QStringLiteral("Lights"));
    QTest::mouseClick(remotes->Command1, Qt::LeftButton);
    QTest::mouseClick(remotes->Command3, Qt::LeftButton);
    QVERIFY(!Form2::isLoaded());
    QCOMPARE(main->rem1->text(), QStringLiteral("TV"));
    const QString setNumber = main->Text2->text();
    QVERIFY(setNumber != QLatin1String("0"));
    QVERIFY(QFileInfo(work.filePath(QStringLiteral("data/") + setNumber)).isDir());

    // Edit Buttons: name remote 1's third button, Save, Done.
    main->ebutton->trigger();
    Form4 *buttons = Form4::loadedInstance();
    QVERIFY(buttons);
    QVERIFY(buttons->Option1->isChecked());
    typeInto(buttons->B3, QStringLiteral("Power"));
    QTest::mouseClick(buttons->Command1, Qt::LeftButton);
    QTest::mouseClick(buttons->Command2, Qt::LeftButton);
    QVERIFY(!Form4::isLoaded());
    QCOMPARE(main->b3->text(), QStringLiteral("Power"));
    QCOMPARE(main->Text4->text(), QStringLiteral("1"));

    // Record: remote 1 is chosen; its third button captures the receiver.
    main->record->trigger();
    Form5 *record = Form5::loadedInstance();
    QVERIFY(record);
    QVERIFY(record->Option1->isChecked());
    QCOMPARE(record->b3->text(), QStringLiteral("Power"));
    QTest::mouseClick(record->b3, Qt::LeftButton);
    QVERIFY(Form3::isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(!Form3::isLoaded(), kWaitMs);
    QVERIFY(record->isEnabled());
    QTest::mouseClick(record->Command1, Qt::LeftButton);
    QVERIFY(!Form5::isLoaded());
    QVERIFY(main->isEnabled());

    const QString signal = work.filePath(QStringLiteral("data/%1/R1B3.blc").arg(setNumber));
    const QByteArray recorded = fileBytes(signal);
    QVERIFY(!recorded.isEmpty());

    // Play it: the emitter sends exactly the recorded samples.
    QFile::remove(port.folder() + QStringLiteral("/lpt1.data"));
    QTest::mouseClick(main->b3, Qt::LeftButton);
    QVERIFY(!Module1::ToolRunning());
    QCOMPARE(dialogs.messageTexts(), QStringList());
    QCOMPARE(port.emitterLog(), expectedEmitterWrites(recorded));

    Form1::unload();
    FormRegistry::destroyUnloaded();
}

QTEST_MAIN(FirstSessionTest)
#include "test_first_session.moc"
