// Held presses as LIRC's irsimsend sends them (a frame, then the remote's repeats), bent the
// way real remotes bend them, must give back the lead, the repeat unit and the frame period
// the recording holds. LIRC's tools come with Debian's package lirc; without it these tests
// fail rather than pass unseen.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "brelo/signal/press.h"
#include "test_support.h"

using namespace brelo::signal;
using test::TempDir;

namespace {

// Pulse and space durations of irsimsend's simsend.out, mark first, the closing gap left out.
std::vector<std::uint32_t> sentDurations(const std::filesystem::path &file)
{
    std::vector<std::uint32_t> us;
    std::istringstream in(test::readFile(file));
    std::string kind;
    std::uint32_t value = 0;
    while (in >> kind) {
        if (kind != "pulse" && kind != "space")
            continue; // the key's name
        in >> value;
        us.push_back(value);
    }
    if (!us.empty() && us.size() % 2 == 0)
        us.pop_back();
    return us;
}

std::vector<std::uint32_t> heldPress(const char *config, const char *key, int repeats)
{
    if (test::findOnPath("irsimsend").empty()) {
        ADD_FAILURE() << "irsimsend not found: install the Debian package lirc (apt-get install lirc)";
        return {};
    }
    TempDir dir;
    const auto sent = test::runProcess(
        {"irsimsend", "-k", key, "-c", std::to_string(repeats), test::dataPath(config).string()}, dir.path());
    EXPECT_EQ(sent.exitCode, 0) << sent.out << sent.err;
    return sentDurations(dir / "simsend.out");
}

// Each duration stretched or shrunk by up to 10 %, as one press of a real remote differs
// from the next.
std::vector<std::uint32_t> jittered(std::vector<std::uint32_t> us, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> factor(0.9, 1.1);
    for (auto &d : us)
        d = static_cast<std::uint32_t>(std::lround(d * factor(random)));
    return us;
}

// Where the frames of durations (us) start and end, in samples, as a receiver places the edges.
struct Frames
{
    std::vector<SampleRange> marks;
};
Frames framesOf(const std::vector<std::uint32_t> &us, double periodUs)
{
    Frames frames;
    double t = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < us.size(); ++i) {
        const auto end = static_cast<std::size_t>(std::lround((t + us[i]) / periodUs));
        if (i % 2 == 1 && us[i] >= kFrameGapMinUs) {
            frames.marks.push_back({begin, static_cast<std::size_t>(std::lround(t / periodUs))});
            begin = end;
        }
        t += us[i];
    }
    frames.marks.push_back({begin, static_cast<std::size_t>(std::lround(t / periodUs))});
    return frames;
}

struct HeldCase
{
    const char *config;
    const char *key;
    Protocol repeatProtocol; // what the repeat unit decodes as
    std::size_t minimumRepeats;
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
    *os << c.key << " of " << c.config;
}

class HeldPress : public testing::TestWithParam<std::tuple<HeldCase, double>>
{};

