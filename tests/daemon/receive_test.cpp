// brelod --receive on the simulated device, with LIRC's own irw and irexec as
// its clients: presses of learned buttons named as LIST names them, held keys
// counted, unknown codes kept off the socket, a recording in the window and
// brelod's own sends never heard.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "brelo/signal/protocols.h"
#include "brelo/signal/signal_file.h"
#include "brelo/signal/synthesis.h"
#include "daemon_rig.h"

namespace brelo::testing {
namespace {

using signal::Protocol;
using Durations = std::vector<std::uint32_t>;

constexpr double kPeriodUs = 10;
constexpr auto kLineWait = std::chrono::seconds(10);

// Frames sent one after another at a remote's frame period (start to start).
Durations atPeriod(const std::vector<Durations> &frames, std::uint32_t periodUs)
{
    Durations us;
    for (const Durations &frame : frames) {
        if (!us.empty()) {
            std::uint32_t length = 0;
            for (const std::uint32_t d : frame) {
                length += d;
            }
            us.push_back(periodUs - length);
        }
        us.insert(us.end(), frame.begin(), frame.end());
    }
    return us;
}

// A NEC key held for `repeats` of its repeat frames.
Durations necHeld(std::uint32_t address, std::uint32_t command, int repeats)
{
    std::vector<Durations> frames{signal::encodeFrame(Protocol::Nec, address, command)};
    for (int i = 0; i < repeats; ++i) {
        frames.push_back({9000, 2250, 560});
    }
    return atPeriod(frames, signal::nominalFramePeriodUs(Protocol::Nec));
}

Durations frames(Protocol protocol, std::uint32_t address, std::uint32_t command, std::vector<bool> toggles)
{
    std::vector<Durations> all;
    for (const bool toggle : toggles) {
        all.push_back(signal::encodeFrame(protocol, address, command, toggle));
    }
    return atPeriod(all, signal::nominalFramePeriodUs(protocol));
}

// Two NEC frames of Power: at its frame period (pauseUs 0), or pauseUs apart.
Durations twoPressesApart(std::uint32_t pauseUs)
{
    const Durations frame = signal::encodeFrame(Protocol::Nec, 0x04, 0x08);
    Durations us = atPeriod({frame, frame}, signal::nominalFramePeriodUs(Protocol::Nec));
    if (pauseUs > 0) {
        us[frame.size()] = pauseUs;
    }
    return us;
}

// A code no decoder knows: marks and spaces of five lengths.
const Durations kRawCode{3100, 1200, 700, 2600, 1500, 800, 950, 1900, 400};

class ReceiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (findProgram("irw").empty() || findProgram("irexec").empty()) {
            GTEST_SKIP() << "irw and irexec (Debian package lirc) are not installed";
        }
        SetLayout layout;
        layout.remotes = {"TV", "Radio", ""};
        layout.buttons[{1, 1}] = "Power";
        layout.buttons[{1, 2}] = "Vol +";
        layout.buttons[{1, 3}] = "Menu";
        layout.buttons[{1, 4}] = "Fan";
        layout.buttons[{2, 1}] = "On";
        writeRemoteSet(rig_.setFile(), layout);
        learn(1, 1, necHeld(0x04, 0x08, 1));
        learn(1, 2, frames(Protocol::Rc5, 0x05, 0x10, {false, false}));
        learn(1, 3, frames(Protocol::Sirc12, 0x01, 0x15, {false, false, false}));
        learn(1, 4, kRawCode);
        learn(2, 1, signal::encodeFrame(Protocol::Rc6, 0x00, 0x0c));
        std::filesystem::create_directories(rig_.device() / "incoming");
        rig_.start({"--receive", "--verbose"});
    }

