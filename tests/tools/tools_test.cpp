/*
 * Runs txbeam and rxbeam as real processes against a simulated port and judges them by exit
 * status, printed lines, files left behind and the values logged in lpt1.data. ToolsTest gives
 * each test a temporary tree and the settings that point the tools at it; the parameterised
 * fixtures derive from it and add a table of cases. A test first lays out the signal files and the
 * receiver's input, then starts the tool, and checks only after it has ended, except where it must
 * send a signal in the middle.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "tool_runner.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTxbeam = BRELO_TXBEAM;
const std::string kRxbeam = BRELO_RXBEAM;
// Folder of the signal fixtures. Some cases read it while the tests are being registered, before
// any fixture is set up.
const fs::path kData = BRELO_TOOLS_TEST_DATA;

// Joins short literal pieces and generated ones into one expected log.
std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One data-register value per sample, as the emitter sees a signal file.
std::vector<std::uint8_t> samplesOf(const std::vector<std::uint8_t> &bytes)
{
    std::vector<std::uint8_t> samples;
    for (std::uint8_t byte : bytes) {
        // The highest bit is the earliest sample: 0xA0 gives 1, 0, 1, 0, 0, 0, 0, 0. The emitter's
        // closing 0 is not part of this and has to be added by the caller.
        for (int bit = 7; bit >= 0; --bit) {
            samples.push_back((byte >> bit) & 1);
        }
    }
    return samples;
}

// Lists hidden names too, so comparing the whole set also catches temporary files a tool left
// behind. A set makes the order of the directory irrelevant.
std::set<std::string> namesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each test gets a simulated device and a signal folder whose name has a blank.
class ToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X characters in place, hence a string that can be changed.
        std::string pattern = (fs::temp_directory_path() / "brelo-tools-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(device());
        fs::create_directories(signals());
        fs::create_directories(root_ / "scratch");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The simulated port reads its input from this folder and writes its log there.
    fs::path device() const { return root_ / "device"; }
    fs::path signals() const { return root_ / "my signals"; }
    // Every value written to the port's data register, in order. A log that was never made reads
    // as empty, the same as no writes at all.
    std::vector<std::uint8_t> emitted() const { return readBytes(device() / "lpt1.data"); }

    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const
    {
        // emplace does not replace an entry, so a test's own port or time limit wins over these
        // defaults.
        extra.emplace("BRELO_PORT", "sim:" + device().string());
        // Two seconds keep a recording that hears nothing from holding up the run.
        extra.emplace("BRELO_RX_TIMEOUT", "2");
        return extra;
    }

    ToolResult run(const std::string &tool, const std::vector<std::string> &args,
                   std::map<std::string, std::string> extra = {}) const
    {
        // Blocks until the tool has ended. Tests that have to act while it runs build a
        // RunningTool themselves.
        return runTool(tool, args, environment(std::move(extra)), root_ / "scratch");
    }

    fs::path root_;
};

// ---- argument count

struct ArgumentCase
{
    // Also the test's name, so letters and digits only.
    const char *name;
    std::string tool;
    std::vector<std::string> args;
};

// Found by GoogleTest through the namespace of the case type; without it a failure would print the
// raw bytes of the struct.
void PrintTo(const ArgumentCase &c, std::ostream *out)
{
    *out << c.name;
}

class WrongArgumentCount : public ToolsTest, public ::testing::WithParamInterface<ArgumentCase>
{};

TEST_P(WrongArgumentCount, EndsWithMinusOneAndSaysNothing)
{
    const ToolResult result = run(GetParam().tool, GetParam().args);
    // The tool ends with -1, of which the system keeps the low eight bits: 255.
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // No log means the port was not even written to.
    EXPECT_FALSE(fs::exists(device() / "lpt1.data"));
}

INSTANTIATE_TEST_SUITE_P(Tools, WrongArgumentCount,
                         ::testing::Values(ArgumentCase{"TxbeamNone", kTxbeam, {}},
                                           ArgumentCase{"TxbeamTwo", kTxbeam, {"a.blc", "b.blc"}},
                                           ArgumentCase{"RxbeamNone", kRxbeam, {}},
                                           ArgumentCase{"RxbeamTwo", kRxbeam, {"a.blc", "b.blc"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- txbeam

struct PlayCase
{
    const char *name;
    // Empty stands for the signal folder itself.
    std::string fileName;                             // in the signal folder
    std::optional<std::vector<std::uint8_t>> content; // nullopt: no such file
    int exitStatus;
    // What follows the "Playing..." line, with its line break.
    std::string secondLine;
    // Includes the closing 0 for a file that plays; empty when nothing may reach the port.
    std::vector<std::uint8_t> emitted;
};

void PrintTo(const PlayCase &c, std::ostream *out)
{
    *out << c.name;
}

class Playing : public ToolsTest, public ::testing::WithParamInterface<PlayCase>
{};

TEST_P(Playing, PrintsTheLinesAndDrivesTheEmitter)
{
    const PlayCase &c = GetParam();
    // Joining an empty name would add a trailing separator, and the path is compared letter for
    // letter below.
    const fs::path path = c.fileName.empty() ? signals() : signals() / c.fileName;
    // An absent value and an empty vector differ: the first makes no file, the second a file of
    // zero bytes, and each has its own error line.
    if (c.content) {
        writeBytes(path, *c.content);
    }
    const ToolResult result = run(kTxbeam, {path.string()});
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, "Playing..." + path.string() + "\n" + c.secondLine);
    EXPECT_EQ(result.err, "");
    // For the failing cases this demands an empty log, so the emitter is not touched before the
    // file has been read.
    EXPECT_EQ(emitted(), c.emitted);
}

// The three-byte fixture is 24 samples: a 1, twenty-two 0 and a 1, then the 0 that switches off.
// It would show a lost sample at either end. 0xA0 gives 1, 0, 1 and five 0, then again the closing
// 0.
INSTANTIATE_TEST_SUITE_P(Tools, Playing,
                         ::testing::Values(PlayCase{"MissingFile", "absent.blc", std::nullopt, 255, "ERROR!\n", {}},
                                           PlayCase{"Folder", "", std::nullopt, 255, "ERROR!\n", {}},
                                           PlayCase{"EmptyFile",
                                                    "empty.blc",
                                                    std::vector<std::uint8_t>{},
                                                    255,
                                                    "ERROR! the signal file is empty; record the button again\n",
                                                    {}},
                                           PlayCase{"FirstAndLastSample", "first and last.blc",
                                                    readBytes(kData / "first_and_last_sample.blc"), 0,
                                                    "3(*8) samples\n",
                                                    concat({{1}, std::vector<std::uint8_t>(22, 0), {1, 0}})},
                                           PlayCase{"NameWithBlanks",
                                                    "power on.blc",
                                                    std::vector<std::uint8_t>{0xA0},
                                                    0,
                                                    "1(*8) samples\n",
                                                    {1, 0, 1, 0, 0, 0, 0, 0, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

// An empty argument still counts as one, so the tool gets past the argument check and prints its
// first line before it fails.
TEST_F(ToolsTest, TxbeamWithAnEmptyPathCannotOpenIt)
{
    const ToolResult result = run(kTxbeam, {""});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.out, "Playing...\nERROR!\n");
}

TEST_F(ToolsTest, TxbeamPlaysOnlyTheFirst50000Bytes)
{
    // The bytes past the limit are all ones while those before it are 0xA0, so reading too far
    // would show in the samples as well as in the count.
    std::vector<std::uint8_t> content(60000, 0xFF);
    std::fill(content.begin(), content.begin() + 50000, 0xA0);
    writeBytes(signals() / "long.blc", content);

    const ToolResult result = run(kTxbeam, {(signals() / "long.blc").string()});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("\n50000(*8) samples\n"), std::string::npos) << result.out;
    const std::vector<std::uint8_t> writes = emitted();
    // 50000 bytes of 8 samples and the closing 0.
    ASSERT_EQ(writes.size(), 400001u);
    for (std::size_t i = 0; i < 400000; ++i) {
        // 0xA0 has its first and third bits set, which are samples 0 and 2 of every eight. ASSERT
        // stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(writes[i], (i % 8 == 0 || i % 8 == 2) ? 1 : 0) << "sample " << i;
    }
    EXPECT_EQ(writes.back(), 0);
}

TEST_F(ToolsTest, SigtermDuringPlaybackStillSwitchesTheEmitterOff)
{
    // All samples are 1, so a 0 at the end of the log can only be the switching off.
    writeBytes(signals() / "long.blc", std::vector<std::uint8_t>(50000, 0xFF));
    // Five microseconds per access: the playback lasts two seconds, so the
    // signal lands in its middle even on a busy machine.
    RunningTool tool(kTxbeam, {(signals() / "long.blc").string()}, environment({{"BRELO_SIM_ACCESS_NS", "5000"}}),
                     root_ / "scratch");
    // The line appears before the samples are sent. The pause after it moves the signal well into
    // the two seconds of playback.
    ASSERT_TRUE(tool.waitForOutput("(*8) samples\n", 10s));
    std::this_thread::sleep_for(300ms);
    tool.sendSignal(SIGTERM);
    const ToolResult result = tool.wait();
    // The tool still ends by the signal, yet the log is complete: SIGTERM takes effect only after
    // the last sample and the closing 0.
    EXPECT_EQ(result.signal, SIGTERM);
    const std::vector<std::uint8_t> writes = emitted();
    ASSERT_EQ(writes.size(), 400001u);
    EXPECT_EQ(writes.back(), 0);
}

// ---- unusable port

struct PortCase
{
    const char *name;
    std::string tool;
    std::string port;
    // Text that must appear in the message, so that the user learns which setting is at fault.
    std::string mention;
};

void PrintTo(const PortCase &c, std::ostream *out)
{
    *out << c.name;
}

class UnusablePort : public ToolsTest, public ::testing::WithParamInterface<PortCase>
{};

TEST_P(UnusablePort, IsAnErrorThatSaysWhy)
{
    const fs::path path = signals() / "power.blc";
    writeBytes(path, {0x80});
    // This port replaces the usual one, because run() keeps what the test gives.
    const ToolResult result = run(GetParam().tool, {path.string()}, {{"BRELO_PORT", GetParam().port}});
    EXPECT_EQ(result.exitStatus, 255);
    // The two streams are searched together, so the case does not depend on which one a tool uses
    // for its errors.
    EXPECT_NE((result.out + result.err).find(GetParam().mention), std::string::npos) << result.out << result.err;
    // Matters for rxbeam above all: a recording that cannot start must keep the old signal.
    EXPECT_EQ(readBytes(path), std::vector<std::uint8_t>{0x80});
}

INSTANTIATE_TEST_SUITE_P(
    Tools, UnusablePort,
    ::testing::Values(PortCase{"TxbeamUnknownDriver", kTxbeam, "lpt", "BRELO_PORT=lpt"},
                      PortCase{"TxbeamMissingDevice", kTxbeam, "sim:/nonexistent/brelo", "does not exist"},
                      PortCase{"RxbeamUnknownDriver", kRxbeam, "lpt", "BRELO_PORT=lpt"},
                      PortCase{"RxbeamMissingDevice", kRxbeam, "sim:/nonexistent/brelo", "does not exist"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- rxbeam

TEST_F(ToolsTest, RecordingPlaysBackExactlyAsRecorded)
{
    fs::copy_file(kData / "receiver_button_press.blc", device() / "receiver.blc");
    const fs::path path = signals() / "power on.blc";
    // Old content at both paths, so the checks below prove that signal and timing file are
    // replaced and not appended to or left as they were.
    writeBytes(path, {0x01, 0x02});
    writeBytes(path.string() + ".timing", {'x'});

    const ToolResult recorded = run(kRxbeam, {path.string()});
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    // rfind with position 0 can match only at the start, so this tests for a prefix. The measured
    // period varies from run to run, hence only the text around it is checked.
    EXPECT_EQ(recorded.out.rfind("Recording..." + path.string() + "\n8(*8) samples\nsample period ", 0), 0u)
        << recorded.out;
    // The unit and the line break are four characters.
    EXPECT_EQ(recorded.out.substr(recorded.out.size() - 4), " us\n");
    const std::vector<std::uint8_t> signal = readBytes(kData / "button_press_recorded.blc");
    EXPECT_EQ(readBytes(path), signal);
    const std::string timing = readText(path.string() + ".timing");
    EXPECT_NE(timing.find("\nsample_period_us="), std::string::npos) << timing;
    // Eight bytes of eight samples, the same size as in the printed line.
    EXPECT_NE(timing.find("\nsamples=64\n"), std::string::npos) << timing;
    // Exactly the pair: no temporary file may remain.
    EXPECT_EQ(namesIn(signals()), (std::set<std::string>{"power on.blc", "power on.blc.timing"}));

    // Recording writes to the same log when it switches the record line. Removing it leaves only
    // the playback to compare.
    fs::remove(device() / "lpt1.data");
    const ToolResult played = run(kTxbeam, {path.string()});
    ASSERT_EQ(played.exitStatus, 0);
    // The round trip: each recorded sample is sent once and in order, then the emitter goes off.
    EXPECT_EQ(emitted(), concat({samplesOf(signal), {0}}));
}

// A press waiting in incoming/ (where a listener's presses arrive) is what
// the recording hears, taken once: no receiver.blc is needed.
TEST_F(ToolsTest, RecordingTakesThePressWaitingInIncoming)
{
    fs::create_directories(device() / "incoming");
    // The file's own name plays no part in the recording; the result goes to the path given on the
    // command line.
    fs::copy_file(kData / "receiver_button_press.blc", device() / "incoming" / "a.blc");
    const fs::path path = signals() / "power.blc";
    const ToolResult recorded = run(kRxbeam, {path.string()});
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    EXPECT_EQ(readBytes(path), readBytes(kData / "button_press_recorded.blc"));
    // The press is removed once taken, so a second recording would not hear it again.
    EXPECT_TRUE(fs::is_empty(device() / "incoming"));
}

struct NothingCase
{
    const char *name;
    std::string receiverFixture; // empty: the receiver never sees IR
    // Passed as BRELO_RX_TIMEOUT, in seconds.
    std::string timeLimit;
    std::string mention;
};

void PrintTo(const NothingCase &c, std::ostream *out)
{
    *out << c.name;
}

class NothingReceived : public ToolsTest, public ::testing::WithParamInterface<NothingCase>
{};

TEST_P(NothingReceived, LeavesTheOldSignalAlone)
{
    // Without a receiver file the simulated receiver stays dark and the time limit ends the run.
    if (!GetParam().receiverFixture.empty()) {
        fs::copy_file(kData / GetParam().receiverFixture, device() / "receiver.blc");
    }
    const fs::path path = signals() / "power.blc";
    // An old pair that differs from anything the tool would write, so any change to it shows.
    writeBytes(path, {0x01, 0x02});
    writeBytes(path.string() + ".timing", {'x'});

    const ToolResult result = run(kRxbeam, {path.string()}, {{"BRELO_RX_TIMEOUT", GetParam().timeLimit}});
    EXPECT_EQ(result.exitStatus, 255);
    // Recording had begun, but no line about samples may follow.
    EXPECT_EQ(result.out, "Recording..." + path.string() + "\n");
    EXPECT_NE(result.err.find(GetParam().mention), std::string::npos) << result.err;
    EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{0x01, 0x02}));
    EXPECT_EQ(readText(path.string() + ".timing"), "x");
    // Guards against a half-written temporary file next to the old pair.
    EXPECT_EQ(namesIn(signals()), (std::set<std::string>{"power.blc", "power.blc.timing"}));
}

// Two ways to end with nothing: no light at all within one second, and a glitch that starts a
// recording which then turns out to be silence.
INSTANTIATE_TEST_SUITE_P(Tools, NothingReceived,
                         ::testing::Values(NothingCase{"TimeLimit", "", "1", "no IR signal within 1 seconds"},
                                           NothingCase{"OnlySilence", "receiver_glitch.blc", "2", "silence"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct TargetCase
{
    const char *name;
    std::string path; // relative ones are in the signal folder
    std::string mention;
    // Has a default, like the time limit, so that most rows need to give only the first three
    // values.
    std::string existingFile = ""; // an ordinary file made in the signal folder first
    std::string timeLimit = "2";
};

void PrintTo(const TargetCase &c, std::ostream *out)
{
    *out << c.name;
}

class UnwritableTarget : public ToolsTest, public ::testing::WithParamInterface<TargetCase>
{};

TEST_P(UnwritableTarget, IsRefusedBeforeRecording)
{
    // A press is ready to be heard, so a refusal can only come from the target or the settings,
    // not from a lack of signal.
    fs::copy_file(kData / "receiver_button_press.blc", device() / "receiver.blc");
    const TargetCase &c = GetParam();
    // Names expected afterwards: just the file made here, if there is one.
    std::set<std::string> present;
    if (!c.existingFile.empty()) {
        writeBytes(signals() / c.existingFile, {0x01});
        present.insert(c.existingFile);
    }
    // Empty and absolute paths go through unchanged. Joined to the folder, the empty path would
    // name the folder and test something else.
    const fs::path path = c.path.empty() || c.path.front() == '/' ? fs::path(c.path) : signals() / c.path;
    const ToolResult result = run(kRxbeam, {path.string()}, {{"BRELO_RX_TIMEOUT", c.timeLimit}});
    EXPECT_EQ(result.exitStatus, 255);
    // Not even the "Recording..." line: the refusal comes before the user is asked to press a
    // button.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.mention), std::string::npos) << result.err;
    // One line break means one message, without a second error following from the first.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(device() / "lpt1.data")); // the port was never touched
    EXPECT_EQ(namesIn(signals()), present);
}

// Each row breaks one condition. The name of 252 letters and ".blc" is 256 characters, one more
// than the 255 a folder takes on common Linux file systems. The last row has a good path and a
// time limit that is no number, which must be refused just as early.
INSTANTIATE_TEST_SUITE_P(
    Tools, UnwritableTarget,
    ::testing::Values(TargetCase{"MissingFolder", "missing/power.blc", "does not exist"},
                      TargetCase{"Folder", ".", "is a folder"}, TargetCase{"RootFolder", "/", "is a folder"},
                      TargetCase{"EmptyPath", "", "no file name"},
                      TargetCase{"ReadOnlyFileSystem", "/proc/brelo-test.blc", "cannot write"},
                      TargetCase{"FileAsFolder", "afile/power.blc", "afile is a file, not a folder", "afile"},
                      TargetCase{"FileInsidePath", "afile/sub/power.blc", "is a file, not a folder", "afile"},
                      TargetCase{"PathTooLong",
                                 []() {
                                     // 2100 times "./" are 4200 characters, more than the 4096
                                     // Linux allows for a path, while each single part stays
                                     // short. Only the total length can be the reason for the
                                     // refusal.
                                     std::string path;
                                     for (int i = 0; i < 2100; ++i) {
                                         path += "./";
                                     }
                                     return path + "power.blc";
                                 }(),
                                 "the path is too long"},
                      TargetCase{"NameTooLong", std::string(252, 'n') + ".blc", "the name is too long"},
                      TargetCase{"TimeLimitNotUnderstood", "power.blc", "BRELO_RX_TIMEOUT=soon", "", "soon"}),
    [](const auto &info) { return std::string(info.param.name); });

// Only an ordinary file or a symbolic link is ever replaced: writing to a
// device or pipe would reach whatever sits behind it.
enum class Node { NamedPipe, Socket, NullDevice };

struct SpecialCase
{
    const char *name;
    // Either the signal's name or that of its timing file; both are checked before recording.
    std::string nodeName; // made in the signal folder
    Node node;
    std::string mention;
};

void PrintTo(const SpecialCase &c, std::ostream *out)
{
    *out << c.name;
}

class NotAnOrdinaryFile : public ToolsTest, public ::testing::WithParamInterface<SpecialCase>
{};

TEST_P(NotAnOrdinaryFile, IsRefusedBeforeRecordingAndLeftAlone)
{
    const SpecialCase &c = GetParam();
    fs::copy_file(kData / "receiver_button_press.blc", device() / "receiver.blc");
    const fs::path node = signals() / c.nodeName;
    int socketFd = -1;
    switch (c.node) {
    case Node::NamedPipe:
        // The node is made by the system call itself and needs no process at its other end.
        ASSERT_EQ(::mkfifo(node.c_str(), 0644), 0);
        break;
    case Node::Socket: {
        // Binding the socket is what makes its node in the folder. The descriptor stays open until
        // the tool has ended.
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array. Strictly less leaves room for the terminating zero that
        // strcpy adds.
        ASSERT_LT(node.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, node.c_str());
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        break;
    }
    case Node::NullDevice:
        // Major 1, minor 3 is the null device on Linux. Making a node takes a privilege that many
        // test machines do not grant, so the case is skipped there and not failed.
        if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
            GTEST_SKIP() << "device nodes cannot be made here";
        }
        break;
    }
    // symlink_status looks at the node itself and never opens it. The type is kept to show
    // afterwards that it was not replaced.
    const fs::file_type type = fs::symlink_status(node).type();
    // The target is the same in every case, even where the obstacle is the timing file.
    const fs::path path = signals() / "power.blc";

    const ToolResult result = run(kRxbeam, {path.string()});
    if (socketFd >= 0) {
        ::close(socketFd);
    }
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.out, "");
    // The message must name the node that is in the way, which for the timing file is not the path
    // the user gave.
    EXPECT_NE(result.err.find(node.string() + ": " + c.mention + ", not an ordinary file"), std::string::npos)
        << result.err;
    EXPECT_EQ(fs::symlink_status(node).type(), type);
    // In the timing file case this also shows that no signal was written without its partner.
    EXPECT_EQ(namesIn(signals()), std::set<std::string>{c.nodeName});
    EXPECT_FALSE(fs::exists(device() / "lpt1.data"));
}

INSTANTIATE_TEST_SUITE_P(Tools, NotAnOrdinaryFile,
                         ::testing::Values(SpecialCase{"NamedPipe", "power.blc", Node::NamedPipe, "it is a named pipe"},
                                           SpecialCase{"Socket", "power.blc", Node::Socket, "it is a socket"},
                                           SpecialCase{"Device", "power.blc", Node::NullDevice, "it is a device"},
                                           SpecialCase{"TimingFileIsANamedPipe", "power.blc.timing", Node::NamedPipe,
                                                       "it is a named pipe"}),
                         [](const auto &info) { return std::string(info.param.name); });

// What the new recording takes over from what stood at its path.
struct ReplaceCase
{
    const char *name;
    // Mode of the file that is replaced or, through a link, of the file the link leads to.
    fs::perms oldMode;
    bool throughSymlink; // the path is a link to a file elsewhere with oldMode
    fs::perms newMode;
};

void PrintTo(const ReplaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReplacedTarget : public ToolsTest, public ::testing::WithParamInterface<ReplaceCase>
{};

TEST_P(ReplacedTarget, KeepsOnlyTheReadAndWriteBitsAndNeverWritesThroughALink)
{
    const ReplaceCase &c = GetParam();
    fs::copy_file(kData / "receiver_button_press.blc", device() / "receiver.blc");
    const fs::path path = signals() / "power.blc";
    // With a link the old content lies outside the signal folder, so a write that followed the
    // link would show there.
    const fs::path old = c.throughSymlink ? root_ / "elsewhere.blc" : path;
    writeBytes(old, {0x55});
    // Set after writing, so that the test's own write cannot be hindered by the mode or clear its
    // special bits.
    fs::permissions(old, c.oldMode);
    if (c.throughSymlink) {
        fs::create_symlink(old, path);
    }

    const ToolResult result = run(kRxbeam, {path.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Looks at the path without following it: the link must be gone and an ordinary file stand in
    // its place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(readBytes(path), readBytes(kData / "button_press_recorded.blc"));
    // Mode bits are taken from the old file, and for a link from the file behind it.
    EXPECT_EQ(fs::status(path).permissions(), c.newMode);
    // The timing file must not pick up the set-user or set-group bit either.
    EXPECT_EQ(fs::status(path.string() + ".timing").permissions() & (fs::perms::set_uid | fs::perms::set_gid),
              fs::perms::none);
    if (c.throughSymlink) {
        // The file behind the link keeps both its content and its mode.
        EXPECT_EQ(readBytes(old), std::vector<std::uint8_t>{0x55});
        EXPECT_EQ(fs::status(old).permissions(), c.oldMode);
    }
}

using enum fs::perms;
// In octal: 0600 stays 0600, 4755 becomes 0644, and 2660 behind a link becomes 0660. Execute and
// set-id bits are dropped, since a signal is data and not a program.
INSTANTIATE_TEST_SUITE_P(
    Tools, ReplacedTarget,
    ::testing::Values(ReplaceCase{"PrivateFile", owner_read | owner_write, false, owner_read | owner_write},
                      ReplaceCase{"SetUidProgram",
                                  set_uid | owner_all | group_read | group_exec | others_read | others_exec, false,
                                  owner_read | owner_write | group_read | others_read},
                      ReplaceCase{"LinkToSetGidFile", set_gid | owner_read | owner_write | group_read | group_write,
                                  true, owner_read | owner_write | group_read | group_write}),
    [](const auto &info) { return std::string(info.param.name); });

// Names up to the longest a folder takes, whatever room the tool's own
// temporary files need; the timing file goes only where its longer name fits.
class LongName : public ToolsTest, public ::testing::WithParamInterface<std::size_t>
{};

TEST_P(LongName, IsRecordedWithItsTimingFileWhereThatNameFits)
{
    fs::copy_file(kData / "receiver_button_press.blc", device() / "receiver.blc");
    // The parameter is the length of the whole name, so the four characters of ".blc" come off:
    // 240 gives 236 letters.
    const std::string name = std::string(GetParam() - 4, 'n') + ".blc";
    const std::string timingName = name + ".timing";
    // ".timing" adds seven characters. A name of 248 makes 255 and fits; 249 makes 256 and does
    // not.
    const bool timingFits = timingName.size() <= 255;

    const ToolResult result = run(kRxbeam, {(signals() / name).string()});
    // A timing file that cannot be written is no failure: the signal itself is still recorded.
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readBytes(signals() / name), readBytes(kData / "button_press_recorded.blc"));
    const std::set<std::string> expected
        = timingFits ? std::set<std::string>{name, timingName} : std::set<std::string>{name};
    EXPECT_EQ(namesIn(signals()), expected);
    // Compares two truths, so it fails both when the notice is missing and when it appears without
    // cause.
    EXPECT_EQ(result.err.find("no timing information") != std::string::npos, !timingFits) << result.err;
}

// 248 and 249 stand on either side of the limit for the timing file; 255 is the limit for the
// signal itself.
INSTANTIATE_TEST_SUITE_P(Tools, LongName, ::testing::Values(240u, 247u, 248u, 249u, 255u),
                         [](const auto &info) { return "Chars" + std::to_string(info.param); });

// A receiver that shows a signal after one dark byte.
std::vector<std::uint8_t> receiverWithLongSignal(std::size_t bytes)
{
    // The dark byte comes first, so the receiver has a moment of silence before the signal starts.
    std::vector<std::uint8_t> receiver{0x00};
    for (std::size_t i = 0; i < bytes; ++i) {
        // Alternating F0 and 0F makes light and dark last at most eight samples each, so no
        // silence inside the signal is long compared with the whole.
        receiver.push_back(i % 2 == 0 ? 0xF0 : 0x0F);
    }
    return receiver;
}

// A reader that goes away must not cost the user the recording: the new signal and its timing file
// still have to be stored together.
TEST_F(ToolsTest, ReaderLeavingAfterTheFirstLineLeavesAMatchingPair)
{
    // rxbeam PATH | head -1: the pipe closes while the recording runs, which
    // takes four seconds at ten microseconds an access.
    writeBytes(device() / "receiver.blc", receiverWithLongSignal(100));
    const fs::path path = signals() / "power.blc";
    writeBytes(path, {0x01, 0x02});
    // Fits the old two bytes, which are 16 samples. A new signal beside this text would be a pair
    // that does not match.
    std::ofstream(path.string() + ".timing") << "sample_period_us=2.5\nsamples=16\n";
    int pipeFds[2];
    // O_CLOEXEC keeps the tool from inheriting the read end. If it held one, the pipe would still
    // have a reader after the test closes its own, and the tool's write would not fail.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);

    // The tool gets the write end as its standard output, a copy without the close-on-exec flag.
    // The test then closes its own write end, so the read loop ends if the tool dies early.
    RunningTool tool(kRxbeam, {path.string()}, environment({{"BRELO_SIM_ACCESS_NS", "10000"}}), root_ / "scratch",
                     pipeFds[1]);
    ::close(pipeFds[1]);
    std::string firstLine;
    char c = 0;
    // One byte at a time, so the read stops right after the first line, as early as possible in
    // the recording.
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        firstLine += c;
    }
    ::close(pipeFds[0]);
    const ToolResult result = tool.wait();

    EXPECT_EQ(firstLine, "Recording..." + path.string());
    // The runner gives the tool default signal handling, under which SIGPIPE would kill it. A 0
    // here shows that it dealt with the closed pipe itself.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    // The lost output is still reported, on the stream that stayed open.
    EXPECT_NE(result.err.find("standard output"), std::string::npos) << result.err;
    const std::vector<std::uint8_t> recorded = readBytes(path);
    // More than the two old bytes, so the file really was replaced.
    ASSERT_GT(recorded.size(), 2u);
    const std::string timing = readText(path.string() + ".timing");
    // The count in the timing file has to follow the new size, eight samples to a byte.
    EXPECT_NE(timing.find("\nsamples=" + std::to_string(recorded.size() * 8) + "\n"), std::string::npos) << timing;
    EXPECT_EQ(namesIn(signals()), (std::set<std::string>{"power.blc", "power.blc.timing"}));
}

TEST_F(ToolsTest, FileSizeLimitIsAWriteErrorThatLeavesNothingBehind)
{
    // Far more than the 2048 bytes allowed below, so the limit is hit while the signal is being
    // written.
    writeBytes(device() / "receiver.blc", receiverWithLongSignal(4000));
    const fs::path path = signals() / "power.blc";
    writeBytes(path, {0x01});
    // Set for the tool only: it inherits the limit when it starts.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, which lets the test raise it again
    // without privileges.
    small.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The tool has to start between the two calls that change the limit but live on after them, so
    // it is built in place inside an optional; RunningTool cannot be copied.
    std::optional<RunningTool> tool;
    tool.emplace(kRxbeam, std::vector<std::string>{path.string()}, environment(), root_ / "scratch");
    // Put back at once, as the limit also applies to every file the test process writes itself.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    const ToolResult result = tool->wait();

    // Passing the limit raises SIGXFSZ, which by default kills the process. A 0 shows that the
    // tool got the write error instead and could clean up.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE(result.err.find(std::strerror(EFBIG)), std::string::npos) << result.err;
    EXPECT_EQ(readBytes(path), std::vector<std::uint8_t>{0x01});
    // Neither a part of the new signal nor a timing file remains beside the old one.
    EXPECT_EQ(namesIn(signals()), std::set<std::string>{"power.blc"});
}

// The simulated device logs as the tool goes, so a tool killed in the middle
// leaves a log of what it did up to then.
struct KilledCase
{
    const char *name;
    bool playback; // else a recording that waits for a signal
};

void PrintTo(const KilledCase &c, std::ostream *out)
{
    *out << c.name;
}

class KilledTool : public ToolsTest, public ::testing::WithParamInterface<KilledCase>
{};

TEST_P(KilledTool, LeavesTheSimulatedLogOfWhatItDid)
{
    const fs::path path = signals() / "power.blc";
    // Serves both cases: for playback it is the signal, all ones; for the recorder merely an old
    // file at the target.
    writeBytes(path, std::vector<std::uint8_t>(50000, 0xFF));
    const bool playback = GetParam().playback;
    // Twenty microseconds per access: the playback would last eight seconds.
    RunningTool tool(playback ? kTxbeam : kRxbeam, {path.string()},
                     environment({{"BRELO_SIM_ACCESS_NS", "20000"}, {"BRELO_RX_TIMEOUT", "60"}}), root_ / "scratch");
    // How much of the log must be visible before the kill: part of the playback, or the single
    // write that turns the record line on.
    const std::size_t shown = playback ? 4096 : 1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The log may not exist yet, which reads as empty. The deadline keeps a tool that never writes
    // from blocking the test.
    while (emitted().size() < shown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // SIGKILL cannot be caught, so nothing the tool would do on its way out can add to the log.
    tool.sendSignal(SIGKILL);
    ASSERT_EQ(tool.wait().signal, SIGKILL);

    const std::vector<std::uint8_t> writes = emitted();
    if (playback) {
        EXPECT_GE(writes.size(), shown);
        // Short of the full 400001 writes, so the kill did fall inside the playback.
        EXPECT_LT(writes.size(), 400001u);
        // Every logged value is a 1: samples that were sent, and no switching off that did not
        // happen.
        EXPECT_EQ(std::count(writes.begin(), writes.end(), 1), static_cast<std::ptrdiff_t>(writes.size()));
    } else {
        EXPECT_EQ(writes, std::vector<std::uint8_t>{2}); // record line on, and never off
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, KilledTool,
                         ::testing::Values(KilledCase{"Playback", true}, KilledCase{"WaitingRecorder", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The parameter is the number of the signal to send.
class StopWhileWaiting : public ToolsTest, public ::testing::WithParamInterface<int>
{};

TEST_P(StopWhileWaiting, EndsRxbeamPromptlyWithNothingWritten)
{
    const fs::path path = signals() / "power.blc";
    writeBytes(path, {0x01});
    // The time limit is a minute, so an end within five seconds can only be due to the signal.
    RunningTool tool(kRxbeam, {path.string()}, environment({{"BRELO_RX_TIMEOUT", "60"}}), root_ / "scratch");
    // Waiting for the line makes sure the tool has got as far as recording. The short pause after
    // it gives it time to settle into waiting.
    ASSERT_TRUE(tool.waitForOutput("Recording...", 10s));
    std::this_thread::sleep_for(100ms);
    const auto stopped = std::chrono::steady_clock::now();
    tool.sendSignal(GetParam());
    const ToolResult result = tool.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
    // The tool catches the signal and exits by itself. Had the signal killed it, exitStatus would
    // be -1.
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE(result.err.find("stopped"), std::string::npos) << result.err;
    // The old signal survives, since no new one was heard.
    EXPECT_EQ(readBytes(path), std::vector<std::uint8_t>{0x01});
    EXPECT_EQ(namesIn(signals()), std::set<std::string>{"power.blc"});
    // Record line on while waiting, then off.
    EXPECT_EQ(emitted(), (std::vector<std::uint8_t>{2, 0}));
}

// The usual ways to stop a program: a polite request, Ctrl+C, a closed terminal and Ctrl+\.
// sigabbrev_np drops the prefix, so SIGTERM gives the test name TERM.
INSTANTIATE_TEST_SUITE_P(Tools, StopWhileWaiting, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
} // namespace brelo::testing
