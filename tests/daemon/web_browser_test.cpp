// The page in a real browser: headless Chromium at a phone's size, with
// touch, pairs with the link brelod pair prints, taps and holds a button; the
// simulated device's log holds exactly the tap's signal, then the hold's. A
// caption saved elsewhere appears without a reload; one renamed on the page
// is in the set file and on a second browser's page; one recorded on the
// page from the simulated receiver is stored with the verdict shown. Its
// service worker opens the page offline, saying presses need brelod.

#include <gtest/gtest.h>

#include <cstdlib>

#include "brelo/formats/remote_set_record.h"
#include "daemon_rig.h"

namespace brelo::testing {
namespace {

const std::filesystem::path kPress = BRELO_PRESS_SIGNAL; // an NEC press with a repeat frame

TEST(WebBrowserTest, PairsTapsAndHoldsAtAPhonesSize)
{
    for (const char *needed : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"}) {
        if (!std::filesystem::exists(needed)) {
            GTEST_SKIP() << needed << " is not installed (scripts/setup-deps.sh installs it)";
        }
    }
    if (std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3-selenium is not installed (scripts/setup-deps.sh installs it)";
    }
    ASSERT_TRUE(playerHolds(kPress));

    DaemonRig rig;
    SetLayout layout;
    layout.remotes = {"TV", "Radio", "Lamp"};
    const char *tv[] = {"Power", "Mute", "Input", "Vol +", "Ch +", "Guide", "Vol -", "Ch -", "Menu", "1", "2", "3"};
    for (int b = 1; b <= 12; ++b) {
        layout.buttons[{1, b}] = tv[b - 1];
    }
    layout.buttons[{2, 1}] = "On";
    layout.buttons[{2, 2}] = "Off";
    layout.buttons[{3, 1}] = "Bright";
    // What a save in the window makes of it: a button renamed.
    layout.buttons[{1, 3}] = "HDMI 1";
    writeRemoteSet(rig.root() / "next.blr", layout);
    layout.buttons[{1, 3}] = "Input";
    writeRemoteSet(rig.setFile(), layout);
    for (int b : {1, 2, 4, 5, 7, 8}) {
        rig.recordFile(1, b, kPress);
    }
    rig.setEnvironment("XDG_CONFIG_HOME", (rig.root() / "config").string());
    // The receiver sees the demo press, one sample a read at its own period.
    std::filesystem::copy_file(kPress, rig.device() / "receiver.blc");
    rig.setEnvironment("BRELO_SIM_READ_NS", "1000");
    const unsigned short port = freeTcpPort();
    rig.start({"--http", std::to_string(port)});

    const ToolResult printed
        = runTool(BRELO_DAEMON, {"pair", "--socket", rig.socketPath().string()}, rig.environment(), rig.root());
    const std::size_t start = printed.out.find("http://");
    ASSERT_NE(start, std::string::npos) << printed.out;
    const std::string link = printed.out.substr(start, printed.out.find('\n', start) - start);
    ASSERT_NE(link.find("/pair#"), std::string::npos) << printed.out;
    // The second browser's link, made once the first has paired: one code waits at a time.
    const std::string pairAgain = std::string(BRELO_DAEMON) + " pair --socket '" + rig.socketPath().string() + "'";

    const char *shotsSetting = std::getenv("BRELO_SCREENSHOTS");
    const std::filesystem::path shots = shotsSetting ? shotsSetting : rig.root().string();
    const ToolResult browser = runTool("/usr/bin/python3",
                                       {BRELO_BROWSER_SCRIPT, link, pairAgain, shots.string(),
                                        (rig.root() / "next.blr").string(), rig.setFile().string()},
                                       rig.environment(), rig.root());
    EXPECT_EQ(browser.exitStatus, 0) << browser.out << browser.err;
    EXPECT_NE(browser.out.find("keys: 12 unrecorded: 6"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("tap: Power: sent"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("hold: Power: held and let go"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("slid off: Mute: held and let go"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("second remote: Radio / On"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("live: HDMI 1 not recorded"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("renamed: Saved as \u201cVolume ?\u201d"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("second browser: Volume ?"), std::string::npos) << browser.out;
    EXPECT_EQ(formats::decodeRemoteSetCaptions(readText(rig.setFile())).buttons[0][3], "Volume ?");
    EXPECT_NE(browser.out.find("verdict: Learned: NEC, address 0x04, command 0x08"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("A clean capture."), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("learned: HDMI 1: recorded"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("offline: 12 keys; No connection to brelod"), std::string::npos) << browser.out;
    const std::filesystem::path learned = rig.root() / "data" / "735" / "R1B3.blc";
    EXPECT_FALSE(readBytes(learned).empty()) << "the recording was not stored";
    EXPECT_TRUE(std::filesystem::exists(learned.string() + ".timing"));

    const std::vector<std::uint8_t> once = rig.playedOnce(readBytes(kPress));
    const std::vector<std::uint8_t> sent = readBytes(rig.emitterLog());
    ASSERT_GE(sent.size(), once.size());
    EXPECT_TRUE(std::equal(once.begin(), once.end(), sent.begin())) << "the tap sent something else";
    EXPECT_GT(sent.size(), 2 * once.size()) << "the 1.5 s hold played no more than a press";
    EXPECT_EQ(sent.back(), 0) << "the hold left the emitter on";
    EXPECT_TRUE(std::filesystem::exists(shots / "web_page_dark.png"));
}

} // namespace
} // namespace brelo::testing
