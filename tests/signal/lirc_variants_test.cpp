// Decoding held against LIRC on timings as real receivers deliver them. Every button of LIRC's
// remote database (Debian's lirc-compat-remotes) and of the fixture remotes (kinds that
// package has few of, written from remotes of LIRC's wider database) is sent as LIRC's
// irsimsend sends it, then bent: random jitter, a receiver's mark/space skew, glitches, a fast
// clock. Brelo reads each bent press through the analysis a recording goes through; LIRC's
// irsimreceive reads the same press with the remote's own lircd.conf. Per family and variant
// both counts are printed side by side. Brelo may give up on a press, but it must never name a
// code other than the one the clean press reads as.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "brelo/signal/analysis.h"
#include "brelo/signal/lirc_remote.h"
#include "brelo/signal/protocols.h"
#include "test_support.h"

using namespace brelo::signal;
using test::TempDir;

namespace {

using Durations = std::vector<std::uint32_t>;
using Bend = Durations (*)(const Durations &, std::mt19937 &);

std::uint32_t atLeastOne(double us)
{
    return static_cast<std::uint32_t>(std::max(1L, std::lround(us)));
}

Durations clean(const Durations &us, std::mt19937 &)
{
    return us;
}

// Every duration off by up to 15 % either way.
Durations jitter(const Durations &us, std::mt19937 &random)
{
    std::uniform_real_distribution<double> factor(0.85, 1.15);
    Durations out;
    for (const std::uint32_t d : us)
        out.push_back(atLeastOne(d * factor(random)));
    return out;
}

// A receiver that turns on late and off late (marks longer), or the other way round.
Durations skew(const Durations &us, int markUs)
{
    Durations out;
    for (std::size_t i = 0; i < us.size(); ++i)
        out.push_back(atLeastOne(static_cast<double>(us[i]) + (i % 2 == 0 ? markUs : -markUs)));
    return out;
}

Durations longMarks(const Durations &us, std::mt19937 &)
{
    return skew(us, 60);
}

Durations shortMarks(const Durations &us, std::mt19937 &)
{
    return skew(us, -60);
}

Durations fastClock(const Durations &us, std::mt19937 &)
{
    Durations out;
    for (const std::uint32_t d : us)
        out.push_back(atLeastOne(d / 1.1));
    return out;
}

// Light flicker: short flashes of 10 to 60 us inside spaces, and in one of four presses a
// mark that drops out for as long, each at least 100 us from an edge.
Durations glitches(const Durations &us, std::mt19937 &random)
{
    std::uniform_int_distribution<std::uint32_t> length(10, 60);
    Durations out = us;
    const std::size_t spaces = us.size() / 2;
    if (spaces == 0)
        return out;
    std::uniform_int_distribution<std::size_t> which(0, us.size() - 1);
    for (int n = 0; n < 2; ++n) {
        const std::size_t i = which(random) | 1U; // a space
        if (i >= out.size() || out[i] < 300)
            continue;
        const std::uint32_t flash = length(random);
        const std::uint32_t before = std::uniform_int_distribution<std::uint32_t>(100, out[i] - 150)(random);
        const std::uint32_t after = out[i] - before - flash;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), {before, flash, after});
    }
    if (random() % 4 == 0) {
        const std::size_t i = which(random) & ~std::size_t{1}; // a mark
        if (i < out.size() && out[i] >= 300) {
            const std::uint32_t dropout = length(random);
            const std::uint32_t before = std::uniform_int_distribution<std::uint32_t>(100, out[i] - 150)(random);
            const std::uint32_t after = out[i] - before - dropout;
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), {before, dropout, after});
        }
    }
    return out;
}

struct Variant
{
    const char *name;
    Bend bend;
};
constexpr Variant kVariants[] = {
    {"clean", clean},          {"jitter 15%", jitter}, {"marks +60us", longMarks}, {"marks -60us", shortMarks},
    {"clock +10%", fastClock}, {"glitches", glitches},
};

