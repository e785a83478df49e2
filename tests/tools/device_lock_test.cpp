#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tool_runner.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;

// A signal longer than the simulated device writes to its log at once, whose
// bytes change along it, so that two mixed would never read as two whole ones.
std::vector<std::uint8_t> signalWithSeed(std::uint8_t seed)
{
    std::vector<std::uint8_t> signal(1500);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] = static_cast<std::uint8_t>(i / 50 + seed);
    }
    return signal;
}

TEST(DeviceLockTest, TwoPlayersOnOneDeviceTakeTurns)
{
    char pattern[] = "/tmp/brelo-turns-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "device");
    fs::create_directories(root / "run");
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    writeBytes(root / "a.blc", signalWithSeed(1));
    writeBytes(root / "b.blc", signalWithSeed(100));
    // Slow accesses make each play last about 0.6 s, so the two overlap.
    std::map<std::string, std::string> environment{{"BRELO_PORT", "sim:" + (root / "device").string()},
                                                   {"XDG_RUNTIME_DIR", (root / "run").string()},
                                                   {"BRELO_SIM_ACCESS_NS", "50000"}};

    const auto alone = [&](const fs::path &signal) {
        fs::create_directories(root / "alone");
        std::map<std::string, std::string> own = environment;
        own["BRELO_PORT"] = "sim:" + (root / "alone").string();
        own.erase("BRELO_SIM_ACCESS_NS");
        EXPECT_EQ(runTool(BRELO_TXBEAM, {signal.string()}, own, root).exitStatus, 0);
        const std::vector<std::uint8_t> log = readBytes(root / "alone" / "lpt1.data");
        fs::remove_all(root / "alone");
        return log;
    };
    const std::vector<std::uint8_t> a = alone(root / "a.blc");
    const std::vector<std::uint8_t> b = alone(root / "b.blc");

    auto first = std::make_unique<RunningTool>(BRELO_TXBEAM, std::vector<std::string>{(root / "a.blc").string()},
                                               environment, root / "a");
    ASSERT_TRUE(first->waitForOutput("samples", std::chrono::seconds(10)));
    auto second = std::make_unique<RunningTool>(BRELO_TXBEAM, std::vector<std::string>{(root / "b.blc").string()},
                                                environment, root / "b");
    EXPECT_EQ(first->wait().exitStatus, 0);
    EXPECT_EQ(second->wait().exitStatus, 0);

    std::vector<std::uint8_t> log = readBytes(root / "device" / "lpt1.data");
    std::vector<std::uint8_t> aThenB = a;
    aThenB.insert(aThenB.end(), b.begin(), b.end());
    std::vector<std::uint8_t> bThenA = b;
    bThenA.insert(bThenA.end(), a.begin(), a.end());
    EXPECT_TRUE(log == aThenB || log == bThenA) << "the two signals were mixed";
    fs::remove_all(root);
}

// Every simulated device folder has its own lock file: one left behind by each
// would pile up in the runtime folder (a daemon's tests use hundreds). Only the
// last one used may stay.
TEST(DeviceLockTest, LeavesNoLockFilesBehind)
{
    char pattern[] = "/tmp/brelo-locks-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "run");
    writeBytes(root / "a.blc", signalWithSeed(1));
    for (const char *device : {"one", "two", "three"}) {
        fs::create_directories(root / device);
        const std::map<std::string, std::string> environment{{"BRELO_PORT", "sim:" + (root / device).string()},
                                                             {"XDG_RUNTIME_DIR", (root / "run").string()}};
        EXPECT_EQ(runTool(BRELO_TXBEAM, {(root / "a.blc").string()}, environment, root).exitStatus, 0) << device;
    }
    std::vector<std::string> left;
    for (const auto &entry : fs::recursive_directory_iterator(root / "run")) {
        if (entry.path().extension() == ".lock")
            left.push_back(entry.path().filename().string());
    }
    EXPECT_LE(left.size(), 1U) << left.size() << " lock files left";
    fs::remove_all(root);
}

} // namespace
} // namespace brelo::testing
