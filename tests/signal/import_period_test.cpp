// The sample period of an import: the set's recordings, else the device's, else the default.
#include <gtest/gtest.h>

#include "brelo/signal/import_period.h"
#include "brelo/signal/synthesis.h"
#include "brelo/signal/signal_file.h"
#include "test_support.h"

using namespace brelo::signal;
using test::TempDir;

namespace fs = std::filesystem;

namespace {

using Kind = ToolDevice::Kind;
using Source = ImportPeriod::Source;

TEST(ImportPeriod, ChoosesRecordingsThenDeviceThenDefault)
{
    const ToolDevice ir{Kind::KernelIr, "/dev/lirc0"};
    const ToolDevice port{Kind::ParallelPort, "/dev/parport0"};
    struct Case
    {
        const char *name;
        std::vector<double> recorded;
        ToolDevice device;
        double periodUs;
        Source source;
        bool disagree;
        const char *reason;
    };
    const Case cases[] = {
        {"recordings win over the device", {2.5, 2.52}, port, 2.5, Source::Recordings, false, "recordings were made"},
        {"recordings at the device's period", {10}, ir, 10, Source::Recordings, false, "recordings were made"},
        {"recordings the device would not make", {2.5}, ir, 2.5, Source::Recordings, true, "/dev/lirc0 records at 10"},
        {"recordings at two periods: the first", {4, 2.5, 4}, port, 4, Source::Recordings, true, "first recording"},
        {"a kernel IR device, no recording", {}, ir, 10, Source::Device, false, "rxbeam records at on the kernel"},
        {"a parallel port, no recording", {}, port, 1, Source::Default, false, "known only from a recording"},
        {"the simulated device", {}, {Kind::Simulated, "/tmp/dev"}, 1, Source::Default, false, "/tmp/dev is known"},
        {"no device", {}, {}, 1, Source::Default, false, "no parallel port or kernel IR device"},
        {"a setting not understood", {}, {Kind::Unusable, "usb"}, 1, Source::Default, false, "BRELO_PORT=usb"},
    };
    for (const Case &c : cases) {
        const ImportPeriod chosen = importSamplePeriod(c.recorded, c.device);
        EXPECT_DOUBLE_EQ(chosen.microseconds, c.periodUs) << c.name;
        EXPECT_EQ(chosen.source, c.source) << c.name;
        EXPECT_EQ(chosen.recordingsDisagree, c.disagree) << c.name;
        EXPECT_NE(chosen.reason.find(c.reason), std::string::npos) << c.name << ": " << chosen.reason;
        EXPECT_TRUE(isUsableSamplePeriod(chosen.microseconds)) << c.name;
    }
}

TEST(ImportPeriod, FindsTheToolsDeviceWithoutOpeningIt)
{
    struct Case
    {
        const char *setting;
        std::vector<const char *> deviceFiles;
        Kind kind;
        const char *name; // relative to the device folder when it starts without '/'
    };
    const Case cases[] = {
        {"", {"parport0", "lirc0"}, Kind::ParallelPort, "parport0"},
        {"", {"lirc3"}, Kind::KernelIr, "lirc3"}, // numbers have gaps after an unplug
        // The engine drives only the first port's device file, parport1 never unasked.
        {"", {"parport1", "lirc0"}, Kind::KernelIr, "lirc0"},
        {"", {}, Kind::None, ""},
        {"ppdev", {}, Kind::ParallelPort, "parport0"},
        {"direct", {"parport1"}, Kind::ParallelPort, "parport1"},
        {"lirc", {"parport0", "lirc1"}, Kind::KernelIr, "lirc1"},
        {"lirc:/dev/lirc7", {"parport0"}, Kind::KernelIr, "/dev/lirc7"},
        {"sim:/tmp/device", {"parport0"}, Kind::Simulated, "/tmp/device"},
        {"sim:", {"parport0"}, Kind::Unusable, "sim:"},
        {"parport", {"parport0"}, Kind::Unusable, "parport"},
    };
    for (const Case &c : cases) {
        TempDir dev;
        for (const char *file : c.deviceFiles)
            test::writeFile(dev / file, "");
        const ToolDevice device = toolDevice(c.setting, dev.path());
        EXPECT_EQ(device.kind, c.kind) << c.setting;
        const std::string name = c.name;
        const std::string expected
            = name.empty() || name.starts_with('/') || c.kind == Kind::Unusable ? name : (dev / name).string();
        EXPECT_EQ(device.name, expected) << c.setting;
    }
}

TEST(ImportPeriod, ReadsOnlyTimingFilesThatBelongToTheirSignals)
{
    TempDir dir;
    fs::copy_file(test::dataPath("living_room.blr"), dir / "living_room.blr");
    fs::copy(test::dataPath("data"), dir / "data", fs::copy_options::recursive);
    EXPECT_EQ(recordedSamplePeriods(dir / "living_room.blr", dir.path()), (std::vector<double>{2.5, 4.0, 4.0}));
    // A timing file left from a longer recording tells nothing about this one.
    test::writeFile(dir / "data/735/R1B1.blc", std::string(10, '\x0F'));
    EXPECT_EQ(recordedSamplePeriods(dir / "living_room.blr", dir.path()), (std::vector<double>{4.0, 4.0}));
    // A set never saved has no folder, so no recordings.
    test::writeFile(dir / "new.blr", "");
    EXPECT_TRUE(recordedSamplePeriods(dir / "new.blr", dir.path()).empty());
}

} // namespace

namespace {

// A JVC remote sends each press nine times, 46 ms a frame: at 1 us per sample the press
// does not fit a signal file, and the import takes the finest period at which it does.
TEST(ImportPeriod, ALongPressTakesTheFinestPeriodAtWhichItFits)
{
    std::string error;
    const auto remotes = readLircRemotes(test::readFile(test::dataPath("jvc_min_repeat.lircd.conf")), &error);
    ASSERT_TRUE(remotes) << error;
    const LircRemote &jvc = remotes->front();
    const ImportPeriod port = importSamplePeriod({}, {Kind::ParallelPort, "/dev/parport0"});
    ASSERT_EQ(port.microseconds, 1.0);

    const ImportPeriod fitted = fitPeriodToPresses(port, jvc, {0, 1});
    EXPECT_GT(fitted.microseconds, 1.0);
    EXPECT_LT(fitted.microseconds, 1.1);
    EXPECT_NE(fitted.reason.find("the finest period at which the longest press, KEY_POWER"), std::string::npos)
        << fitted.reason;
    const auto press = encodeLircPress(jvc, jvc.buttons[0], -1, false, &error);
    ASSERT_TRUE(press) << error;
    Modulation none;
    EXPECT_TRUE(synthesizeSignal(press->durationsUs, press->gapUs, fitted.microseconds, none, &error)) << error;
    EXPECT_FALSE(
        synthesizeSignal(press->durationsUs, press->gapUs, fitted.microseconds - kFitPeriodStepUs, none, &error));

    // A period the press fits at stays, and so does its reason.
    const ImportPeriod coarse = fitPeriodToPresses(importSamplePeriod({2.5}, {}), jvc, {0});
    EXPECT_EQ(coarse.microseconds, 2.5);
    EXPECT_EQ(coarse.reason, "the period this set's recordings were made at");
}

} // namespace