// What Brelo reads from a press: the first frame after the analysis a recording goes through
// (glitches dropped, frames parted), sampled every microsecond.
DecodeResult breloReads(const Durations &us, std::uint32_t gapUs)
{
    std::vector<Run> runs{Run{false, 100000}};
    for (std::size_t i = 0; i < us.size(); ++i)
        runs.push_back(Run{i % 2 == 0, us[i]});
    runs.push_back(Run{false, std::max<std::uint32_t>(gapUs, 100000)});
    const Analysis a = analyzeRuns(runs, 1.0);
    if (a.frames.empty())
        return {};
    return decodeFrame(samplesToMicroseconds(a.frameDurations(a.frames[0]), 1.0));
}

// A press as mode2 text after a silence long enough that LIRC takes it as a new press.
std::string mode2(const Durations &us)
{
    std::string out = "space 500000\n";
    for (std::size_t i = 0; i < us.size(); ++i)
        out += (i % 2 == 0 ? "pulse " : "space ") + std::to_string(us[i]) + "\n";
    return out;
}

// The button names irsimreceive reports, in order: "<code> <repeat> <button> <remote>".
std::vector<std::string> lircReads(const std::string &config, const std::string &presses)
{
    TempDir dir;
    test::writeFile(dir / "remote.conf", config);
    test::writeFile(dir / "presses.mode2", presses + "space 500000\npulse 100\nspace 500000\n");
    const auto run = test::runProcess({"irsimreceive", "remote.conf", "presses.mode2"}, dir.path());
    std::vector<std::string> names;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string code, repeat, button, remote;
        if (words >> code >> repeat >> button >> remote && repeat == "00")
            names.push_back(button);
    }
    return names;
}

