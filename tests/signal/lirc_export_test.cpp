// lircd.conf files written here, read by LIRC's irsimreceive: codes that differ by small
// steps stay apart, and a held key's frames are each recognised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "brelo/signal/analysis.h"
#include "brelo/signal/exchange.h"
#include "brelo/signal/lirc_remote.h"
#include "test_support.h"

using namespace brelo::signal;
using test::TempDir;

namespace {

// Exported buttons LIRC must recognise, in percent of those sampled.
constexpr std::size_t kRecognisedPercentFloor = 99;

// What irsimreceive recognises in a mode2 file: "<code> <repeat> <button> <remote>" lines.
std::string receive(const std::string &config, const std::string &mode2)
{
    TempDir dir;
    test::writeFile(dir / "remote.lircd.conf", config);
    test::writeFile(dir / "pressed.mode2", mode2);
    const auto run = test::runProcess({"irsimreceive", "remote.lircd.conf", "pressed.mode2"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

std::vector<std::string> newPresses(const std::string &received);

std::size_t count(const std::string &text, const std::string &word)
{
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

TEST(LircExport, ButtonsThatDifferBySmallStepsStayApart)
{
    if (test::findOnPath("irsimreceive").empty()) {
        ADD_FAILURE() << "irsimreceive not found: install the Debian package lirc";
        return;
    }
    // Twelve XMP buttons: one nibble differs, by one 137 us step from one button to the next.
    std::string error;
    const auto xmp = readLircRemotes("begin remote\n name x\n bits 32\n flags XMP\n zero 210 760\n one 0 137\n"
                                     " ptrail 210\n gap 80000\nend remote\n",
                                     &error);
    ASSERT_TRUE(xmp) << error;
    ExchangeRemote remote{"xmp", {}};
    for (std::uint64_t n = 0; n < 12; ++n) {
        std::string why;
        const auto press = encodeLircPress(xmp->front(), LircButton{"K", {0x1F4A0B30 | (n << 12)}, {}}, 0, false, &why);
        ASSERT_TRUE(press) << why;
        ExchangeSignal s;
        s.name = "B" + std::to_string(n);
        s.durationsUs = press->durationsUs;
        s.gapUs = press->gapUs;
        remote.signals.push_back(s);
    }
    // Every button pressed once, one after another, in one run of irsimreceive.
    std::string presses;
    for (const ExchangeSignal &s : remote.signals)
        presses += writeMode2(s, "");
    const std::string got = receive(writeLirc({remote}, ""), presses);
    std::string expected;
    for (const ExchangeSignal &s : remote.signals)
        expected += " 00 " + s.name + " xmp\n";
    std::string seen;
    for (std::size_t at = 0; (at = got.find(" 00 ", at)) != std::string::npos; ++at)
        seen += got.substr(at, got.find('\n', at) + 1 - at);
    EXPECT_EQ(seen, expected) << got;
}

// XMP boxes of LIRC's database (fixture): every button pressed once, exported and read back
// by irsimreceive, is named as itself and never as another button of the box. Their codes lie
// one or two 137 us steps apart in a few nibbles, on spaces up to 2.8 ms long, and a button
// of one code sits beside buttons that send a second code after the first.
TEST(LircExport, XmpBoxButtonsAreEachReadBackAsThemselves)
{
    if (test::findOnPath("irsimreceive").empty()) {
        ADD_FAILURE() << "irsimreceive not found: install the Debian package lirc";
        return;
    }
    std::string error;
    const auto remotes = readLircRemotes(test::readFile(test::dataPath("xmp_boxes.lircd.conf")), &error);
    ASSERT_TRUE(remotes) << error;
    for (const LircRemote &box : *remotes) {
        ExchangeRemote remote{box.name, {}};
        std::string presses;
        for (const LircButton &button : box.buttons) {
            std::string why;
            const auto press = encodeLircPress(box, button, 0, false, &why);
            ASSERT_TRUE(press) << why;
            ExchangeSignal s;
            s.name = button.name;
            s.durationsUs = press->durationsUs;
            for (std::size_t i = 1; i < s.durationsUs.size(); i += 2) {
                if (s.durationsUs[i] >= kFrameGapMinUs)
                    s.gapUs = std::max(s.gapUs, s.durationsUs[i]);
            }
            remote.signals.push_back(s);
            s.gapUs = 1000000;
            presses += writeMode2(s, "");
        }
        const std::string got = receive(writeLirc({remote}, ""), presses);
        std::string expected;
        for (const ExchangeSignal &s : remote.signals)
            expected += " 00 " + s.name + " " + box.name + "\n";
        std::string seen;
        for (std::size_t at = 0; (at = got.find(" 00 ", at)) != std::string::npos; ++at)
            seen += got.substr(at, got.find('\n', at) + 1 - at);
        EXPECT_EQ(seen, expected) << box.name << "\n" << got;
    }
}

// An XMP code is two halves 13 ms apart, and a held box key sends the code again some 80 ms
// later. Recorded once without repeats and exported, each button held is one press and its
// repeats to LIRC: the silence between a code's halves is not the spacing of a held key.
TEST(LircExport, XmpBoxKeysRecordedOnceAndHeldAreOnePressAndItsRepeats)
{
    if (test::findOnPath("irsimreceive").empty()) {
        ADD_FAILURE() << "irsimreceive not found: install the Debian package lirc";
        return;
    }
    constexpr int kHeldRepeats = 4;
    std::string error;
    const auto remotes = readLircRemotes(test::readFile(test::dataPath("xmp_boxes.lircd.conf")), &error);
    ASSERT_TRUE(remotes) << error;
    for (const LircRemote &box : *remotes) {
        ExchangeRemote remote{box.name, {}};
        std::string held;
        for (const LircButton &button : box.buttons) {
            std::string why;
            const auto once = encodeLircPress(box, button, 0, false, &why);
            const auto repeated = encodeLircPress(box, button, kHeldRepeats, false, &why);
            ASSERT_TRUE(once && repeated) << why;
            ExchangeSignal s;
            s.name = button.name;
            s.durationsUs = once->durationsUs;
            for (std::size_t i = 1; i < s.durationsUs.size(); i += 2) {
                if (s.durationsUs[i] >= kFrameGapMinUs)
                    s.gapUs = std::max(s.gapUs, s.durationsUs[i]);
            }
            remote.signals.push_back(s);
            s.durationsUs = repeated->durationsUs;
            s.gapUs = 1000000;
            held += writeMode2(s, "");
        }
        const std::string got = receive(writeLirc({remote}, ""), held);
        EXPECT_EQ(newPresses(got).size(), box.buttons.size()) << box.name << "\n" << got;
        for (const LircButton &button : box.buttons)
            EXPECT_EQ(count(got, " " + button.name + " " + box.name + "\n"), 1U + kHeldRepeats)
                << box.name << " " << button.name << "\n"
                << got;
    }
}

TEST(LircExport, HeldKeyFramesFortyMillisecondsApartAreEachRecognised)
{
    if (test::findOnPath("irsimreceive").empty()) {
        ADD_FAILURE() << "irsimreceive not found: install the Debian package lirc";
        return;
    }
    // A recorded press: one frame, 40 ms of silence after it.
    ExchangeSignal frame;
    frame.name = "Play";
    frame.durationsUs = {3000, 1000, 500, 1500, 500, 500, 500, 1500, 500, 500, 500, 1500, 500, 500, 500};
    frame.gapUs = 40000;
    const std::string config = writeLirc({ExchangeRemote{"held", {frame}}}, "");
    // The key held: the frame three times, 40 ms apart.
    ExchangeSignal held = frame;
    for (int i = 0; i < 2; ++i) {
        held.durationsUs.push_back(40000);
        held.durationsUs.insert(held.durationsUs.end(), frame.durationsUs.begin(), frame.durationsUs.end());
    }
    // One press, then the frames that follow within its spacing as repeats: a program that
    // acts on presses must not see three.
    const std::string got = receive(config, writeMode2(held, ""));
    EXPECT_EQ(count(got, " 00 Play held"), 1U) << got;
    EXPECT_EQ(count(got, " Play held"), 3U) << got;
}

TEST(LircExport, HeldKeyRecordedWithRepeatFramesCloseTogetherIsRecognised)
{
    if (test::findOnPath("irsimreceive").empty()) {
        ADD_FAILURE() << "irsimreceive not found: install the Debian package lirc";
        return;
    }
    // A press recorded with two repeat frames, 8.4 ms apart: shorter than a frame gap, so
    // LIRC must still find the end of the code there when the key is held longer.
    const std::vector<std::uint32_t> code = {4500, 4500, 562, 1682, 562, 562, 562, 1682, 562, 562, 562};
    const std::vector<std::uint32_t> repeat = {2500, 2500, 562};
    ExchangeSignal recorded;
    recorded.name = "Play";
    recorded.durationsUs = code;
    for (const std::uint32_t spacing : {12937, 8437}) {
        recorded.durationsUs.push_back(spacing);
        recorded.durationsUs.insert(recorded.durationsUs.end(), repeat.begin(), repeat.end());
    }
    recorded.gapUs = 12937;
    ExchangeSignal held = recorded;
    for (int i = 0; i < 2; ++i) {
        held.durationsUs.push_back(8437);
        held.durationsUs.insert(held.durationsUs.end(), repeat.begin(), repeat.end());
    }
    const std::string got = receive(writeLirc({ExchangeRemote{"held", {recorded}}}, ""), writeMode2(held, ""));
    EXPECT_EQ(count(got, " 00 Play held"), 1U) << got;
}

// The names irsimreceive reports for new presses (repeat count 00), in order.
std::vector<std::string> newPresses(const std::string &received)
{
    std::vector<std::string> names;
    std::istringstream in(received);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string code, repeat, button;
        if (words >> code >> repeat >> button && repeat == "00")
            names.push_back(button);
    }
    return names;
}

// Lines up the reports with the presses, in order, as many as match: for each press the
// report that names it, or -1.
std::vector<long> lineUp(const std::vector<std::string> &sent, const std::vector<std::string> &got)
{
    std::vector<std::vector<std::size_t>> lcs(sent.size() + 1, std::vector<std::size_t>(got.size() + 1, 0));
    for (std::size_t i = sent.size(); i-- > 0;) {
        for (std::size_t j = got.size(); j-- > 0;)
            lcs[i][j] = sent[i] == got[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
    std::vector<long> out(sent.size(), -1);
    for (std::size_t i = 0, j = 0; i < sent.size() && j < got.size();) {
        if (sent[i] == got[j] && lcs[i][j] == lcs[i + 1][j + 1] + 1) {
            out[i++] = static_cast<long>(j++);
        } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

// Reports that name a button other than the one pressed: those left over by lineUp() that
// do not repeat the report before them.
std::size_t otherButtons(const std::vector<std::string> &got, const std::vector<long> &lined)
{
    std::vector<bool> used(got.size(), false);
    for (const long j : lined) {
        if (j >= 0)
            used[static_cast<std::size_t>(j)] = true;
    }
    std::size_t other = 0;
    std::string last;
    for (std::size_t j = 0; j < got.size(); ++j) {
        if (!used[j])
            other += got[j] != last;
        last = got[j];
    }
    return other;
}

// What LIRC reported between the presses around unrecognised press i: " nothing" or the names.
std::string heardInstead(const std::vector<std::string> &got, const std::vector<long> &lined, std::size_t i)
{
    long from = -1, to = static_cast<long>(got.size());
    for (std::size_t p = i; p-- > 0;) {
        if (lined[p] >= 0) {
            from = lined[p];
            break;
        }
    }
    for (std::size_t n = i + 1; n < lined.size(); ++n) {
        if (lined[n] >= 0) {
            to = lined[n];
            break;
        }
    }
    std::string heard;
    for (long j = from + 1; j < to; ++j)
        heard += " " + got[static_cast<std::size_t>(j)];
    return heard.empty() ? " nothing" : heard;
}

// Buttons of LIRC's remote database, recorded once without repeats and once with the
// frames a held key sends, exported, and read back by irsimreceive: pressed once as recorded,
// and held (the frames the remote sends while the key is down, at its own spacing). LIRC must
// name the button, and no other, for nearly all of them.
TEST(LircExport, DatabaseButtonsAreRecognisedPressedAndHeld)
{
    if (test::findOnPath("irsimreceive").empty()) {
        ADD_FAILURE() << "irsimreceive not found: install the Debian package lirc";
        return;
    }
    const auto files = findLircConfigFiles(kLircRemoteDatabaseDir);
    ASSERT_FALSE(files.empty()) << "no remotes under " << kLircRemoteDatabaseDir
                                << ": install the Debian package lirc-compat-remotes";
    constexpr int kRecordedRepeats = 2, kHeldRepeats = 4;
    constexpr std::uint32_t kApartUs = 1000000;
    struct Count
    {
        std::size_t presses = 0, pressed = 0, held = 0, other = 0, shared = 0;
        std::size_t again = 0; // frames of one press reported as new presses of the same button
    };
    Count counts[2]; // recorded without, with repeats
    std::vector<std::string> shown;
    // irsimreceive takes some 50 ms for each raw code it reads: every eighth remote file
    // (every 24th in the sanitizer build) keeps the run short and still spans the kinds.
    // BRELO_LIRC_EXPORT_EVERY=1 runs the whole database (some five minutes) and lists every
    // button LIRC misses with what it heard instead; BRELO_LIRC_EXPORT_KEEP=DIR keeps the
    // lircd.conf and mode2 of each remote with a miss in DIR, to run irsimreceive on by hand.
#if defined(__SANITIZE_ADDRESS__)
    std::size_t every = 24;
#else
    std::size_t every = 8;
#endif
    if (const char *text = std::getenv("BRELO_LIRC_EXPORT_EVERY"))
        every = std::max(1UL, std::strtoul(text, nullptr, 10));
    const std::size_t kShown = every == 1 ? SIZE_MAX : 10;
    for (std::size_t f = 0; f < files.size(); f += every) {
        const auto &file = files[f];
        for (const std::string &section : test::remoteSections(test::readFile(file))) {
            std::string error;
            const auto parsed = readLircRemotes(section, &error);
            ASSERT_TRUE(parsed) << file << ": " << error;
            const LircRemote &remote = parsed->front();
            if (remote.buttons.empty() || !remote.unsupported.empty())
                continue;
            for (const int recorded : {0, kRecordedRepeats}) {
                Count &count = counts[recorded == 0 ? 0 : 1];
                ExchangeRemote exported{"r", {}};
                std::string presses;
                std::vector<std::string> names;
                for (const LircButton &button : remote.buttons) {
                    std::string why;
                    const auto press = encodeLircPress(remote, button, recorded, false, &why);
                    const auto held = encodeLircPress(remote, button, kHeldRepeats, false, &why);
                    if (!press || !held)
                        continue;
                    // As brelo-signal exports a recording: the widest gap between its frames.
                    ExchangeSignal s;
                    s.name = "B" + std::to_string(exported.signals.size());
                    s.durationsUs = press->durationsUs;
                    for (std::size_t i = 1; i < s.durationsUs.size(); i += 2) {
                        if (s.durationsUs[i] >= kFrameGapMinUs)
                            s.gapUs = std::max(s.gapUs, s.durationsUs[i]);
                    }
                    // Buttons that send the very same code (the database has some) are one
                    // button to any receiver: LIRC names the first of them.
                    std::string name = s.name;
                    for (const ExchangeSignal &earlier : exported.signals) {
                        if (earlier.durationsUs == s.durationsUs) {
                            name = earlier.name;
                            ++count.shared;
                            break;
                        }
                    }
                    exported.signals.push_back(s);
                    // Pressed, then held, a second apart as a person presses keys: LIRC takes
                    // the same code again within the remote's frame spacing for the key held.
                    ExchangeSignal p = s, h = s;
                    p.gapUs = h.gapUs = kApartUs;
                    h.durationsUs = held->durationsUs;
                    presses += writeMode2(p, "") + writeMode2(h, "");
                    names.push_back(name);
                    names.push_back(name);
                }
                if (names.empty())
                    continue;
                const std::string config = writeLirc({exported}, "");
                const auto reports = newPresses(receive(config, presses));

                const auto lined = lineUp(names, reports);
                const std::size_t other = otherButtons(reports, lined);
                count.other += other;
                count.again += reports.size() - other
                               - static_cast<std::size_t>(
                                   std::count_if(lined.begin(), lined.end(), [](long j) { return j >= 0; }));
                bool failed = false;
                for (std::size_t i = 0; i < names.size(); ++i) {
                    const bool right = lined[i] >= 0;
                    ++count.presses;
                    (i % 2 == 0 ? count.pressed : count.held) += right;
                    failed |= !right;
                    if (!right && shown.size() < kShown)
                        shown.push_back(file.filename().string() + " " + remote.name + " " + names[i]
                                        + (i % 2 == 0 ? " pressed" : " held") + (recorded ? " (with repeats)" : "")
                                        + ": LIRC heard" + heardInstead(reports, lined, i));
                }
                if (const char *keep = std::getenv("BRELO_LIRC_EXPORT_KEEP"); keep && failed) {
                    const std::string stem = std::string(keep) + "/" + file.filename().string() + "." + remote.name
                                             + (recorded ? ".rep" : "");
                    test::writeFile(stem + ".conf", config);
                    test::writeFile(stem + ".mode2", presses);
                }
            }
        }
    }
    for (const std::string &s : shown)
        std::cout << "not recognised: " << s << "\n";
    for (int c = 0; c < 2; ++c) {
        const Count &n = counts[c];
        const std::size_t buttons = n.presses / 2;
        std::cout << "exported " << (c == 0 ? "without" : "with") << " repeats: " << buttons << " buttons, "
                  << n.pressed << " recognised pressed, " << n.held << " held, " << n.other
                  << " reports of another button, " << n.again << " of a press again (not as a repeat); " << n.shared
                  << " share an earlier button's code\n";
        // Over the whole database every button is recognised, pressed and held, with and
        // without recorded repeats; the floor leaves room for a remote added to it that no
        // export can serve.
        EXPECT_GE(n.pressed * 100, buttons * kRecognisedPercentFloor);
        EXPECT_GE(n.held * 100, buttons * kRecognisedPercentFloor);
        EXPECT_EQ(n.other, 0U);
        EXPECT_EQ(n.again, 0U) << "a held key is one press and its repeats";
    }
}

} // namespace
