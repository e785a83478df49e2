// Every remote of LIRC's installed remote database (Debian's lirc-compat-remotes) that the
// encoder accepts must come out as LIRC's own irsimsend sends it: each button, its repeat
// frames and the gaps between them, after the round trip through a signal file. The covered
// share is printed and may not fall below the floor.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>

#include "brelo/signal/analysis.h"
#include "brelo/signal/lirc_remote.h"
#include "brelo/signal/synthesis.h"
#include "test_support.h"

using namespace brelo::signal;
using test::TempDir;

namespace {

// What the database held when this test was written; raise them when coverage grows.
constexpr std::size_t kMinCoveredRemotes = 45;
constexpr std::size_t kMinCoveredButtons = 1493;
constexpr double kSamplePeriodUs = 2.0;

// simsend.out: "pulse N" and "space N" lines, the first a pulse.
std::vector<std::uint32_t> readSimsend(const std::string &text)
{
    std::vector<std::uint32_t> out;
    std::istringstream in(text);
    std::string kind;
    std::uint32_t us = 0;
    while (in >> kind >> us) {
        const bool pulse = kind == "pulse";
        if (out.empty() && !pulse)
            continue;
        if (!out.empty() && (out.size() % 2 == 1) == pulse)
            out.back() += us;
        else
            out.push_back(us);
    }
    return out;
}

// The press as a signal file sampled every kSamplePeriodUs and read back: the marks, spaces
// and final gap the player would send, in microseconds.
std::vector<std::uint32_t> throughSignalFile(const LircPress &press)
{
    std::string error;
    const auto signal = synthesizeSignal(press.durationsUs, press.gapUs, kSamplePeriodUs, Modulation{}, &error);
    if (!signal)
        return {};
    const Analysis a = analyze(SampleView(signal->bytes), kSamplePeriodUs);
    auto us = samplesToMicroseconds(a.durations, kSamplePeriodUs);
    us.push_back(static_cast<std::uint32_t>(std::lround(a.trailingSilenceSamples * kSamplePeriodUs)));
    return us;
}

bool sameWithin(const std::vector<std::uint32_t> &ours, const std::vector<std::uint32_t> &lirc, std::size_t at,
                double toleranceUs, bool lastIsGap)
{
    if (at + ours.size() > lirc.size())
        return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // The final gap is cut at the end of a full signal file, and the last byte's
        // padding may lengthen it by up to a byte of samples.
        if (lastIsGap && i + 1 == ours.size() && ours[i] <= lirc[at + i] + 8 * toleranceUs)
            continue;
        if (std::fabs(static_cast<double>(ours[i]) - lirc[at + i]) > toleranceUs)
            return false;
    }
    return true;
}

struct Coverage
{
    std::size_t remotes = 0, coveredRemotes = 0, buttons = 0, coveredButtons = 0;
    std::map<std::string, std::size_t> unsupported; // reason -> remotes
};