// Which presses LIRC recognised as their own button: the longest run of its reports that
// matches the presses in order.
std::vector<bool> recognised(const std::vector<std::string> &sent, const std::vector<std::string> &got)
{
    std::vector<std::vector<std::size_t>> lcs(sent.size() + 1, std::vector<std::size_t>(got.size() + 1, 0));
    for (std::size_t i = sent.size(); i-- > 0;) {
        for (std::size_t j = got.size(); j-- > 0;)
            lcs[i][j] = sent[i] == got[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
    std::vector<bool> out(sent.size(), false);
    for (std::size_t i = 0, j = 0; i < sent.size() && j < got.size();) {
        if (sent[i] == got[j]) {
            out[i++] = true;
            ++j;
        } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

// A generic reading's family tells the unknown protocols apart by how they carry their bits.
std::string familyOf(const DecodeResult &r)
{
    return protocolName(r.protocol == Protocol::Sirc15 ? Protocol::Sirc12 : r.protocol);
}

bool isGeneric(Protocol p)
{
    return p == Protocol::PulseDistance || p == Protocol::PulseWidth || p == Protocol::MultiLevel;
}

struct Tally
{
    std::size_t buttons = 0, right = 0, generic = 0, raw = 0, wrong = 0, lirc = 0;
};

struct Outcome
{
    std::map<std::string, std::array<Tally, std::size(kVariants)>> families;
    std::vector<std::string> wrongs;                        // the first few, to show
    std::map<std::string, std::vector<std::string>> missed; // family and variant -> the first few
};

// Sends every button of one remote section in every variant, and tallies both readings.
void measureRemote(const std::string &section, const std::string &source, unsigned seed, Outcome *outcome)
{
    std::string error;
    const auto parsed = readLircRemotes(section, &error);
    ASSERT_TRUE(parsed) << source << ": " << error;
    const LircRemote &remote = parsed->front();
    if (remote.buttons.empty() || !remote.unsupported.empty())
        return;
    struct Press
    {
        std::string name;
        Durations us;
        std::uint32_t gapUs;
        DecodeResult code;
    };
    std::vector<Press> presses;
    for (const LircButton &button : remote.buttons) {
        std::string why;
        const auto press = encodeLircPress(remote, button, 0, false, &why);
        if (!press)
            continue;
        const DecodeResult code = breloReads(press->durationsUs, press->gapUs);
        if (code.isDecoded())
            presses.push_back({button.name, press->durationsUs, press->gapUs, code});
    }
    if (presses.empty())
        return;
    std::vector<std::string> names;
    for (const Press &p : presses)
        names.push_back(p.name);
    for (std::size_t v = 0; v < std::size(kVariants); ++v) {
        std::mt19937 random(seed);
        std::string text;
        for (const Press &p : presses) {
            const Durations bent = kVariants[v].bend(p.us, random);
            text += mode2(bent);
            const DecodeResult got = breloReads(bent, p.gapUs);
            Tally &t = outcome->families[familyOf(p.code)][v];
            ++t.buttons;
            if (got.sameCode(p.code)) {
                ++t.right;
            } else if (!got.isDecoded() || (isGeneric(got.protocol) && !isGeneric(p.code.protocol))) {
                // Given up, or the protocol went unrecognised and only its bits were read.
                ++(got.isDecoded() ? t.generic : t.raw);
                auto &missed = outcome->missed[familyOf(p.code) + ", " + kVariants[v].name];
                if (missed.size() < 3)
                    missed.push_back(source + " " + remote.name + " " + p.name + " as " + familyOf(got));
            } else {
                ++t.wrong;
                if (outcome->wrongs.size() < 20)
                    outcome->wrongs.push_back(std::string(kVariants[v].name) + ": " + source + " " + remote.name + " "
                                              + p.name + " " + familyOf(p.code) + " read as " + familyOf(got));
            }
        }
        const auto lirc = recognised(names, lircReads(section, text));
        for (std::size_t i = 0; i < presses.size(); ++i)
            outcome->families[familyOf(presses[i].code)][v].lirc += lirc[i];
    }
}

TEST(LircVariants, BreloReadsBentPressesAtLeastAsWellAsLirc)
{
    if (test::findOnPath("irsimreceive").empty()) {
        ADD_FAILURE() << "irsimreceive not found: install the Debian package lirc";
        return;
    }
    auto files = findLircConfigFiles(kLircRemoteDatabaseDir);
    ASSERT_FALSE(files.empty()) << "no remotes under " << kLircRemoteDatabaseDir
                                << ": install the Debian package lirc-compat-remotes";
    const auto fixtures
        = {"variants.lircd.conf",  "sony_variants.lircd.conf",        "xmp_boxes.lircd.conf",  "rc5_boxes.lircd.conf",
           "streamzap.lircd.conf", "pulse_distance_wider.lircd.conf", "rc5_players.lircd.conf"};
    for (const char *fixture : fixtures)
        files.push_back(test::dataPath(fixture));
    constexpr unsigned kSeed = 20261217;
    std::cout << "seed " << kSeed << "\n";
    Outcome outcome;
    // The sanitizer build runs every fourth remote file; the fixture files always.
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t kEvery = 4;
#else
    constexpr std::size_t kEvery = 1;
#endif
    for (std::size_t f = 0; f < files.size(); ++f) {
        const auto &file = files[f];
        if (f % kEvery != 0 && f + fixtures.size() < files.size())
            continue;
        for (const std::string &section : test::remoteSections(test::readFile(file)))
            measureRemote(section, file.filename().string(), kSeed, &outcome);
    }
    std::cout << std::left << std::setw(16) << "family" << std::setw(13) << "variant" << std::right << std::setw(8)
              << "buttons" << std::setw(7) << "Brelo" << std::setw(7) << "LIRC" << std::setw(9) << "generic"
              << std::setw(5) << "raw" << std::setw(7) << "wrong\n";
    for (const auto &[family, tallies] : outcome.families) {
        for (std::size_t v = 0; v < std::size(kVariants); ++v) {
            const Tally &t = tallies[v];
            std::cout << std::left << std::setw(16) << family << std::setw(13) << kVariants[v].name << std::right
                      << std::setw(8) << t.buttons << std::setw(7) << t.right << std::setw(7) << t.lirc << std::setw(9)
                      << t.generic << std::setw(5) << t.raw << std::setw(6) << t.wrong << "\n";
        }
    }
    for (const auto &[what, examples] : outcome.missed) {
        for (const std::string &e : examples)
            std::cout << "not read (" << what << "): " << e << "\n";
    }
    for (const std::string &w : outcome.wrongs)
        ADD_FAILURE() << "wrong code: " << w;
    for (const auto &[family, tallies] : outcome.families) {
        for (std::size_t v = 0; v < std::size(kVariants); ++v)
            EXPECT_GE(tallies[v].right, tallies[v].lirc) << family << ", " << kVariants[v].name;
    }
}

} // namespace
