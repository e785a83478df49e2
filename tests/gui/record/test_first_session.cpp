// A new user's first session, through the windows as a user meets them, with
// the real recorder and player on the simulated device.
#include "commands/module1.h"
#include "config/form2.h"
#include "config/form4.h"
#include "main/form1.h"
#include "record/form5.h"
#include "window_session.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    SimulatedPort port;
    port.setReceiverSamples(fileBytes(QStringLiteral(BRELO_DEMO_SIGNAL)));
    WindowSession session;
    if (!session.start())
        return;
    Form1 *main = session.main();

    // Edit Remotes: three names, Save, Done.
    const QString setNumber
        = session.saveRemotes({QStringLiteral("TV"), QStringLiteral("Radio"), QStringLiteral("Lights")});
    if (setNumber.isEmpty())
        return;
    QCOMPARE(main->rem1->text(), QStringLiteral("TV"));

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
    Form5 *record = session.openRecord();
    if (record == nullptr)
        return;
    QVERIFY(record->Option1->isChecked());
    QCOMPARE(record->b3->text(), QStringLiteral("Power"));
    if (!session.record(record, record->b3))
        return;

    const QByteArray recorded = fileBytes(session.signalPath(setNumber, 1, 3));
    QVERIFY(!recorded.isEmpty());

    // Play it: the emitter sends exactly the recorded samples.
    QFile::remove(port.folder() + QStringLiteral("/lpt1.data"));
    QTest::mouseClick(main->b3, Qt::LeftButton);
    QVERIFY(!Module1::ToolRunning());
    QCOMPARE(session.dialogs().messageTexts(), QStringList());
    QCOMPARE(port.emitterLog(), expectedEmitterWrites(recorded));
}

QTEST_MAIN(FirstSessionTest)
#include "test_first_session.moc"