// Sends every button of every remote in files with irsimsend and with the encoder, and counts
// the buttons and remotes that come out alike.
Coverage compareWithIrsimsend(const std::vector<std::filesystem::path> &files)
{
    Coverage c;
    auto &[remotes, coveredRemotes, buttons, coveredButtons, unsupported] = c;
    std::size_t shownMismatches = 0;
    for (const auto &file : files) {
        for (const std::string &section : test::remoteSections(test::readFile(file))) {
            std::string error;
            const auto parsed = readLircRemotes(section, &error);
            if (!parsed) {
                ADD_FAILURE() << file << ": " << error;
                return c;
            }
            const LircRemote &remote = parsed->front();
            if (remote.buttons.empty())
                continue; // a protocol template without buttons
            ++remotes;
            buttons += remote.buttons.size();
            if (!remote.unsupported.empty()) {
                ++unsupported[remote.unsupported];
                continue;
            }
            // At least one repeat, so that repeat frames and their gaps are compared too.
            const int repeats = std::max(1, remote.minRepeat);
            TempDir dir;
            test::writeFile(dir / "remote.conf", section);
            const auto sent = test::runProcess(
                {"irsimsend", "-c", std::to_string(repeats + 1), (dir / "remote.conf").string()}, dir.path());
            if (sent.exitCode != 0) {
                ADD_FAILURE() << file << ": " << sent.err;
                return c;
            }
            const auto lirc = readSimsend(test::readFile(dir / "simsend.out"));

            std::size_t at = 0, matched = 0;
            // irsimsend flips the toggle on each press, as a remote does.
            bool toggled = false;
            for (const LircButton &button : remote.buttons) {
                std::string why;
                const auto press = encodeLircPress(remote, button, repeats, toggled, &why);
                toggled = !toggled;
                if (!press) {
                    ADD_FAILURE() << file << " " << remote.name << " " << button.name << ": " << why;
                    return c;
                }
                auto nominal = press->durationsUs;
                nominal.push_back(press->gapUs);
                const auto sampled = throughSignalFile(*press);
                const bool exact = sameWithin(nominal, lirc, at, 0, false);
                const bool sampledOk = sameWithin(sampled, lirc, at, kSamplePeriodUs, true);
                if (exact && sampledOk) {
                    ++matched;
                    at += nominal.size();
                    continue;
                }
                if (shownMismatches++ < 10)
                    std::cout << "differs from irsimsend: " << file.string() << " " << remote.name << " " << button.name
                              << (exact ? " (after sampling)" : "") << "\n";
                // Find the next button's start to carry on.
                const auto next = &button + 1 == remote.buttons.data() + remote.buttons.size()
                                      ? std::nullopt
                                      : encodeLircPress(remote, *(&button + 1), repeats, toggled, &why);
                if (!next)
                    break;
                std::size_t p = at + 1;
                while (p < lirc.size() && !sameWithin(next->durationsUs, lirc, p, 0, false))
                    p += 2;
                at = p;
            }
            // Frames irsimsend sent beyond the buttons (a code sequence, say) count against the remote.
            const bool allSent = at == lirc.size();
            if (!allSent)
                std::cout << "irsimsend sent more than the buttons: " << file.string() << " " << remote.name << "\n";
            coveredButtons += matched;
            if (matched == remote.buttons.size() && allSent)
                ++coveredRemotes;
        }
    }
    return c;
}

TEST(LircDatabase, EncodesEveryButtonAsIrsimsendSendsIt)
{
    if (test::findOnPath("irsimsend").empty()) {
        ADD_FAILURE() << "irsimsend not found: install the Debian package lirc";
        return;
    }
    const auto files = findLircConfigFiles(kLircRemoteDatabaseDir);
    ASSERT_FALSE(files.empty()) << "no remotes under " << kLircRemoteDatabaseDir
                                << ": install the Debian package lirc-compat-remotes";
    const auto [remotes, coveredRemotes, buttons, coveredButtons, unsupported] = compareWithIrsimsend(files);
    for (const auto &[reason, count] : unsupported)
        std::cout << "not supported: " << count << " remotes: " << reason << "\n";
    std::cout << "LIRC database: " << coveredRemotes << " of " << remotes << " remotes ("
              << std::lround(100.0 * coveredRemotes / std::max<std::size_t>(1, remotes)) << " %), " << coveredButtons
              << " of " << buttons << " buttons ("
              << std::lround(100.0 * coveredButtons / std::max<std::size_t>(1, buttons))
              << " %) sent as irsimsend sends them\n";
    EXPECT_GE(coveredRemotes, kMinCoveredRemotes);
    EXPECT_GE(coveredButtons, kMinCoveredButtons);
}

// The fixture remotes cover what the database lacks: Sony 20-bit, RC6, XMP, pulse width, a
// constant length whose header is not repeated, a foot.
TEST(LircDatabase, EncodesEveryFixtureButtonAsIrsimsendSendsIt)
{
    if (test::findOnPath("irsimsend").empty()) {
        ADD_FAILURE() << "irsimsend not found: install the Debian package lirc";
        return;
    }
    const auto c = compareWithIrsimsend({test::dataPath("variants.lircd.conf")});
    EXPECT_TRUE(c.unsupported.empty());
    EXPECT_EQ(c.coveredRemotes, c.remotes);
    EXPECT_EQ(c.coveredButtons, c.buttons);
}

} // namespace