TEST_P(HeldPress, LeadRepeatUnitAndPeriodComeFromTheRecording)
{
    const auto &[c, periodUs] = GetParam();
    const std::vector<std::uint32_t> us = jittered(heldPress(c.config, c.key, 4), 19);
    ASSERT_FALSE(us.empty());
    const std::vector<std::uint8_t> bytes = test::pack(test::receive(us, periodUs));
    const Frames frames = framesOf(us, periodUs);
    ASSERT_GE(frames.marks.size(), 4U);

    const Press press = findPress(SampleView(bytes), periodUs);
    const auto near
        = [](std::size_t found, std::size_t expected) { return found + 1 >= expected && found <= expected + 1; };
    EXPECT_TRUE(near(press.lead.begin, frames.marks[0].begin) && near(press.lead.end, frames.marks[0].end))
        << press.lead.begin << ".." << press.lead.end << " instead of the first frame " << frames.marks[0].begin << ".."
        << frames.marks[0].end;
    ASSERT_TRUE(press.repeat.has_value());
    const SampleRange last = frames.marks.back();
    EXPECT_TRUE(near(press.repeat->begin, last.begin) && near(press.repeat->end, last.end))
        << press.repeat->begin << ".." << press.repeat->end << " instead of the last frame " << last.begin << ".."
        << last.end;
    EXPECT_EQ(press.protocol, c.repeatProtocol);
    EXPECT_EQ(press.minimumRepeats, c.minimumRepeats);
    EXPECT_EQ(press.periodOrigin, press.lead.begin);
    // The mean start-to-start period of this (jittered) recording, not the protocol's nominal one.
    const double expected
        = static_cast<double>(last.begin - frames.marks[0].begin) / static_cast<double>(frames.marks.size() - 1);
    EXPECT_NEAR(press.framePeriodSamples, expected, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Irsimsend, HeldPress,
    testing::Combine(testing::Values(HeldCase{"nec_remote.lircd.conf", "KEY_POWER", Protocol::NecRepeat, 0},
                                     HeldCase{"necx_remote.lircd.conf", "KEY_VOLUMEUP", Protocol::NecRepeat, 0},
                                     HeldCase{"samsung_remote.lircd.conf", "KEY_POWER", Protocol::Samsung, 0},
                                     HeldCase{"sirc_remote.lircd.conf", "KEY_POWER", Protocol::Sirc12, 2},
                                     HeldCase{"sirc15_remote.lircd.conf", "KEY_VOLUMEUP", Protocol::Sirc15, 2},
                                     HeldCase{"sirc20_remote.lircd.conf", "KEY_VOLUMEUP", Protocol::Sirc20, 2},
                                     HeldCase{"rc5_remote.lircd.conf", "KEY_MUTE", Protocol::Rc5, 0},
                                     HeldCase{"rc6_remote.lircd.conf", "KEY_POWER", Protocol::Rc6, 0},
                                     HeldCase{"pulse_distance_remote.lircd.conf", "KEY_VOLUMEUP",
                                              Protocol::PulseDistance, 0}),
                     testing::Values(1.0, 10.0)),
    [](const auto &info) {
        const HeldCase &c = std::get<0>(info.param);
        return std::filesystem::path(c.config).stem().stem().string() + "_"
               + (std::get<1>(info.param) < 5 ? "1us" : "10us");
    });

TEST(HeldPress, LastFrameCutShortLeavesTheOneBeforeAsRepeatUnit)
{
    // A recording that ends inside a frame: the repeat unit is the last whole one.
    const double periodUs = 10;
    std::vector<std::uint32_t> us = jittered(heldPress("samsung_remote.lircd.conf", "KEY_POWER", 3), 7);
    ASSERT_FALSE(us.empty());
    const Frames whole = framesOf(us, periodUs);
    us.resize(us.size() - 20); // ten bits of the last frame missing
    const std::vector<std::uint8_t> bytes = test::pack(test::receive(us, periodUs));
    const Press press = findPress(SampleView(bytes), periodUs);
    ASSERT_TRUE(press.repeat.has_value());
    EXPECT_EQ(press.repeat->begin, whole.marks[whole.marks.size() - 2].begin);
    EXPECT_EQ(press.protocol, Protocol::Samsung);
}

TEST(HeldPress, UnknownCodeRepeatsOnlyWhenItsLastFrameMatchesTheOneBefore)
{
    // Frames of an unknown code (no protocol decodes four equal marks and spaces) as
    // durations: the second and third alike, or not.
    const std::vector<std::uint32_t> a = {3000, 1000, 3000, 1000, 3000, 1000, 3000};
    const std::vector<std::uint32_t> b = {1000, 3000, 1000, 3000, 1000, 3000, 1000};
    const auto join = [](std::initializer_list<std::vector<std::uint32_t>> frames) {
        std::vector<std::uint32_t> us;
        for (const auto &frame : frames) {
            if (!us.empty())
                us.push_back(40000);
            us.insert(us.end(), frame.begin(), frame.end());
        }
        return us;
    };
    struct Case
    {
        const char *name;
        std::vector<std::uint32_t> us;
        bool repeats;
        std::size_t leadFrames;
    };
    const Case cases[] = {
        {"three alike", join({a, a, a}), true, 1},
        {"a start frame, then repeats", join({b, a, a}), true, 2},
        {"last differs: all of it is the lead", join({a, a, b}), false, 3},
        {"one frame", join({a}), false, 1},
    };
    for (const Case &c : cases) {
        const std::vector<std::uint8_t> bytes = test::pack(test::receive(c.us, 10));
        const Press press = findPress(SampleView(bytes), 10);
        const Frames frames = framesOf(c.us, 10);
        EXPECT_EQ(press.repeat.has_value(), c.repeats) << c.name;
        EXPECT_EQ(press.lead.end, frames.marks[c.leadFrames - 1].end) << c.name;
    }
}

TEST(HeldPress, NoRepeatUnitForASingleFrameOrNoise)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<std::uint32_t> length(100, 30000);
    std::vector<std::uint32_t> noiseDurations;
    for (int i = 0; i < 61; ++i)
        noiseDurations.push_back(length(random));
    const std::vector<std::uint32_t> &noise = noiseDurations;
    const std::vector<std::uint32_t> single = jittered(heldPress("nec_remote.lircd.conf", "KEY_POWER", 0), 3);
    ASSERT_FALSE(single.empty());
    for (const double periodUs : {1.0, 10.0}) {
        for (const auto *us : {&noise, &single}) {
            const std::vector<std::uint8_t> bytes = test::pack(test::receive(*us, periodUs));
            const Press press = findPress(SampleView(bytes), periodUs);
            EXPECT_FALSE(press.repeat.has_value()) << (us == &noise ? "noise" : "one frame") << " at " << periodUs;
            EXPECT_EQ(press.framePeriodSamples, 0.0);
        }
    }
    // Silence has no press at all.
    const std::vector<std::uint8_t> silence(100, 0);
    const Press none = findPress(SampleView(silence), 1);
    EXPECT_EQ(none.lead.size(), 0U);
    EXPECT_FALSE(none.repeat.has_value());
}

} // namespace
