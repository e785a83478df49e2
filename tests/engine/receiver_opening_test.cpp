// What a listening program hears when the device BRELO_PORT names cannot be
// used: the same messages as for playing and recording.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/press_receiver.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;

// One port string that the open has to refuse. Each entry of mentions must occur somewhere in the
// error text, so the wording around them may change.
struct OpeningCase
{
    const char *name;
    const char *port;
    std::vector<const char *> mentions;
    std::vector<const char *> absentDevices; // the case needs a machine without them
};

void PrintTo(const OpeningCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReceiverOpening : public ::testing::TestWithParam<OpeningCase>
{};

TEST_P(ReceiverOpening, FailsNamingCauseAndRemedy)
{
    const OpeningCase &c = GetParam();
    // With one of these devices present the open could succeed or fail for another reason, so the
    // case is skipped on such a machine instead of failing.
    for (const char *device : c.absentDevices) {
        if (fs::exists(device)) {
            GTEST_SKIP() << "this machine has " << device;
        }
    }
    std::string error;
    // A null receiver means failure, and the reason comes back in error.
    EXPECT_FALSE(openPressReceiver(c.port, 1, error));
    for (const char *mention : c.mentions) {
        EXPECT_NE(error.find(mention), std::string::npos) << error;
    }
}

// /dev/null exists but is no IR device, which sets its case apart from the missing path. The empty
// port names no device, so its message has to offer several remedies at once.
INSTANTIATE_TEST_SUITE_P(
    Engine, ReceiverOpening,
    ::testing::Values(
        OpeningCase{"UnknownDriver", "lpt", {"BRELO_PORT=lpt is not understood"}, {}},
        OpeningCase{"LircDeviceMissing", "lirc:/nonexistent/lirc7", {"no kernel IR device", "modprobe"}, {}},
        OpeningCase{"LircDeviceNotIr", "lirc:/dev/null", {"not a kernel IR device"}, {}},
        OpeningCase{"PpdevMissing", "ppdev", {"parport_pc and ppdev"}, {"/dev/parport0"}},
        OpeningCase{"NoDeviceAtAll",
                    "",
                    {"may have no parallel port", "parport_pc and ppdev", "no kernel IR device", "BRELO_PORT=sim:DIR"},
                    {"/dev/parport0", "/dev/parport1", "/dev/lirc0"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace brelo::testing
