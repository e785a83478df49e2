// The device queue's raw timings, as the fronts that are no LIRC socket hand
// them in: played whole at the device's period, or refused whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <asio/io_context.hpp>

#include "brelo/formats/signal_file.h"
#include "daemon_rig.h"
#include "src/device_queue.h"
#include "src/player.h"
#include "src/set_follower.h"

namespace brelo::testing {
namespace {

// The queue with its player on the simulated device of rig, as brelod makes them.
struct QueueOnRig
{
    explicit QueueOnRig(const DaemonRig &rig)
        : set(rig.setFile(), log), player(io, log), queue(io, set, player, daemon::Limits{}, log)
    {}

    // Runs the loop until every answer is given.
    void run()
    {
        io.restart();
        io.run();
    }

    daemon::Outcome send(int button, int extraSends = 0, daemon::DeviceQueue::Prompt prompt = nullptr)
    {
        daemon::Outcome outcome;
        queue.sendOnce(
            1, button, extraSends, [&](const daemon::Outcome &o) { outcome = o; }, nullptr, std::move(prompt));
        run();
        return outcome;
    }

    std::vector<std::string> logged;
    const std::function<void(const std::string &)> log = [this](const std::string &line) { logged.push_back(line); };
    asio::io_context io;
    daemon::SetFollower set;
    daemon::Player player;
    daemon::DeviceQueue queue;
};

void useRigDevice(const DaemonRig &rig)
{
    for (const auto &[name, value] : rig.environment()) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

// Remote "TV" with buttons Power and Mute, of set 735.
void writeTvSet(const DaemonRig &rig)
{
    SetLayout layout;
    layout.remotes = {"TV", "", ""};
    layout.buttons[{1, 1}] = "Power";
    layout.buttons[{1, 2}] = "Mute";
    writeRemoteSet(rig.setFile(), layout);
}

struct TimingsCase
{
    const char *name;
    std::vector<std::int32_t> timingsUs;
    unsigned carrierHz;
    unsigned repeats;
    bool played;
};

// NEC's leader, one bit and its stop mark.
const std::vector<std::int32_t> kNecStart = {9000, -4500, 560, -1690, 560, -40000};

class PlayTimingsTest : public ::testing::TestWithParam<TimingsCase>
{};

TEST_P(PlayTimingsTest, PlaysWholeOrNothing)
{
    const TimingsCase &c = GetParam();
    DaemonRig rig;
    SetLayout layout;
    layout.remotes = {"TV", "", ""};
    writeRemoteSet(rig.setFile(), layout);
    useRigDevice(rig);
    QueueOnRig device(rig);
    int answers = 0;
    daemon::Outcome outcome;
    device.queue.playTimings(c.timingsUs, c.carrierHz, c.repeats, [&](const daemon::Outcome &o) {
        ++answers;
        outcome = o;
    });
    EXPECT_EQ(answers, 0) << "answered before the loop ran";
    device.run();
    ::unsetenv("BRELO_PORT");
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(outcome.ok, c.played) << outcome.error;
    const bool sent = std::filesystem::exists(rig.emitterLog()) && !readBytes(rig.emitterLog()).empty();
    EXPECT_EQ(sent, c.played);
    if (c.played) {
        EXPECT_EQ(readBytes(rig.emitterLog()).back(), 0);
    } else {
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_EQ(device.logged.size(), 1u) << "one line for what was refused";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Timings, PlayTimingsTest,
    ::testing::Values(TimingsCase{"Nec", kNecStart, 38000, 0, true},
                      TimingsCase{"NecRepeatedWithoutCarrier", kNecStart, 0, 2, true},
                      TimingsCase{"Empty", {}, 38000, 0, false},
                      TimingsCase{"FirstNotPositive", {-9000, 4500, 560}, 38000, 0, false},
                      TimingsCase{"ZeroTiming", {9000, 0, 560}, 38000, 0, false},
                      TimingsCase{"TwoMarksInARow", {9000, 4500, 560}, 38000, 0, false},
                      TimingsCase{"CarrierTooLow", kNecStart, 19999, 0, false},
                      TimingsCase{"CarrierTooHigh", kNecStart, 500001, 0, false},
                      TimingsCase{"TooManyTimings", std::vector<std::int32_t>(4097, 560), 38000, 0, false},
                      TimingsCase{"LongerThanASignalFile", {9000, -4500, 560, -2'000'000'000, 560}, 38000, 0, false},
                      TimingsCase{"TooManyRepeats", kNecStart, 38000, 601, false}),
    [](const ::testing::TestParamInfo<TimingsCase> &info) { return std::string(info.param.name); });

// A send's outcome reaches the requester's prompt on the player's thread the
// moment its last play is over (a LIRC client's reply leaves then): once,
// before done, with done's words; a refusal before any play is done's alone.
TEST(DeviceQueuePrompt, ComesOnceWhenTheLastPlayIsOverAndBeforeDone)
{
    DaemonRig rig;
    writeTvSet(rig);
    const std::vector<std::uint8_t> signal = patternSignal(40, 3);
    rig.record(1, 1, signal);
    useRigDevice(rig);
    QueueOnRig device(rig);

    struct Seen
    {
        int prompts = 0;
        std::optional<daemon::Outcome> prompted;
        std::uintmax_t sentBytes = 0; // in the emitter's log at the prompt
        int promptsAtDone = -1;
        daemon::Outcome done;
    };
    const auto send = [&](int button, int extraSends) {
        auto seen = std::make_shared<Seen>();
        device.queue.sendOnce(
            1, button, extraSends,
            [seen](const daemon::Outcome &o) {
                seen->promptsAtDone = seen->prompts;
                seen->done = o;
            },
            nullptr,
            [&rig, seen](const daemon::Outcome &o) {
                ++seen->prompts;
                seen->prompted = o;
                std::error_code ec;
                seen->sentBytes = std::filesystem::file_size(rig.emitterLog(), ec);
            });
        device.run();
        return seen;
    };

    const auto clicked = send(1, 2);
    EXPECT_EQ(clicked->prompts, 1);
    EXPECT_EQ(clicked->promptsAtDone, 1);
    ASSERT_TRUE(clicked->prompted);
    EXPECT_TRUE(clicked->prompted->ok && clicked->done.ok) << clicked->done.error;
    EXPECT_EQ(clicked->sentBytes, 3 * rig.playedOnce(signal).size()) << "prompted before the last play was over";

    const auto unrecorded = send(2, 0);
    EXPECT_EQ(unrecorded->prompts, 0);
    EXPECT_FALSE(unrecorded->done.ok);

    std::filesystem::remove_all(rig.device()); // the device is gone: the play fails
    const auto failed = send(1, 2);
    EXPECT_EQ(failed->prompts, 1);
    EXPECT_EQ(failed->promptsAtDone, 1);
    ASSERT_TRUE(failed->prompted);
    EXPECT_FALSE(failed->prompted->ok);
    EXPECT_EQ(failed->prompted->error, failed->done.error);
    EXPECT_FALSE(failed->done.error.empty());
    ::unsetenv("BRELO_PORT");
}

// The set's data folder may be a link that the user points elsewhere while
// brelod runs (the recordings moved to another disk): the queue still plays
// what the set holds, and still refuses a link that leads out of it.
TEST(DeviceQueueFolders, FollowsADataFolderThatMoves)
{
    DaemonRig rig;
    writeTvSet(rig);
    const std::vector<std::uint8_t> signal = patternSignal(40, 3);
    for (const char *place : {"first", "second"}) {
        std::filesystem::create_directories(rig.root() / place / "735");
        writeBytes(rig.root() / place / "735" / "R1B1.blc", signal);
    }
    writeBytes(rig.root() / "outside.blc", signal);
    std::filesystem::create_symlink(rig.root() / "outside.blc", rig.root() / "second" / "735" / "R1B2.blc");
    std::filesystem::create_directory_symlink(rig.root() / "first", rig.root() / "data");
    useRigDevice(rig);
    QueueOnRig device(rig);
    const auto send = [&](int button) { return device.send(button); };
    EXPECT_TRUE(send(1).ok);
    std::filesystem::remove(rig.root() / "data");
    std::filesystem::create_directory_symlink(rig.root() / "second", rig.root() / "data");
    const daemon::Outcome moved = send(1);
    EXPECT_TRUE(moved.ok) << moved.error;
    const daemon::Outcome out = send(2);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error.find("outside"), std::string::npos) << out.error;
    ::unsetenv("BRELO_PORT");
}

// brelod keeps what it read of a signal file between plays: whatever changed
// the file since, the next play sends what the file holds then, and a link
// turned to lead outside the set is refused.
TEST(DeviceQueueFiles, PlaysWhatTheFileHoldsAfterEachChange)
{
    enum class Change { InPlaceSameSize, InPlaceShorter, Replaced, TimingAdded, LinkLeadsOutside };
    for (const Change change : {Change::InPlaceSameSize, Change::InPlaceShorter, Change::Replaced, Change::TimingAdded,
                                Change::LinkLeadsOutside}) {
        SCOPED_TRACE(static_cast<int>(change));
        DaemonRig rig;
        SetLayout layout;
        layout.remotes = {"TV", "", ""};
        layout.buttons[{1, 1}] = "Power";
        writeRemoteSet(rig.setFile(), layout);
        const std::vector<std::uint8_t> first = patternSignal(40, 3);
        const std::filesystem::path file = rig.root() / "data" / "735" / "R1B1.blc";
        std::filesystem::create_directories(file.parent_path());
        if (change == Change::LinkLeadsOutside) {
            writeBytes(rig.root() / "data" / "735" / "kept.blc", first);
            std::filesystem::create_symlink("kept.blc", file);
        } else {
            writeBytes(file, first);
        }
        useRigDevice(rig);
        QueueOnRig device(rig);
        const auto send = [&] {
            std::filesystem::remove(rig.emitterLog());
            return device.send(1);
        };
        // Old enough for its stamp to show any later write.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        for (int play = 0; play < 2; ++play) {
            ASSERT_TRUE(send().ok);
        }
        std::vector<std::uint8_t> now = patternSignal(40, 9);
        switch (change) {
        case Change::InPlaceSameSize:
            writeBytes(file, now);
            break;
        case Change::InPlaceShorter:
            now.resize(24);
            writeBytes(file, now);
            break;
        case Change::Replaced:
            writeBytes(rig.root() / "data" / "735" / "new.blc", now);
            std::filesystem::rename(rig.root() / "data" / "735" / "new.blc", file);
            break;
        case Change::TimingAdded: {
            // A click plays the press before the repeat frame the timing file names.
            std::ofstream(formats::timingFilePath(file.string())) << "sample_period_us=10\nhold_repeat=160,240,200\n";
            now = first;
            now.resize(20);
            break;
        }
        case Change::LinkLeadsOutside:
            writeBytes(rig.root() / "outside.blc", now);
            std::filesystem::remove(file);
            std::filesystem::create_symlink(rig.root() / "outside.blc", file);
            break;
        }
        const daemon::Outcome outcome = send();
        ::unsetenv("BRELO_PORT");
        if (change == Change::LinkLeadsOutside) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_NE(outcome.error.find("outside"), std::string::npos) << outcome.error;
            EXPECT_FALSE(std::filesystem::exists(rig.emitterLog()));
        } else {
            ASSERT_TRUE(outcome.ok) << outcome.error;
            EXPECT_EQ(readBytes(rig.emitterLog()), rig.playedOnce(now));
        }
    }
}

} // namespace
} // namespace brelo::testing
