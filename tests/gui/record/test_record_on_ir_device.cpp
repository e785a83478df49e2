// The desktop program unchanged on a kernel IR device: Record a button, then
// click it, with the real recorder and player on an emulated /dev/lirc0.
#include "commands/module1.h"
#include "emulated_devices.h"
#include "main/form1.h"
#include "record/form5.h"
#include "window_session.h"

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

    const std::vector<std::uint32_t> frame = necFrameUs();
    std::vector<std::uint32_t> stream{LIRC_SPACE(1000000)};
    for (std::size_t i = 0; i < frame.size(); ++i)
        stream.push_back(i % 2 == 0 ? LIRC_PULSE(frame[i]) : LIRC_SPACE(frame[i]));
    stream.push_back(LIRC_TIMEOUT(125000));
    std::vector<std::uint8_t> bytes(stream.size() * 4);
    std::memcpy(bytes.data(), stream.data(), bytes.size());
    devices.feed("lirc0", bytes);

    WindowSession session;
    if (!session.start())
        return;
    Form1 *main = session.main();

    // A remote set to record into: Edit Remotes, Save, Done.
    const QString setNumber = session.saveRemotes();
    if (setNumber.isEmpty())
        return;

    // Record remote 1's third button from the IR device.
    Form5 *record = session.openRecord();
    if (record == nullptr)
        return;
    QTest::mouseClick(record->Option1, Qt::LeftButton);
    QVERIFY(record->Option1->isChecked());
    if (!session.record(record, record->b3))
        return;
    const QString signal = session.signalPath(setNumber, 1, 3);
    QVERIFY(QFileInfo(signal).size() > 0);
    QVERIFY(QFileInfo(signal + QStringLiteral(".timing")).size() > 0);

    // With remote 1 chosen, a click sends the recorded frame back through the
    // device, with NEC's carrier.
    main->rem1->trigger();
    QCOMPARE(main->Text4->text(), QStringLiteral("1"));
    QTest::mouseClick(main->b3, Qt::LeftButton);
    QVERIFY(!Module1::ToolRunning());
    QCOMPARE(session.dialogs().messageTexts(), QStringList());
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
}

QTEST_MAIN(RecordOnIrDeviceTest)
#include "test_record_on_ir_device.moc"
