// The desktop program unchanged on a kernel IR device: Record a button, then
// click it, with the real recorder and player on an emulated /dev/lirc0.
#include "config/form2.h"
#include "main/form1.h"
#include "record/form3.h"
#include "record/form5.h"
#include "commands/module1.h"
#include "emulated_devices.h"
#include "scripted_dialogs.h"
#include "work_folder.h"

#include <linux/lirc.h>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <cstring>

using brelo::testing::DeviceCall;
using brelo::testing::EmulatedDevices;

namespace {

constexpr int kWaitMs = 30000;

// An NEC frame (address 0x04, command 0x08) as a receiver reports it.
std::vector<std::uint32_t> necFrameUs()
{
    std::vector<std::uint32_t> us{9000, 4500};
    const std::uint32_t bits = 0x04u | (0xFBu << 8) | (0x08u << 16) | (0xF7u << 24);
    for (int i = 0; i < 32; ++i) {
        us.push_back(560);
        us.push_back(((bits >> i) & 1u) != 0 ? 1690 : 560);
    }
    us.push_back(560);
    return us;
}

} // namespace

class RecordOnIrDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void recordThenPlay();
};

void RecordOnIrDeviceTest::recordThenPlay()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    EmulatedDevices devices;
    devices.add("lirc0", "61:0", [](unsigned long request, std::uint32_t &value) {
        if (request == LIRC_GET_FEATURES) {
            value = LIRC_CAN_REC_MODE2 | LIRC_CAN_SEND_PULSE | LIRC_CAN_SET_SEND_CARRIER;
            return 0;
        }
        return 0;
    });
    // The tools the program starts see the emulated device.
    const std::map<std::string, std::string> environment = devices.environment();
    EnvironmentOverride preload("LD_PRELOAD", QByteArray::fromStdString(environment.at("LD_PRELOAD")));
    EnvironmentOverride testbed("UMOCKDEV_DIR", QByteArray::fromStdString(environment.at("UMOCKDEV_DIR")));
    EnvironmentOverride sanitizer("ASAN_OPTIONS", QByteArray::fromStdString(environment.at("ASAN_OPTIONS")));
    EnvironmentOverride port("BRELO_PORT", "lirc");
    EnvironmentOverride timeout("BRELO_RX_TIMEOUT", "20");

    const std::vector<std::uint32_t> frame = necFrameUs();
    std::vector<std::uint32_t> stream{LIRC_SPACE(1000000)};
    for (std::size_t i = 0; i < frame.size(); ++i)
        stream.push_back(i % 2 == 0 ? LIRC_PULSE(frame[i]) : LIRC_SPACE(frame[i]));
    stream.push_back(LIRC_TIMEOUT(125000));
    std::vector<std::uint8_t> bytes(stream.size() * 4);
    std::memcpy(bytes.data(), stream.data(), bytes.size());
    devices.feed("lirc0", bytes);

    Form1 *main = Form1::instance();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));

    // A remote set to record into: Edit Remotes, Save, Done.
    main->eremote->trigger();
    Form2 *remotes = Form2::loadedInstance();
    QVERIFY(remotes);
    QTest::mouseClick(remotes->Command1, Qt::LeftButton);
    QTest::mouseClick(remotes->Command3, Qt::LeftButton);
    const QString setNumber = main->Text2->text();
    QVERIFY(setNumber != QLatin1String("0"));

    // Record remote 1's third button from the IR device.
    main->record->trigger();
    Form5 *record = Form5::loadedInstance();
    QVERIFY(record);
    QTest::mouseClick(record->Option1, Qt::LeftButton);
    QVERIFY(record->Option1->isChecked());
    QTest::mouseClick(record->b3, Qt::LeftButton);
    QVERIFY(Form3::isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(!Form3::isLoaded(), kWaitMs);
    QCOMPARE(dialogs.messageTexts(), QStringList());
    QTest::mouseClick(record->Command1, Qt::LeftButton);
    QVERIFY(!Form5::isLoaded());
    const QString signal = work.filePath(QStringLiteral("data/%1/R1B3.blc").arg(setNumber));
    QVERIFY(QFileInfo(signal).size() > 0);
    QVERIFY(QFileInfo(signal + QStringLiteral(".timing")).size() > 0);

    // With remote 1 chosen, a click sends the recorded frame back through the
    // device, with NEC's carrier.
    main->rem1->trigger();
    QCOMPARE(main->Text4->text(), QStringLiteral("1"));
    QTest::mouseClick(main->b3, Qt::LeftButton);
    QVERIFY(!Module1::ToolRunning());
    QCOMPARE(dialogs.messageTexts(), QStringList());
    std::vector<std::uint32_t> sent;
    bool carrierSet = false;
    for (const DeviceCall &call : devices.calls("lirc0")) {
        carrierSet = carrierSet || (call.request == LIRC_SET_SEND_CARRIER && call.value == 38000);
        for (std::size_t i = 0; call.kind == DeviceCall::Write && i + 4 <= call.data.size(); i += 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, call.data.data() + i, 4);
            sent.push_back(value);
        }
    }
    QVERIFY(carrierSet);
    QCOMPARE(sent, frame);

    Form1::unload();
    FormRegistry::destroyUnloaded();
}

QTEST_MAIN(RecordOnIrDeviceTest)
#include "test_record_on_ir_device.moc"
