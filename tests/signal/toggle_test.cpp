#include <gtest/gtest.h>

#include <cstdlib>

#include "brelo/signal/analysis.h"
#include "brelo/signal/signal_report.h"
#include "brelo/signal/toggle.h"
#include "test_support.h"

using namespace brelo::signal;
using brelo::formats::ToggleMark;

namespace {

constexpr double kPeriodUs = 2.5;
constexpr std::uint32_t kGapUs = 40000;

// `frames` presses of one code as a receiver records them, frames kGapUs apart; marks
// stretched by `markSkewUs` at the cost of the spaces, as real receivers do.
std::vector<std::uint8_t> recording(Protocol protocol, bool toggle, int frames, std::int32_t markSkewUs = 0,
                                    double carrierHz = 0)
{
    std::vector<std::uint32_t> us{};
    for (int f = 0; f < frames; ++f) {
        if (f > 0)
            us.push_back(kGapUs);
        for (std::uint32_t d : encodeFrame(protocol, 0x05, 0x0C, toggle))
            us.push_back(d);
    }
    for (std::size_t i = 0; i < us.size(); ++i)
        us[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(us[i]) + (i % 2 == 0 ? markSkewUs : -markSkewUs));
    // Silence before and after: receive() starts with a mark, so the pause follows an empty one.
    std::vector<std::uint32_t> padded{0, kGapUs / 4};
    padded.insert(padded.end(), us.begin(), us.end());
    padded.push_back(kGapUs / 4);
    return test::pack(test::receive(padded, kPeriodUs, carrierHz));
}

std::vector<DecodeResult> framesOf(const std::vector<std::uint8_t> &bytes)
{
    return inspect(LoadedSignal{bytes, SamplePeriod{kPeriodUs, PeriodSource::Measured}, "", {}, {}}).decode.frames;
}

struct ToggleCase
{
    const char *name;
    Protocol protocol;
    std::int32_t markSkewUs;
    double carrierHz;
};

class ToggleFlip : public testing::TestWithParam<ToggleCase>
{};

TEST_P(ToggleFlip, ChangesOnlyTheToggleOfEveryFrame)
{
    const ToggleCase &c = GetParam();
    const auto mark = toggleMarkFor(c.protocol);
    ASSERT_TRUE(mark);
    EXPECT_EQ(toggleProtocolOf(*mark), c.protocol);
    const std::vector<std::uint8_t> recorded = recording(c.protocol, false, 3, c.markSkewUs, c.carrierHz);
    ASSERT_EQ(recordedToggle(recorded, kPeriodUs, *mark), false);

    std::vector<std::uint8_t> flipped = recorded;
    EXPECT_EQ(setToggle(flipped, kPeriodUs, *mark, true), 3U);
    EXPECT_EQ(recordedToggle(flipped, kPeriodUs, *mark), true);
    const auto before = framesOf(recorded);
    const auto after = framesOf(flipped);
    ASSERT_EQ(after.size(), 3U);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].protocol, c.protocol) << "frame " << i;
        EXPECT_TRUE(after[i].toggle) << "frame " << i;
        EXPECT_EQ(after[i].address, before[i].address);
        EXPECT_EQ(after[i].command, before[i].command);
    }
    // Only the toggle's half-bits moved: the samples that differ make one stretch a frame,
    // no longer than the toggle bit.
    const double toggleBitUs = c.protocol == Protocol::Rc5 || c.protocol == Protocol::Rc5Sz ? 2 * 889
                               : c.protocol == Protocol::Rc6                                ? 4 * 444
                                                                                            : 2 * 444;
    const double maxStretch = (toggleBitUs + 2 * std::abs(c.markSkewUs)) / kPeriodUs + 2;
    std::vector<std::pair<std::size_t, std::size_t>> stretches; // first and last differing sample
    for (std::size_t i = 0; i < recorded.size() * 8; ++i) {
        if (SampleView(recorded).at(i) == SampleView(flipped).at(i))
            continue;
        if (stretches.empty() || i - stretches.back().second > maxStretch)
            stretches.emplace_back(i, i);
        stretches.back().second = i;
    }
    ASSERT_EQ(stretches.size(), 3U);
    for (const auto &[first, last] : stretches)
        EXPECT_LE(last - first + 1, maxStretch);

    // Setting the toggle it already has changes nothing; setting it back gives the code back.
    std::vector<std::uint8_t> again = flipped;
    setToggle(again, kPeriodUs, *mark, true);
    EXPECT_EQ(again, flipped);
    setToggle(again, kPeriodUs, *mark, false);
    for (const DecodeResult &frame : framesOf(again))
        EXPECT_TRUE(frame.sameCode(before.front()));
}

