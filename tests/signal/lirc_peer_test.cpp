// LIRC as a peer: codes its irsimsend produces must decode here as LIRC meant them, and
// codes exported here must be recognised by its irsimreceive. LIRC's tools come with
// Debian's package lirc; without it these tests fail rather than pass unseen.
#include <gtest/gtest.h>

#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/signal_file.h"
#include "brelo/signal/toggle.h"
#include "test_support.h"

using namespace brelo::signal;
using test::dataPath;
using test::TempDir;

namespace {

// The failure recorded here does not end the test, so each caller has to return when this gives
// false.
bool haveLirc(const char *program)
{
    if (!test::findOnPath(program).empty())
        return true;
    ADD_FAILURE() << program << " not found: install the Debian package lirc (apt-get install lirc)";
    return false;
}

test::ProcessResult run(std::vector<std::string> args, const TempDir &dir)
{
    return test::runProcess(args, dir.path());
}

struct SentCase
{
    const char *config;
    const char *key;
    Protocol protocol;
    std::uint32_t address;
    std::uint32_t command;
    // Kept as text because it goes unchanged onto the command line after --period-us.
    const char *period;
    bool carrier;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside SentCase;
// without it a failing case would be shown as raw bytes.
void PrintTo(const SentCase &c, std::ostream *os)
{
    *os << c.key << " of " << c.config;
}

class FromIrsimsend : public testing::TestWithParam<SentCase>
{};

// Takes one key from LIRC's sender to the decoder: irsimsend writes simsend.out, the tool imports
// it as sent.blc, and the library loads, splits and decodes that file.
TEST_P(FromIrsimsend, DecodesToTheSameCode)
{
    if (!haveLirc("irsimsend"))
        return;
    const SentCase &c = GetParam();
    TempDir dir;
    const auto sent = run({"irsimsend", "-k", c.key, dataPath(c.config).string()}, dir);
    ASSERT_EQ(sent.exitCode, 0) << sent.out << sent.err;
    // The import below reads this file by name, so a sender that exits with 0 but writes nothing
    // is caught here.
    ASSERT_TRUE(std::filesystem::exists(dir / "simsend.out"));

    std::vector<std::string> args
        = {BRELO_SIGNAL_TOOL, "import", "simsend.out", "--output", "sent.blc", "--period-us", c.period};
    if (c.carrier)
        args.push_back("--carrier");
    const auto imported = run(args, dir);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;

    std::string error;
    const auto loaded = loadSignalFile(dir / "sent.blc", std::nullopt, &error);
    ASSERT_TRUE(loaded) << error;
    // The period comes from the loaded file, not from the case, so a period lost or altered by the
    // import would distort the durations and show up in the decode.
    const Analysis a = analyze(SampleView(loaded->bytes), loaded->period.microseconds);
    // Stops the test before frames[0] is read when no frame was found, and also rejects a key
    // press that was split in two.
    ASSERT_EQ(a.frames.size(), 1U);
    const DecodeResult r = decodeFrame(samplesToMicroseconds(a.frameDurations(a.frames[0]), a.samplePeriodUs));
    // Compared by name so that a mismatch prints readable protocols.
    EXPECT_EQ(protocolName(r.protocol), protocolName(c.protocol));
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.command, c.command);
}

INSTANTIATE_TEST_SUITE_P(
    Remotes, FromIrsimsend,
    testing::Values(SentCase{"nec_remote.lircd.conf", "KEY_POWER", Protocol::Nec, 0x20, 0x10, "2", false},
                    SentCase{"nec_remote.lircd.conf", "KEY_VOLUMEUP", Protocol::Nec, 0x20, 0x40, "1", true},
                    SentCase{"rc5_remote.lircd.conf", "KEY_VOLUMEUP", Protocol::Rc5, 0x05, 0x10, "2", false},
                    SentCase{"rc5_remote.lircd.conf", "KEY_MUTE", Protocol::Rc5, 0x05, 0x0D, "4", false},
                    SentCase{"rc6_remote.lircd.conf", "KEY_POWER", Protocol::Rc6, 0x04, 0x0C, "2", false},
                    SentCase{"sirc_remote.lircd.conf", "KEY_POWER", Protocol::Sirc12, 0x01, 0x15, "2", false},
                    SentCase{"samsung_remote.lircd.conf", "KEY_POWER", Protocol::Samsung, 0x07, 0x02, "2", false}),
    [](const auto &info) {
        // The stem is taken twice because the fixtures have two extensions: nec_remote.lircd.conf
        // becomes nec_remote.lircd, then nec_remote, giving nec_remote_KEY_POWER. GoogleTest
        // allows no dots in these names and needs them unique, hence the key.
        return std::filesystem::path(info.param.config).stem().stem().string() + "_" + info.param.key;
    });

struct ReceivedCase
{
    const char *button; // signal file of the fixture set
    const char *name;   // its caption as exported
    const char *other;  // the other button's name, which must not be reported
};

void PrintTo(const ReceivedCase &c, std::ostream *os)
{
    *os << c.button << " (" << c.name << ")";
}

class ToIrsimreceive : public testing::TestWithParam<ReceivedCase>
{};

TEST_P(ToIrsimreceive, RecognisesTheRightButton)
{
    if (!haveLirc("irsimreceive"))
        return;
    const ReceivedCase &c = GetParam();
    TempDir dir;
    // Exports the whole set, so LIRC has both buttons to choose between when it reads the one
    // press.
    const auto set = run(
        {BRELO_SIGNAL_TOOL, "export-set", dataPath("living_room.blr").string(), "--format", "lirc", "--output", "."},
        dir);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const auto signal = run({BRELO_SIGNAL_TOOL, "export", dataPath(std::string("data/735/") + c.button).string(),
                             "--format", "mode2", "--output", "pressed.mode2"},
                            dir);
    ASSERT_EQ(signal.exitCode, 0) << signal.err;

    const auto received = run({"irsimreceive", "Téléviseur.lircd.conf", "pressed.mode2"}, dir);
    ASSERT_EQ(received.exitCode, 0) << received.err;
    // irsimreceive prints "<code> <repeat> <button> <remote>" for each code it recognises.
    EXPECT_NE(received.out.find(std::string(" ") + c.name + " Téléviseur"), std::string::npos) << received.out;
    // The spaces on both sides match the name as a whole field, so a longer name that merely
    // contains it does not count.
    EXPECT_EQ(received.out.find(std::string(" ") + c.other + " "), std::string::npos) << received.out;
}

// The two cases mirror each other: each button is the wrong answer for the other, so a receiver
// that named the same button for everything would fail one of them.
INSTANTIATE_TEST_SUITE_P(Buttons, ToIrsimreceive,
                         testing::Values(ReceivedCase{"R1B1.blc", "Power", "Vol_+"},
                                         ReceivedCase{"R1B2.blc", "Vol_+", "Power"}),
                         [](const auto &info) { return std::filesystem::path(info.param.button).stem().string(); });

// A press whose toggle was flipped for playing is the same button to LIRC: only the toggle
// bit, which LIRC masks (toggle_bit_mask), differs.
TEST(ToIrsimreceive, FlippedToggleIsTheSameButton)
{
    if (!haveLirc("irsimreceive"))
        return;
    TempDir dir;
    constexpr double kPeriodUs = 2;
    // The zero-length first entry lets the recording open with 20 ms of silence while the frame
    // still starts at an even index, where marks belong.
    std::vector<std::uint32_t> us{0, 20000};
    const auto frame = encodeFrame(Protocol::Rc5, 0x05, 0x10, false);
    us.insert(us.end(), frame.begin(), frame.end());
    us.push_back(20000);
    const std::vector<std::uint8_t> recorded = test::pack(test::receive(us, kPeriodUs));
    std::vector<std::uint8_t> flipped = recorded;
    // The count of 1 proves that the copy was changed; if nothing were flipped, the comparison at
    // the end would hold for two identical recordings.
    ASSERT_EQ(setToggle(flipped, kPeriodUs, *toggleMarkFor(Protocol::Rc5), true), 1U);
    std::vector<std::string> seen;
    for (const auto &[name, bytes] : {std::pair{"recorded", recorded}, std::pair{"flipped", flipped}}) {
        std::string error;
        ASSERT_TRUE(writeSignalFile(dir / (std::string(name) + ".blc"), bytes, kPeriodUs, "", false, &error)) << error;
        const auto exported = run({BRELO_SIGNAL_TOOL, "export", std::string(name) + ".blc", "--format", "mode2",
                                   "--output", std::string(name) + ".mode2"},
                                  dir);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const auto received = run(
            {"irsimreceive", dataPath("rc5_toggle_remote.lircd.conf").string(), std::string(name) + ".mode2"}, dir);
        ASSERT_EQ(received.exitCode, 0) << received.err;
        EXPECT_NE(received.out.find(" KEY_VOLUMEUP brelo_rc5_toggle"), std::string::npos)
            << name << ": " << received.out;
        seen.push_back(received.out);
    }
    // Each recording went through its own irsimreceive run, so repeat counts start afresh and the
    // full output, code included, has to match. Both entries exist here, since a failed ASSERT in
    // the loop leaves the test.
    EXPECT_EQ(seen[0], seen[1]);
}

} // namespace
