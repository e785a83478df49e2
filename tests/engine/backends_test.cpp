/*
 * Checks how the engine picks a device from the environment and what the simulated device then
 * reads and writes. One group gives ppdevDevicePath a made-up parport folder; the others go
 * through TxBeam, RxBeam and BreloLastError, mostly with BRELO_PORT set by the test. A simulated
 * device is a folder: a test puts receiver.blc there before recording, and reads lpt1.data or
 * lpt2.data afterwards to see what was written to that port. Environment variables and the
 * selected port belong to the whole process, so the fixture resets them, and a test sets its
 * variables before the engine call they should affect.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "engine/beam_engine.h"
#include "engine/ppdev_port.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;

class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "brelo-engine-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// The parent folders come first, since an ofstream creates a file but no directories. The
// temporary stream closes at the end of its statement, so the contents are written out before the
// engine looks. Text may hold zero bytes, as receiver files do, if the string was built with an
// explicit length.
void writeFile(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that does not exist reads as an empty vector, so a missing log fails the comparison
// instead of stopping the test.
std::vector<std::uint8_t> readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DeviceCase
{
    const char *name;
    std::map<std::string, std::string> baseAddresses; // parportN -> base-addr text
    std::string port1;
    std::string port2;
};

// GoogleTest finds this overload through the argument's type and shows the case name in place of
// raw bytes.
void PrintTo(const DeviceCase &c, std::ostream *out)
{
    *out << c.name;
}

class PpdevDevices : public ::testing::TestWithParam<DeviceCase>
{};

TEST_P(PpdevDevices, AreFoundByTheirBaseAddress)
{
    TempFolder proc;
    for (const auto &[name, text] : GetParam().baseAddresses) {
        writeFile(proc.path() / name / "base-addr", text);
    }
    // An entry without a base-addr file must neither pass for a port nor stop the search.
    fs::create_directories(proc.path() / "default");
    EXPECT_EQ(ppdevDevicePath(1, proc.path()), GetParam().port1);
    EXPECT_EQ(ppdevDevicePath(2, proc.path()), GetParam().port2);
}

// The first number in base-addr decides, not the parport number: with 632 in parport0 and 888 in
// parport1, port 1 is /dev/parport1 and port 2 is /dev/parport0. A port whose address is not
// listed falls back to its own number less one, so 53248, which matches neither, still leaves port
// 1 at /dev/parport0.
INSTANTIATE_TEST_SUITE_P(
    Engine, PpdevDevices,
    ::testing::Values(DeviceCase{"NoPortsListed", {}, "/dev/parport0", "/dev/parport1"},
                      DeviceCase{"OnlyFirstPort", {{"parport0", "888\t1912\n"}}, "/dev/parport0", "/dev/parport1"},
                      DeviceCase{"PortsInOtherOrder",
                                 {{"parport0", "632\t-1\n"}, {"parport1", "888\t1912\n"}},
                                 "/dev/parport1",
                                 "/dev/parport0"},
                      DeviceCase{"AddOnCardOnly", {{"parport0", "53248\t53264\n"}}, "/dev/parport0", "/dev/parport1"}),
    [](const auto &info) { return std::string(info.param.name); });

// The engine as the environment configures it.
class EnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With no backend set by a test, the engine goes by BRELO_PORT.
        setPortBackend(nullptr);
        IRSetPort(1);
    }
    void TearDown() override
    {
        ::unsetenv("BRELO_PORT");
        ::unsetenv("BRELO_SIM_ACCESS_NS");
        ::unsetenv("BRELO_RX_TIMEOUT");
        ::unsetenv("BRELO_RX_SAMPLES");
        IRSetPort(1);
    }
    // GoogleTest builds a new fixture for every test, so logs and receiver files do not carry
    // over. The folder is removed after TearDown has cleared the variable that points to it.
    TempFolder folder_;
};

struct BadSetting
{
    const char *name;
    const char *port;
    // Null leaves BRELO_SIM_ACCESS_NS unset.
    const char *accessTime;
    const char *errorMentions;
};

void PrintTo(const BadSetting &c, std::ostream *out)
{
    *out << c.name;
}

class BadSettings : public EnvironmentTest, public ::testing::WithParamInterface<BadSetting>
{};

TEST_P(BadSettings, AreErrorsThatNameTheSetting)
{
    ::setenv("BRELO_PORT", GetParam().port, 1);
    if (GetParam().accessTime != nullptr) {
        ::setenv("BRELO_SIM_ACCESS_NS", GetParam().accessTime, 1);
    }
    const std::uint8_t data[] = {0x80};
    EXPECT_EQ(TxBeam(data, 1), 0);
    // Read before RxBeam runs, so this is the message TxBeam left.
    EXPECT_NE(std::string(BreloLastError()).find(GetParam().errorMentions), std::string::npos) << BreloLastError();
    std::uint32_t length = 1;
    std::uint8_t recorded[1];
    EXPECT_EQ(RxBeam(recorded, &length), 0);
}

// The access time cases use /tmp because it exists, which leaves the number as the thing to
// refuse; 1us shows that digits followed by other text are no number. /dev/null exists as well, so
// that case fails on the kind of device and not on a missing one.
INSTANTIATE_TEST_SUITE_P(
    Engine, BadSettings,
    ::testing::Values(BadSetting{"UnknownDriver", "lpt", nullptr, "BRELO_PORT=lpt"},
                      BadSetting{"SimWithoutFolder", "sim:", nullptr, "BRELO_PORT=sim:"},
                      BadSetting{"SimFolderMissing", "sim:/nonexistent/brelo", nullptr, "does not exist"},
                      BadSetting{"NegativeAccessTime", "sim:/tmp", "-5", "BRELO_SIM_ACCESS_NS"},
                      BadSetting{"AccessTimeNotANumber", "sim:/tmp", "1us", "BRELO_SIM_ACCESS_NS"},
                      BadSetting{"LircWithoutDevice", "lirc:", nullptr, "BRELO_PORT=lirc:"},
                      BadSetting{"LircDeviceMissing", "lirc:/nonexistent/lirc7", nullptr, "no kernel IR device"},
                      BadSetting{"LircDeviceNotIr", "lirc:/dev/null", nullptr, "not a kernel IR device"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EnvironmentTest, MissingPpdevDeviceNamesTheModulesToLoad)
{
    // With a port present, TxBeam could succeed and really play.
    if (fs::exists("/dev/parport0")) {
        GTEST_SKIP() << "this machine has a parallel port";
    }
    ::setenv("BRELO_PORT", "ppdev", 1);
    const std::uint8_t data[] = {0x80};
    EXPECT_EQ(TxBeam(data, 1), 0);
    EXPECT_NE(std::string(BreloLastError()).find("parport_pc and ppdev"), std::string::npos) << BreloLastError();
}

TEST_F(EnvironmentTest, NoDeviceAtAllNamesBothKindsAndTheSimulatedOne)
{
    if (fs::exists("/dev/parport0") || fs::exists("/dev/lirc0")) {
        GTEST_SKIP() << "this machine has a parallel port or a kernel IR device";
    }
    const std::uint8_t data[] = {0x80};
    std::uint8_t recorded[1];
    std::uint32_t length = 1;
    // BRELO_PORT is not set here, so the engine looks for hardware by itself, and playing and
    // recording must both explain the full choice.
    for (const bool playing : {true, false}) {
        EXPECT_EQ(playing ? TxBeam(data, 1) : RxBeam(recorded, &length), 0);
        const std::string error = BreloLastError();
        for (const char *mention :
             {"may have no parallel port", "parport_pc and ppdev", "no kernel IR device", "BRELO_PORT=sim:DIR"}) {
            EXPECT_NE(error.find(mention), std::string::npos) << (playing ? "TxBeam: " : "RxBeam: ") << error;
        }
    }
}

TEST_F(EnvironmentTest, RecordingLengthAndSimulatedCostsAreChecked)
{
    const std::string device = "sim:" + folder_.path().string();
    // 12 is not a multiple of 8, the number of samples in a byte. 400008 is one (50001 bytes), so
    // it is refused for its size, as 0 and -8 are at the other end.
    const struct
    {
        const char *variable;
        const char *value;
    } cases[] = {{"BRELO_RX_SAMPLES", "12"}, {"BRELO_RX_SAMPLES", "0"},  {"BRELO_RX_SAMPLES", "400008"},
                 {"BRELO_RX_SAMPLES", "-8"}, {"BRELO_SIM_READ_NS", "x"}, {"BRELO_SIM_WRITE_NS", "-1"}};
    // The variable is cleared at the end of its turn, or its error could hide the next one's.
    for (const auto &c : cases) {
        ::setenv("BRELO_PORT", device.c_str(), 1);
        ::setenv(c.variable, c.value, 1);
        std::uint8_t recorded[1];
        std::uint32_t length = 1;
        EXPECT_EQ(RxBeam(recorded, &length), 0) << c.variable << "=" << c.value;
        EXPECT_NE(std::string(BreloLastError()).find(c.variable), std::string::npos) << BreloLastError();
        ::unsetenv(c.variable);
    }
}

TEST_F(EnvironmentTest, FewerSamplesMakeAShorterRecording)
{
    ::setenv("BRELO_PORT", ("sim:" + folder_.path().string()).c_str(), 1);
    ::setenv("BRELO_RX_SAMPLES", "16", 1);
    // Dark, then IR for 40 samples: only the first 16 are taken.
    writeFile(folder_.path() / "receiver.blc", std::string("\x00\xFF\xFF\xFF\xFF\xFF", 6));
    std::uint8_t recorded[8] = {};
    std::uint32_t length = sizeof recorded;
    ASSERT_EQ(RxBeam(recorded, &length), 1) << BreloLastError();
    ::unsetenv("BRELO_RX_SAMPLES");
    // 16 samples at 8 to a byte make 2 bytes, though the buffer has room for 8.
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(recorded[1], 0xFF);
    EXPECT_GT(BreloLastSamplePeriod(), 0.0);
}

TEST_F(EnvironmentTest, SimulatedEmitterLogsEachPortSeparately)
{
    ::setenv("BRELO_PORT", ("sim:" + folder_.path().string()).c_str(), 1);
    // 0xA0 is 10100000, played from the top bit: 1, 0, 1 and five zeros, then a closing 0, which
    // makes nine writes.
    const std::uint8_t data[] = {0xA0};
    ASSERT_EQ(IRSetPort(2), 2);
    ASSERT_EQ(TxBeam(data, 1), 1) << BreloLastError();
    ASSERT_EQ(TxBeam(data, 1), 1);
    // PlayOnPort1 goes to the first port although port 2 is selected, and with no data it writes
    // just the closing 0.
    ASSERT_EQ(PlayOnPort1(data, 0), 1);

    const std::vector<std::uint8_t> once = {1, 0, 1, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> twice = once;
    // The second play is appended to the log and does not overwrite the first.
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(readFile(folder_.path() / "lpt2.data"), twice);
    EXPECT_EQ(readFile(folder_.path() / "lpt1.data"), std::vector<std::uint8_t>{0});
}

TEST_F(EnvironmentTest, SimulatedReceiverShowsOneSamplePerRead)
{
    ::setenv("BRELO_PORT", ("sim:" + folder_.path().string()).c_str(), 1);
    // Nine dark samples, then IR from sample 9 to 16: the wait takes the leading
    // edge, so the recording keeps samples 10 to 16.
    writeFile(folder_.path() / "receiver.blc", std::string("\x00\x7F\x80", 3));
    std::uint8_t recorded[4] = {};
    std::uint32_t length = sizeof recorded;
    ASSERT_EQ(RxBeam(recorded, &length), 1) << BreloLastError();
    ASSERT_EQ(length, 1u);
    // Samples 10 to 16 give seven ones and sample 17 is dark: 11111110, or 0xFE. The darkness
    // after that adds nothing to the length.
    EXPECT_EQ(recorded[0], 0xFE);
    EXPECT_EQ(readFile(folder_.path() / "lpt1.data"), (std::vector<std::uint8_t>{2, 0}));
}

TEST_F(EnvironmentTest, SimulatedReceiverWithoutFileNeverSeesIr)
{
    ::setenv("BRELO_PORT", ("sim:" + folder_.path().string()).c_str(), 1);
    ::setenv("BRELO_RX_TIMEOUT", "0.05", 1);
    std::uint8_t recorded[4];
    std::uint32_t length = sizeof recorded;
    // Running out of time counts as success with length 0, not as an error.
    ASSERT_EQ(RxBeam(recorded, &length), 1) << BreloLastError();
    EXPECT_EQ(length, 0u);
}

TEST_F(EnvironmentTest, SlowSimulatedReceiverKeepsToTheTimeLimit)
{
    // At 2 ms an access, a check every few thousand reads would come only
    // after seconds; the limit is a tenth of one.
    ::setenv("BRELO_PORT", ("sim:" + folder_.path().string()).c_str(), 1);
    ::setenv("BRELO_SIM_ACCESS_NS", "2000000", 1);
    ::setenv("BRELO_RX_TIMEOUT", "0.1", 1);
    std::uint8_t recorded[4];
    std::uint32_t length = sizeof recorded;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RxBeam(recorded, &length), 1) << BreloLastError();
    // At 2 ms a read, 3 seconds is 1500 reads: room for a busy machine, but not for a check every
    // few thousand.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(length, 0u);
}

TEST_F(EnvironmentTest, SimulatedReceiverThatIsAPipeIsRefusedAtOnce)
{
    ::setenv("BRELO_PORT", ("sim:" + folder_.path().string()).c_str(), 1);
    const fs::path receiver = folder_.path() / "receiver.blc";
    // Opening a pipe for reading normally blocks until a writer comes, which is the wait the
    // engine has to avoid.
    ASSERT_EQ(::mkfifo(receiver.c_str(), 0644), 0);
    // Should the engine wait for a writer, one turns up after a while, so that
    // the test ends with a failure rather than hanging.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a notify that comes before this wait begins, so a quick RxBeam does
        // not cost ten seconds.
        if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) {
            // On Linux, O_RDWR opens a pipe without waiting for the other side. Holding it for a
            // second lets a blocked open return, and closing it then gives the reader an end of
            // file.
            const int writer = ::open(receiver.c_str(), O_RDWR | O_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ::close(writer);
        }
    });
    std::uint8_t recorded[4];
    std::uint32_t length = sizeof recorded;
    const auto start = std::chrono::steady_clock::now();
    // No ASSERT may stand between starting the thread and join: its early return would destroy a
    // joinable std::thread, which ends the whole process.
    const std::int32_t result = RxBeam(recorded, &length);
    const auto took = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    rescue.join();
    EXPECT_EQ(result, 0);
    // Less than the ten seconds before the rescue, so a call that needed it fails here.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_NE(std::string(BreloLastError()).find("not a regular file"), std::string::npos) << BreloLastError();
    // The refusal comes before the first write to the port.
    EXPECT_FALSE(fs::exists(folder_.path() / "lpt1.data"));
}

} // namespace
} // namespace brelo::testing