INSTANTIATE_TEST_SUITE_P(Protocols, ToggleFlip,
                         testing::Values(ToggleCase{"rc5", Protocol::Rc5, 0, 0},
                                         ToggleCase{"rc5_stretched_marks", Protocol::Rc5, 120, 0},
                                         ToggleCase{"rc5_sz", Protocol::Rc5Sz, 0, 0},
                                         ToggleCase{"rc6", Protocol::Rc6, 0, 0},
                                         ToggleCase{"rc6_stretched_marks", Protocol::Rc6, 80, 0},
                                         ToggleCase{"rc6_mce", Protocol::Rc6Mce, 0, 0},
                                         ToggleCase{"rc6_mce_with_carrier", Protocol::Rc6Mce, 0, 36000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ToggleMarks, OtherCodesAndUnknownMarksAreLeftAlone)
{
    EXPECT_FALSE(toggleMarkFor(Protocol::Nec));
    EXPECT_FALSE(toggleMarkFor(Protocol::Raw));
    const std::vector<std::uint8_t> nec = recording(Protocol::Nec, false, 2);
    std::vector<std::uint8_t> bytes = nec;
    EXPECT_EQ(setToggle(bytes, kPeriodUs, *toggleMarkFor(Protocol::Rc5), true), 0U);
    EXPECT_EQ(bytes, nec);
    for (const ToggleMark &unknown : {ToggleMark{"rc5", 3}, ToggleMark{"xmp", 2}}) {
        EXPECT_FALSE(toggleProtocolOf(unknown)) << unknown.protocol;
        std::vector<std::uint8_t> rc5 = recording(Protocol::Rc5, false, 1);
        const auto original = rc5;
        EXPECT_EQ(setToggle(rc5, kPeriodUs, unknown, true), 0U);
        EXPECT_EQ(rc5, original);
    }
}

TEST(ToggleRemotes, ButtonsOfOneRemoteShareATogglePerRemote)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "data/735");
    const auto key = [&](const char *name) { return toggleRemoteKey(dir / "data/735" / name); };
    EXPECT_EQ(key("R1B1.blc"), key("R1B12.blc"));
    EXPECT_NE(key("R1B1.blc"), key("R2B1.blc"));
    EXPECT_NE(key("R1B1.blc"), toggleRemoteKey(dir / "data/736/R1B1.blc"));
    EXPECT_NE(key("power.blc"), key("volume.blc"));

    const auto folder = dir / "run/brelo/toggle";
    std::filesystem::create_directories(dir / "run");
    EXPECT_FALSE(lastSentToggle(folder, key("R1B1.blc")));
    std::string error;
    ASSERT_TRUE(rememberSentToggle(folder, key("R1B1.blc"), true, &error)) << error;
    ASSERT_TRUE(rememberSentToggle(folder, key("R2B1.blc"), false, &error)) << error;
    EXPECT_EQ(lastSentToggle(folder, key("R1B5.blc")), true);
    EXPECT_EQ(lastSentToggle(folder, key("R2B1.blc")), false);
}

TEST(ToggleRemotes, RefusesAStateFolderSomebodyElseCouldHavePlanted)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
    std::filesystem::create_directories(dir / "open");
    std::filesystem::permissions(dir / "open", std::filesystem::perms::all);
    std::string error;
    for (const char *parent : {"link", "open"}) {
        error.clear();
        EXPECT_FALSE(rememberSentToggle(dir / parent / "toggle", "remote", true, &error)) << parent;
        EXPECT_NE(error.find("not a private folder"), std::string::npos) << error;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST(ToggleRemotes, MakesAStateFolderOthersCouldReadPrivate)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "run/toggle");
    using std::filesystem::perms;
    for (const char *folder : {"run", "run/toggle"})
        std::filesystem::permissions(dir / folder, perms::owner_all | perms::group_read | perms::group_exec
                                                       | perms::others_read | perms::others_exec);
    std::string error;
    ASSERT_TRUE(rememberSentToggle(dir / "run/toggle", "remote", true, &error)) << error;
    for (const char *folder : {"run", "run/toggle"})
        EXPECT_EQ(std::filesystem::status(dir / folder).permissions(), perms::owner_all) << folder;
}

// Environment settings for one test, restored afterwards.
class Environment
{
public:
    Environment(const char *name, const std::string &value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Environment()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(TogglePresses, AlternateFromTheRecordingsOwnAndStopWhenTurnedOff)
{
    test::TempDir dir;
    Environment runtime("XDG_RUNTIME_DIR", dir.path().string());
    const auto mark = toggleMarkFor(Protocol::Rc5);
    const std::vector<std::uint8_t> recorded = recording(Protocol::Rc5, true, 2);
    const auto path = dir / "R1B1.blc";
    std::vector<bool> sent;
    for (int press = 0; press < 3; ++press) {
        std::vector<std::uint8_t> bytes = recorded;
        const TogglePress p = prepareTogglePress(bytes, kPeriodUs, mark, press == 1 ? dir / "R1B2.blc" : path);
        ASSERT_TRUE(p.applies);
        EXPECT_EQ(recordedToggle(bytes, kPeriodUs, *mark), p.toggle);
        sent.push_back(p.toggle);
        std::string error;
        ASSERT_TRUE(finishTogglePress(p, &error)) << error;
    }
    EXPECT_EQ(sent, (std::vector<bool>{true, false, true}));

    std::vector<std::uint8_t> unmarked = recorded;
    EXPECT_FALSE(prepareTogglePress(unmarked, kPeriodUs, std::nullopt, path).applies);
    EXPECT_EQ(unmarked, recorded);
    Environment off("BRELO_TOGGLE", "off");
    std::vector<std::uint8_t> bytes = recorded;
    EXPECT_FALSE(prepareTogglePress(bytes, kPeriodUs, mark, path).applies);
    EXPECT_EQ(bytes, recorded);
}

} // namespace
