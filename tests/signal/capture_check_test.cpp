#include <gtest/gtest.h>

#include <random>

#include "brelo/signal/capture_check.h"
#include "brelo/signal/signal_report.h"
#include "test_support.h"

using namespace brelo::signal;

namespace {

constexpr double kPeriodUs = 10.0;

// Frames (durations in us, mark first and last) as a receiver records them, 40 ms apart,
// with silence before and after.
std::vector<std::uint8_t> captured(const std::vector<std::vector<std::uint32_t>> &frames)
{
    std::vector<std::uint32_t> us{0, 5000};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (f > 0)
            us.push_back(40000);
        us.insert(us.end(), frames[f].begin(), frames[f].end());
    }
    us.push_back(5000);
    return test::pack(test::receive(us, kPeriodUs));
}

std::vector<std::uint32_t> nec(std::uint32_t command)
{
    return encodeFrame(Protocol::Nec, 0x04, command);
}

std::vector<std::uint32_t> firstRuns(std::vector<std::uint32_t> frame, std::size_t count)
{
    frame.resize(count);
    return frame;
}

std::vector<std::uint32_t> lastRuns(const std::vector<std::uint32_t> &frame, std::size_t count)
{
    return {frame.end() - static_cast<std::ptrdiff_t>(count), frame.end()};
}

// A frame whose 9 ms leader mark the capture caught 4 ms in: 5 ms of it are left.
std::vector<std::uint32_t> caughtInsideLeader(std::vector<std::uint32_t> frame)
{
    frame.front() = 5000;
    return frame;
}

// A clean NEC press, with one run in twenty broken by a spike or dropout of 30 us.
std::vector<std::uint8_t> withGlitches(std::vector<std::uint8_t> bytes)
{
    std::vector<Run> runs = toRuns(SampleView(bytes));
    std::vector<Run> out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i % 20 == 10 && runs[i].samples > 10) {
            const std::uint32_t half = runs[i].samples / 2;
            out.push_back({runs[i].ir, half});
            out.push_back({!runs[i].ir, 3});
            out.push_back({runs[i].ir, runs[i].samples - half - 3});
        } else {
            out.push_back(runs[i]);
        }
    }
    return packRuns(out);
}

std::vector<std::uint32_t> flicker()
{
    std::vector<std::uint32_t> us;
    for (int i = 0; i < 30; ++i) {
        us.push_back(1500);
        us.push_back(8500);
    }
    us.push_back(1500);
    return us;
}

std::vector<std::uint32_t> irregular()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> length(150, 3000);
    std::vector<std::uint32_t> us;
    for (int i = 0; i < 15; ++i)
        us.push_back(length(random));
    return us;
}

struct VerdictCase
{
    const char *name;
    std::vector<std::uint8_t> bytes;
    CaptureProblem problem;
    const char *learned; // a part of what the verdict says was learned
    const char *cause;   // a part of the cause; "" when clean
};

void PrintTo(const VerdictCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<VerdictCase> verdictCases()
{
    const auto rc5 = encodeFrame(Protocol::Rc5, 0x05, 0x10, true);
    const auto rc5Again = encodeFrame(Protocol::Rc5, 0x05, 0x10, false);
    const auto repeat = encodeFrame(Protocol::NecRepeat, 0, 0);
    std::vector<std::uint8_t> full = captured({flicker(), irregular(), irregular()});
    full.resize(kMaxSignalBytes, 0xFF);
    return {
        {"clean_nec_press", captured({nec(0x08), repeat, repeat}), CaptureProblem::None,
         "NEC, address 0x04, command 0x08; 3 frames, 2 repeats", ""},
        {"nec_with_glitches", withGlitches(captured({nec(0x08), repeat, repeat})), CaptureProblem::Noise,
         "NEC, address 0x04", "spikes or dropouts"},
        {"cut_at_the_end", captured({nec(0x08), nec(0x08), firstRuns(nec(0x08), 31)}), CaptureProblem::Partial, "NEC",
         "cut at the end"},
        {"starts_mid_frame", captured({lastRuns(nec(0x08), 25), nec(0x08), repeat}), CaptureProblem::Partial, "NEC",
         "starts inside a frame"},
        // The rest of a frame reads as an unknown code; the NEC frame after it carries the
        // code, and the repeat frame repeats that one.
        {"starts_mid_frame_counts_the_repeats", captured({lastRuns(nec(0x08), 25), nec(0x08), repeat, repeat}),
         CaptureProblem::Partial, "NEC, address 0x04, command 0x08; 4 frames, 2 repeats", "starts inside a frame"},
        // A press caught after its start: the rest of its first frame, then NEC's repeat
        // frames; and one caught inside its 9 ms leader. Neither is cut at the end.
        {"nec_press_caught_after_its_start", captured({lastRuns(nec(0x08), 41), repeat, repeat}),
         CaptureProblem::Partial, "pulse distance", "starts inside a frame"},
        {"nec_press_caught_inside_its_leader", captured({caughtInsideLeader(nec(0x08)), repeat, repeat, repeat}),
         CaptureProblem::Partial, "header 5", "starts inside a frame"},
        {"two_codes", captured({nec(0x08), nec(0x09)}), CaptureProblem::Mixed, "command 0x08", "disagree"},
        {"rc5_press", captured({rc5, rc5, rc5}), CaptureProblem::None, "RC5, address 0x05, command 0x10, toggle 1", ""},
        {"rc5_pressed_twice", captured({rc5, rc5Again}), CaptureProblem::Mixed, "RC5", "two presses"},
        {"lamp_flicker", captured({flicker()}), CaptureProblem::Noise, "raw: 31 marks", "lamp"},
        {"unrecognisable", captured({irregular()}), CaptureProblem::Unrecognised, "raw", "neither"},
        {"long_code_fills_the_buffer", full, CaptureProblem::Partial, "raw", "end of the recording buffer"},
        {"no_ir", std::vector<std::uint8_t>(100, 0), CaptureProblem::Unrecognised, "no IR", "no IR"},
    };
}

class CaptureVerdicts : public testing::TestWithParam<VerdictCase>
{};

TEST_P(CaptureVerdicts, NameTheProblemAndWhatWasLearned)
{
    const VerdictCase &c = GetParam();
    const CaptureVerdict v
        = checkCapture(inspect(LoadedSignal{c.bytes, SamplePeriod{kPeriodUs, PeriodSource::Measured}, "", {}, {}}));
    EXPECT_EQ(problemName(v.problem), problemName(c.problem)) << v.cause;
    EXPECT_NE(v.learned.find(c.learned), std::string::npos) << v.learned;
    EXPECT_NE(v.cause.find(c.cause), std::string::npos) << v.cause;
    EXPECT_EQ(v.remedy.empty(), v.isClean()) << v.remedy;
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureVerdicts, testing::ValuesIn(verdictCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CaptureVerdicts, CarrierOfTheTimingFileIsNamed)
{
    LoadedSignal signal{captured({nec(0x08)}), SamplePeriod{kPeriodUs, PeriodSource::Measured}, "", 38000.0, {}};
    EXPECT_NE(checkCapture(inspect(signal)).learned.find("carrier 38.0 kHz"), std::string::npos);
}

} // namespace
