// lircd.conf files written here, read by LIRC's irsimreceive: codes that differ by small
// steps stay apart, and a held key's frames are each recognised.
#include <gtest/gtest.h>

#include "brelo/signal/exchange.h"
#include "brelo/signal/lirc_remote.h"
#include "test_support.h"

using namespace brelo::signal;
using test::TempDir;

namespace {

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
    const std::string got = receive(config, writeMode2(held, ""));
    EXPECT_EQ(count(got, " Play held"), 3U) << got;
}

} // namespace