    // Writes a signal file (with its timing file) of these marks and spaces.
    void write(const std::filesystem::path &path, const Durations &us)
    {
        std::string error;
        const std::optional<signal::SynthesizedSignal> made
            = signal::synthesizeSignal(us, 30'000, kPeriodUs, signal::Modulation{}, &error);
        ASSERT_TRUE(made) << error;
        ASSERT_TRUE(signal::writeSignalFile(path, made->bytes, kPeriodUs, "test", true, &error)) << error;
    }

    void learn(int remote, int button, const Durations &us)
    {
        const std::filesystem::path staged = rig_.root() / "learned.blc";
        write(staged, us);
        rig_.recordFile(remote, button, staged);
        std::filesystem::remove(staged);
        std::filesystem::remove(staged.string() + ".timing");
    }

    // The remote's button pressed at the receiver: the file moved into incoming/, its timing first.
    void press(const Durations &us)
    {
        char name[32];
        std::snprintf(name, sizeof name, "press%04d.blc", ++presses_); // taken in name order
        const std::filesystem::path staged = rig_.root() / name;
        write(staged, us);
        std::filesystem::rename(staged.string() + ".timing",
                                rig_.device() / "incoming" / (std::string(name) + ".timing"));
        std::filesystem::rename(staged, rig_.device() / "incoming" / name);
    }

    std::unique_ptr<RunningTool> startIrw()
    {
        std::filesystem::create_directories(rig_.root() / "irw");
        auto irw = std::make_unique<RunningTool>(findProgram("irw"), std::vector<std::string>{rig_.socketPath()},
                                                 rig_.environment(), rig_.root() / "irw");
        // Connected once a press reaches it.
        for (int attempt = 0; attempt < 50; ++attempt) {
            press(signal::encodeFrame(Protocol::Rc6, 0x00, 0x0c));
            if (irw->waitForOutput("On Radio\n", std::chrono::milliseconds(200))) {
                break;
            }
        }
        waitUntilHeard();
        return irw;
    }

    std::string irwOutput() const { return readText(rig_.root() / "irw" / "tool.out"); }

    // Every press moved in has been taken.
    void waitUntilHeard()
    {
        for (int i = 0; i < 1000 && !std::filesystem::is_empty(rig_.device() / "incoming"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // irw's lines after the connecting ones.
    std::string linesAfterConnecting() const
    {
        std::string out = irwOutput();
        const std::size_t last = out.rfind("On Radio\n");
        return last == std::string::npos ? out : out.substr(last + 9);
    }

    DaemonRig rig_;
    int presses_ = 0;
};

TEST_F(ReceiveTest, IrwShowsEachLearnedPressByName)
{
    const std::unique_ptr<RunningTool> irw = startIrw();
    struct Case
    {
        const char *what;
        Durations press;
        std::string lines;
    };
    const std::vector<Case> cases{
        {"NEC", necHeld(0x04, 0x08, 0), "0100000400000008 00 Power TV\n"},
        {"RC5, its toggle changing between presses", frames(Protocol::Rc5, 0x05, 0x10, {true, false}),
         "0700000500000010 00 Vol_+ TV\n0700000500000010 00 Vol_+ TV\n"},
        {"RC5 held", frames(Protocol::Rc5, 0x05, 0x10, {true, true}),
         "0700000500000010 00 Vol_+ TV\n0700000500000010 01 Vol_+ TV\n"},
        {"SIRC, three frames a press", frames(Protocol::Sirc12, 0x01, 0x15, {false, false, false}),
         "0400000100000015 00 Menu TV\n0400000100000015 01 Menu TV\n0400000100000015 02 Menu TV\n"},
        {"a raw code", kRawCode, "0000000100000004 00 Fan TV\n"},
        {"NEC pressed again after a pause longer than its frame period", twoPressesApart(300'000),
         "0100000400000008 00 Power TV\n0100000400000008 00 Power TV\n"},
        {"NEC's whole frame again at its frame period", twoPressesApart(0),
         "0100000400000008 00 Power TV\n0100000400000008 01 Power TV\n"},
    };
    std::string expected;
    for (const Case &c : cases) {
        press(c.press);
        expected += c.lines;
        EXPECT_TRUE(irw->waitForOutput(expected, kLineWait)) << c.what << ":\n" << irwOutput() << rig_.log();
    }
}

TEST_F(ReceiveTest, AHeldKeyCountsItsRepeatsAsTheyCome)
{
    const std::unique_ptr<RunningTool> irw = startIrw();
    press(necHeld(0x04, 0x08, 20));
    ASSERT_TRUE(irw->waitForOutput("0100000400000008 01 Power TV\n", kLineWait)) << irwOutput() << rig_.log();
    // The second frame is named while the key is still held (two seconds more).
    EXPECT_EQ(linesAfterConnecting().find(" 14 Power"), std::string::npos) << linesAfterConnecting();
    std::string expected;
    char line[64];
    for (unsigned repeat = 0; repeat <= 20; ++repeat) {
        std::snprintf(line, sizeof line, "0100000400000008 %02x Power TV\n", repeat);
        expected += line;
    }
    ASSERT_TRUE(irw->waitForOutput(expected, kLineWait)) << irwOutput();
    EXPECT_EQ(linesAfterConnecting(), expected);
}

TEST_F(ReceiveTest, AnUnknownCodeAndOwnSendsStayOffTheSocket)
{
    const std::unique_ptr<RunningTool> irw = startIrw();
    press(necHeld(0x99, 0x01, 2));
    for (int i = 0; i < 1000 && rig_.log().find("no recorded button") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(rig_.log().find("heard a press of no recorded button: NEC"), std::string::npos) << rig_.log();
    Connection client(rig_.socketPath());
    EXPECT_EQ(client.request("SEND_ONCE TV Power"), "BEGIN\nSEND_ONCE TV Power\nSUCCESS\nEND\n");
    press(frames(Protocol::Sirc12, 0x01, 0x15, {false}));
    ASSERT_TRUE(irw->waitForOutput("Menu TV\n", kLineWait)) << irwOutput() << rig_.log();
    EXPECT_EQ(linesAfterConnecting(), "0400000100000015 00 Menu TV\n");
}

TEST_F(ReceiveTest, IrexecRunsItsCommandsAndRepeatZeroIgnoresHeldFrames)
{
    const std::filesystem::path ran = rig_.root() / "ran";
    const std::filesystem::path lircrc = rig_.root() / "lircrc";
    std::ofstream(lircrc) << "begin\n  prog = irexec\n  button = Power\n  repeat = 1\n  config = echo power >> "
                          << ran.string()
                          << "\nend\nbegin\n  prog = irexec\n  button = Menu\n  repeat = 0\n  config = echo menu >> "
                          << ran.string() << "\nend\n";
    std::map<std::string, std::string> environment = rig_.environment();
    environment["LIRC_SOCKET_PATH"] = rig_.socketPath().string();
    std::filesystem::create_directories(rig_.root() / "irexec");
    RunningTool irexec(findProgram("irexec"), {lircrc.string()}, environment, rig_.root() / "irexec");
    // Connected once a press runs its command.
    for (int attempt = 0; attempt < 50 && readText(ran).empty(); ++attempt) {
        press(frames(Protocol::Sirc12, 0x01, 0x15, {false}));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    waitUntilHeard();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::remove(ran);
    press(necHeld(0x04, 0x08, 3));
    press(frames(Protocol::Sirc12, 0x01, 0x15, {false, false, false}));
    const std::string expected = "power\npower\npower\npower\nmenu\n";
    for (int i = 0; i < 500 && readText(ran) != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(readText(ran), expected) << rig_.log();
}

// A client that sends many requests at once while a held key's lines flow:
// every reply comes whole, in order, with the lines only between replies.
TEST_F(ReceiveTest, LinesNeverFallInsideAReply)
{
    const std::unique_ptr<RunningTool> irw = startIrw();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, rig_.socketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    press(necHeld(0x04, 0x08, 10));
    ASSERT_TRUE(irw->waitForOutput("0100000400000008 01 Power TV\n", kLineWait)) << irwOutput() << rig_.log();
    constexpr int kRequests = 200;
    std::string requests;
    for (int i = 0; i < kRequests; ++i) {
        requests += "LIST TV\n";
    }
    std::string received;
    std::size_t sent = 0;
    int replies = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (replies < kRequests && std::chrono::steady_clock::now() < deadline) {
        if (sent < requests.size()) {
            const ssize_t n = ::send(fd, requests.data() + sent, std::min<std::size_t>(requests.size() - sent, 64),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10) > 0) {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            ASSERT_GT(n, 0) << "brelod closed the connection";
            received.append(chunk, static_cast<std::size_t>(n));
        }
        replies = 0;
        for (std::size_t at = received.find("\nEND\n"); at != std::string::npos;
             at = received.find("\nEND\n", at + 1)) {
            ++replies;
        }
    }
    ::close(fd);
    ASSERT_EQ(replies, kRequests) << received.substr(received.size() > 2000 ? received.size() - 2000 : 0);
    // Outside the replies only whole press lines.
    std::size_t at = 0;
    int lines = 0;
    while (at < received.size()) {
        if (received.compare(at, 6, "BEGIN\n") == 0) {
            const std::size_t end = received.find("\nEND\n", at);
            ASSERT_NE(end, std::string::npos);
            const std::string reply = received.substr(at, end + 5 - at);
            ASSERT_EQ(reply.find("Power TV"), std::string::npos) << reply;
            ASSERT_TRUE(reply.starts_with("BEGIN\nLIST TV\nSUCCESS\nDATA\n")) << reply;
            at = end + 5;
        } else {
            const std::size_t end = received.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(received.compare(at, 17, "0100000400000008 "), 0) << received.substr(at, end - at);
            ++lines;
            at = end + 1;
        }
    }
    EXPECT_GT(lines, 0) << "no press line reached the client while it asked";
}

// Whether somebody waits for the device (holds its wanted file shared).
bool deviceWanted(const DaemonRig &rig)
{
    for (const auto &entry : std::filesystem::directory_iterator(rig.runtime() / "brelo")) {
        if (entry.path().extension() != ".wanted") {
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        const bool wanted = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (wanted) {
            return true;
        }
    }
    return false;
}

TEST_F(ReceiveTest, ARecordingGetsThePressAndTheSocketNothing)
{
    const std::unique_ptr<RunningTool> irw = startIrw();
    const std::filesystem::path recorded = rig_.root() / "recorded.blc";
    std::map<std::string, std::string> environment = rig_.environment();
    environment["BRELO_RX_TIMEOUT"] = "20";
    environment["BRELO_RX_SAMPLES"] = "80000";
    std::filesystem::create_directories(rig_.root() / "rxbeam");
    RunningTool rxbeam(BRELO_RXBEAM, {recorded.string()}, environment, rig_.root() / "rxbeam");
    // brelod lets go at once, and rxbeam has the device once nobody waits for it.
    for (int i = 0; i < 1000 && rig_.log().find("letting go of the device") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(rig_.log().find("letting go of the device"), std::string::npos) << rig_.log();
    for (int i = 0; i < 1000 && deviceWanted(rig_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    press(necHeld(0x04, 0x08, 0));
    const ToolResult result = rxbeam.wait();
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    // What was recorded is the press, at the period it was made at.
    std::string error;
    const std::optional<signal::LoadedSignal> loaded = signal::loadSignalFile(recorded.string(), kPeriodUs, &error);
    ASSERT_TRUE(loaded) << error;
    // brelod listens again afterwards: the next press is its.
    press(frames(Protocol::Sirc12, 0x01, 0x15, {false}));
    ASSERT_TRUE(irw->waitForOutput("Menu TV\n", kLineWait)) << irwOutput() << rig_.log();
    EXPECT_EQ(linesAfterConnecting(), "0400000100000015 00 Menu TV\n");
    const ToolResult info = runTool(BRELO_SIGNAL_TOOL, {"info", recorded.string(), "--period-us", "10"},
                                    rig_.environment(), rig_.root() / "rxbeam");
    EXPECT_NE(info.out.find("NEC"), std::string::npos) << info.out << info.err;
}

} // namespace
} // namespace brelo::testing
