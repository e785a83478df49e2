// brelo-signal run as a user runs it: its output, its files and its refusals.
#include <gtest/gtest.h>

#include "brelo/signal/button_names.h"
#include "brelo/signal/remote_set_reader.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "brelo/signal/analysis.h"
#include "brelo/signal/signal_file.h"
#include "brelo/version.h"
#include "test_support.h"

using namespace brelo::signal;
using test::dataPath;
using test::TempDir;

namespace {

test::ProcessResult tool(std::vector<std::string> args, const TempDir &dir)
{
    args.insert(args.begin(), BRELO_SIGNAL_TOOL);
    return test::runProcess(args, dir.path());
}

Analysis analyzeFile(const std::filesystem::path &path)
{
    std::string error;
    const auto loaded = loadSignalFile(path, std::nullopt, &error);
    EXPECT_TRUE(loaded) << error;
    return analyze(SampleView(loaded->bytes), loaded->period.microseconds);
}

struct RoundTripCase
{
    const char *fixture;
    const char *format;
    bool carrier; // import with --carrier
};

void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.fixture << " as " << c.format << (c.carrier ? " with --carrier" : "");
}

class ExportImport : public testing::TestWithParam<RoundTripCase>
{};

TEST_P(ExportImport, GivesBackTheSameMarksAndSpaces)
{
    const RoundTripCase &c = GetParam();
    TempDir dir;
    const auto original = analyzeFile(dataPath(c.fixture));
    const std::string periodText = std::to_string(original.samplePeriodUs);

    const auto exported = tool({"export", dataPath(c.fixture).string(), "--format", c.format, "-o", "signal.txt"}, dir);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::vector<std::string> importArgs = {"import", "signal.txt", "--output", "back.blc", "--period-us", periodText};
    if (c.carrier)
        importArgs.push_back("--carrier");
    const auto imported = tool(importArgs, dir);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;

    const auto back = analyzeFile(dir / "back.blc");
    EXPECT_EQ(back.carrier.present, c.carrier);
    ASSERT_EQ(back.durations.size(), original.durations.size());
    // Pronto counts carrier cycles; the other formats whole microseconds.
    const double carrierHz = original.carrier.present ? original.carrier.frequencyHz : 38000.0;
    const double tolerance = std::string(c.format) == "pronto" ? 1e6 / carrierHz / original.samplePeriodUs + 1 : 1;
    for (std::size_t i = 0; i < original.durations.size(); ++i)
        EXPECT_NEAR(back.durations[i], original.durations[i], tolerance) << "duration " << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportImport,
                         testing::Values(RoundTripCase{"data/735/R1B2.blc", "lirc", false},
                                         RoundTripCase{"data/735/R1B2.blc", "mode2", false},
                                         RoundTripCase{"data/735/R1B2.blc", "pronto", false},
                                         RoundTripCase{"data/735/R1B2.blc", "flipper", false},
                                         RoundTripCase{"data/735/R1B1.blc", "lirc", true},
                                         RoundTripCase{"data/735/R1B1.blc", "mode2", false},
                                         RoundTripCase{"data/735/R1B1.blc", "pronto", true},
                                         RoundTripCase{"data/735/R1B1.blc", "flipper", true},
                                         RoundTripCase{"data/735/R2B12.blc", "flipper", false}),
                         [](const auto &info) {
                             std::string name
                                 = std::filesystem::path(info.param.fixture).stem().string() + "_" + info.param.format;
                             return info.param.carrier ? name + "_carrier" : name;
                         });

struct InfoCase
{
    const char *fixture;
    std::vector<const char *> lines;
};

void PrintTo(const InfoCase &c, std::ostream *os)
{
    *os << c.fixture;
}

class Info : public testing::TestWithParam<InfoCase>
{};

TEST_P(Info, DescribesTheRecording)
{
    TempDir dir;
    const auto result = tool({"info", dataPath(GetParam().fixture).string()}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char *line : GetParam().lines)
        EXPECT_NE(result.out.find(line), std::string::npos) << "missing: " << line << "\n" << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Info,
    testing::Values(InfoCase{"data/735/R1B1.blc",
                             {"sample period: 2.5000 us (measured)", "carrier: 38.0 kHz", "marks: 34, spaces: 33",
                              "noise: 1 spikes", "protocol: NEC, address 0x04, command 0x08", "repeats: 0",
                              "lead: samples 0-", "1 frame)", "repeat unit: none"}},
                    InfoCase{"data/735/R1B2.blc",
                             {"carrier: none seen", "frames: 2", "frame 2: 2 marks", ": NEC repeat",
                              "protocol: NEC, address 0x04, command 0x02", "repeats: 1", "1 frame)",
                              "repeat unit: samples ", ", NEC repeat)", "frame period: "}},
                    InfoCase{"data/735/R2B12.blc", {"protocol: RC5, address 0x00, command 0x0D, toggle 1"}},
                    InfoCase{"nec_no_timing.blc", {"(assumed)", "note: times are estimates"}}),
    [](const auto &info) { return std::filesystem::path(info.param.fixture).stem().string(); });

TEST(Info, GivenPeriodDecodesAnOldRecording)
{
    TempDir dir;
    const auto guessed = tool({"info", dataPath("nec_no_timing.blc").string()}, dir);
    EXPECT_NE(guessed.err.find("times are estimates"), std::string::npos) << guessed.err;
    const auto given = tool({"info", dataPath("nec_no_timing.blc").string(), "--period-us", "2"}, dir);
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_NE(given.out.find("protocol: NEC, address 0x04, command 0x08"), std::string::npos) << given.out;
}

// Many files in one run, a missing one among them: each readable file is described in
// the order given, the missing one is named on stderr, and the status says one failed.
TEST(Info, TakesManyFilesAndGoesOnPastOneItCannotRead)
{
    TempDir dir;
    const std::string nec = dataPath("data/735/R1B1.blc").string();
    const std::string rc5 = dataPath("data/735/R2B12.blc").string();

    const auto text = tool({"info", nec, "missing.blc", rc5}, dir);
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.err.find("cannot open missing.blc"), std::string::npos) << text.err;
    const std::size_t first = text.out.find("file: " + nec + "\n");
    const std::size_t second = text.out.find("\n\nfile: " + rc5 + "\n");
    ASSERT_NE(first, std::string::npos) << text.out;
    ASSERT_NE(second, std::string::npos) << text.out;
    EXPECT_LT(first, second);
    EXPECT_NE(text.out.find("protocol: NEC, address 0x04, command 0x08\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("protocol: RC5, address 0x00, command 0x0D, toggle 1\n", second), std::string::npos);

    const auto json = tool({"info", "--format", "json", nec, "missing.blc", rc5}, dir);
    EXPECT_EQ(json.exitCode, 1);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(json.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3U) << json.out;
    for (const auto &line : lines)
        EXPECT_TRUE(line.starts_with("{\"file\":") && line.ends_with("}")) << line;
    EXPECT_NE(lines[0].find("\"sample_period_us\":2.5000,\"period_source\":\"measured\""), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"marks\":34,\"spaces\":33,\"carrier_hz\":37951"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"protocol\":\"NEC\",\"decoded\":true,\"description\":\"NEC, address 0x04, command "
                            "0x08\",\"address\":4,\"command\":8,\"repeats\":0,\"other_frames\":0}"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "{\"file\":\"missing.blc\",\"error\":\"cannot open missing.blc: No such file or directory\"}");
    EXPECT_NE(lines[2].find("\"address\":0,\"command\":13,\"toggle\":true"), std::string::npos) << lines[2];

    EXPECT_EQ(tool({"info", "--format", "xml", nec}, dir).exitCode, 2);
    EXPECT_EQ(tool({"export", nec, rc5, "--format", "mode2"}, dir).exitCode, 2) << "export takes one file";
}

// A file name may hold any byte but '/' and NUL; the JSON line must still be JSON.
TEST(Info, JsonQuotesAnyFileName)
{
    TempDir dir;
    const struct
    {
        std::string name;
        std::string quoted;
    } cases[] = {{"quote\"d.blc", "quote\\\"d.blc"},
                 {"back\\slash.blc", "back\\\\slash.blc"},
                 {"tab\tand\nline.blc", "tab\\u0009and\\u000aline.blc"},
                 {"caf\xC3\xA9.blc", "caf\xC3\xA9.blc"},
                 {"latin1 caf\xE9.blc", "latin1 caf\\ufffd.blc"},
                 {"cut \xE2\x82.blc", "cut \\ufffd\\ufffd.blc"}};
    for (const auto &c : cases) {
        std::filesystem::copy_file(dataPath("data/735/R2B12.blc"), dir / c.name);
        const auto result = tool({"info", "--format", "json", c.name}, dir);
        EXPECT_EQ(result.exitCode, 0) << c.name << result.err;
        EXPECT_TRUE(result.out.starts_with("{\"file\":\"" + c.quoted + "\",\"bytes\":751,")) << result.out;
    }
}

struct SetCase
{
    const char *format;
    std::vector<const char *> files;
};

void PrintTo(const SetCase &c, std::ostream *os)
{
    *os << c.format;
}

class ExportSet : public testing::TestWithParam<SetCase>
{};

TEST_P(ExportSet, NamesFilesAndSignalsByCaptions)
{
    TempDir dir;
    const std::vector<std::string> args
        = {"export-set", dataPath("living_room.blr").string(), "--format", GetParam().format, "--output", "out"};
    const auto result = tool(args, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("3 signals exported"), std::string::npos) << result.out;
    for (const char *file : GetParam().files)
        EXPECT_TRUE(std::filesystem::exists(dir / "out" / file)) << file << "\n" << result.out;

    const auto again = tool(args, dir);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already exists; give --force"), std::string::npos) << again.err;
    auto forced = args;
    forced.push_back("--force");
    EXPECT_EQ(tool(forced, dir).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ExportSet,
    testing::Values(SetCase{"lirc", {"Téléviseur.lircd.conf", "Hi-Fi_€.lircd.conf"}},
                    SetCase{"flipper", {"Téléviseur.ir", "Hi-Fi_€.ir"}},
                    SetCase{"mode2", {"Téléviseur/Power.mode2", "Téléviseur/Vol_+.mode2", "Hi-Fi_€/Mute.mode2"}},
                    SetCase{"pronto", {"Téléviseur/Power.pronto", "Hi-Fi_€/Mute.pronto"}}),
    [](const auto &info) { return std::string(info.param.format); });

TEST(ExportSet, FlipperFileHoldsEveryButtonOfTheRemote)
{
    TempDir dir;
    ASSERT_EQ(tool({"export-set", dataPath("living_room.blr").string(), "--format", "flipper", "--output", "."}, dir)
                  .exitCode,
              0);
    const std::string text = test::readFile(dir / "Téléviseur.ir");
    EXPECT_EQ(text.rfind("Filetype: IR signals file\nVersion: 1\n", 0), 0U) << text;
    // Power was recorded with its carrier, which the file carries as measured.
    EXPECT_NE(text.find("name: Power\ntype: raw\nfrequency: 379"), std::string::npos) << text;
    EXPECT_NE(text.find("name: Vol_+\ntype: raw\nfrequency: 38000\nduty_cycle: 0.330000\ndata: "), std::string::npos)
        << text;
}

// Set numbers that name no set: "0" and "00" both mean none yet, and a text
// that is not plain digits could lead out of the data folder.
class ExportSetWithoutSet : public testing::TestWithParam<const char *>
{};

TEST_P(ExportSetWithoutSet, RefusesAndSaysWhy)
{
    TempDir dir;
    std::string blr(45 * 128, '\0');
    const std::string set = GetParam();
    if (!set.empty()) {
        std::string record = {8, 0, static_cast<char>(set.size()), 0};
        record += set;
        blr.replace(4 * 128, record.size(), record);
    }
    test::writeFile(dir / "none.blr", blr);
    const auto result = tool(
        {"export-set", "none.blr", "--format", "mode2", "--output", "out", "--data-dir", dataPath(".").string()}, dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("has no set number"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(SetNumbers, ExportSetWithoutSet, testing::Values("", "0", "00", "../735", "7 35"),
                         [](const auto &info) {
                             const std::string text = info.param;
                             if (text.empty())
                                 return std::string("EmptyRecord");
                             return text == "0"        ? std::string("Zero")
                                    : text == "00"     ? std::string("DoubleZero")
                                    : text == "../735" ? std::string("PathOut")
                                                       : std::string("Blank");
                         });

struct RefusalCase
{
    const char *name;
    std::vector<std::string> args;
    int exitCode;
    const char *message;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name << ":";
    for (const std::string &arg : c.args)
        *os << " " << arg;
}

class ImportRefuses : public testing::TestWithParam<RefusalCase>
{};

TEST_P(ImportRefuses, WithAClearMessage)
{
    TempDir dir;
    test::writeFile(dir / "existing.blc", "keep");
    test::writeFile(dir / "bad.pronto", "0000 006D 0002 0000 0156 00AB 0015\n");
    test::writeFile(dir / "notes.txt", "shopping list\n");
    // Durations far beyond what a signal file holds: they must be refused before any
    // buffer of their length is built.
    test::writeFile(dir / "huge.mode2", "pulse 560\nspace 4000000\npulse 4294967295\n");
    std::string pairs;
    for (int i = 0; i < 20; ++i)
        pairs += "pulse 4294967295\nspace 4294967295\n";
    test::writeFile(dir / "huge_pairs.mode2", pairs + "pulse 560\n");
    test::writeFile(dir / "joined.mode2", "pulse 4294967295\npulse 4294967295\n");
    test::writeFile(dir / "noise.mode2", "pulse 50\nspace 1000\npulse 40\n");
    test::writeFile(dir / "orphan.blc.timing", "keep");
    test::writeFile(dir / "big.mode2", "");
    std::filesystem::resize_file(dir / "big.mode2", 100 << 20);
    test::NamedPipe pipe(dir / "pipe.mode2");
    std::vector<std::string> args = GetParam().args;
    for (auto &a : args) {
        if (a.starts_with("@"))
            a = dataPath(a.substr(1)).string();
    }
    const auto result = tool(args, dir);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(test::readFile(dir / "existing.blc"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.blc"));
    EXPECT_FALSE(std::filesystem::exists(dir / "orphan.blc"));
    EXPECT_EQ(test::readFile(dir / "orphan.blc.timing"), "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ImportRefuses,
    testing::Values(
        RefusalCase{"existing_output",
                    {"import", "@parsed_remote.ir", "--name", "Power", "-o", "existing.blc", "--period-us", "2"},
                    1,
                    "existing.blc already exists; give --force"},
        RefusalCase{"too_long_for_a_signal_file",
                    {"import", "@long_silence.mode2", "-o", "new.blc", "--period-us", "5"},
                    1,
                    "a signal file holds at most 50000 bytes"},
        RefusalCase{"malformed",
                    {"import", "bad.pronto", "-o", "new.blc", "--period-us", "2"},
                    1,
                    "announces 2 burst pairs but holds 1"},
        RefusalCase{"unknown_content",
                    {"import", "notes.txt", "-o", "new.blc", "--period-us", "2"},
                    1,
                    "looks like no lircd.conf, mode2, Pronto or Flipper file"},
        RefusalCase{"several_signals_no_name",
                    {"import", "@parsed_remote.ir", "-o", "new.blc", "--period-us", "2"},
                    1,
                    "choose one with --name"},
        RefusalCase{"protocol_without_encoder",
                    {"import", "@parsed_remote.ir", "--name", "Panasonic", "-o", "new.blc", "--period-us", "2"},
                    1,
                    "protocol Kaseikyo cannot be converted"},
        RefusalCase{"period_missing", {"import", "@parsed_remote.ir", "-o", "new.blc"}, 2, "needs --period-us"},
        RefusalCase{"period_not_a_number",
                    {"import", "@parsed_remote.ir", "-o", "new.blc", "--period-us", "fast"},
                    2,
                    "not a positive number"},
        RefusalCase{"period_too_coarse_for_a_mark",
                    {"import", "@parsed_remote.ir", "--name", "Power", "-o", "new.blc", "--period-us", "2000"},
                    1,
                    "shorter than one sample"},
        RefusalCase{
            "carrier_too_fast_for_the_period",
            {"import", "@parsed_remote.ir", "--name", "Power", "-o", "new.blc", "--period-us", "20", "--carrier"},
            1,
            "leave out --carrier"},
        RefusalCase{"unknown_format",
                    {"import", "@parsed_remote.ir", "--format", "ccf", "-o", "new.blc", "--period-us", "2"},
                    2,
                    "unknown format ccf"},
        RefusalCase{"duration_beyond_a_signal_file",
                    {"import", "huge.mode2", "-o", "new.blc", "--period-us", "1"},
                    1,
                    "a signal file holds at most 50000 bytes"},
        RefusalCase{"many_durations_beyond_a_signal_file",
                    {"import", "huge_pairs.mode2", "-o", "new.blc", "--period-us", "1"},
                    1,
                    "a signal file holds at most 50000 bytes"},
        RefusalCase{"joined_pulses_beyond_32_bits",
                    {"import", "joined.mode2", "-o", "new.blc", "--period-us", "1"},
                    1,
                    "longer than 4294967295 us"},
        RefusalCase{"marks_all_noise",
                    {"import", "noise.mode2", "-o", "new.blc", "--period-us", "2"},
                    1,
                    "every mark is shorter than 80 us"},
        RefusalCase{"timing_file_without_signal",
                    {"import", "@parsed_remote.ir", "--name", "Power", "-o", "orphan.blc", "--period-us", "2"},
                    1,
                    "orphan.blc.timing already exists; give --force"},
        RefusalCase{"input_is_a_pipe",
                    {"import", "pipe.mode2", "-o", "new.blc", "--period-us", "2"},
                    1,
                    "pipe.mode2 is not an ordinary file"},
        RefusalCase{"input_far_too_big",
                    {"import", "big.mode2", "-o", "new.blc", "--period-us", "2"},
                    1,
                    "big.mode2 is larger than"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Import, ForceReplacesAndWritesTheTimingFile)
{
    TempDir dir;
    test::writeFile(dir / "R1B1.blc", "old");
    const auto result = tool({"import", dataPath("parsed_remote.ir").string(), "--name", "Mute", "-o", "R1B1.blc",
                              "--period-us", "4", "--force"},
                             dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("protocol: RC5, address 0x05, command 0x0D"), std::string::npos) << result.out;
    const std::string timing = test::readFile(dir / "R1B1.blc.timing");
    EXPECT_NE(timing.find("sample_period_us=4\n"), std::string::npos) << timing;
    const auto size = std::filesystem::file_size(dir / "R1B1.blc");
    EXPECT_NE(timing.find("samples=" + std::to_string(size * 8) + "\n"), std::string::npos) << timing;
}

// A mark of two seconds is 76000 cycles of a 38 kHz carrier, more than a Pronto word counts:
// the export fails with one error line and writes nothing.
TEST(Export, FormatThatCannotHoldTheSignalFails)
{
    TempDir dir;
    test::writeFile(dir / "long.mode2", "pulse 2000000\n");
    std::filesystem::create_directories(dir / "data/9");
    ASSERT_EQ(tool({"import", "long.mode2", "-o", "data/9/R1B1.blc", "--period-us", "10"}, dir).exitCode, 0);
    std::string blr(45 * 128, '\0');
    blr.replace(4 * 128, 5, std::string{8, 0, 1, 0, '9'});
    test::writeFile(dir / "set.blr", blr);

    const std::vector<std::vector<std::string>> commands = {
        {"export", "data/9/R1B1.blc", "--format", "pronto", "-o", "out"},
        {"export-set", "set.blr", "--format", "pronto", "--output", "out"},
    };
    for (const auto &args : commands) {
        const auto result = tool(args, dir);
        EXPECT_EQ(result.exitCode, 1) << args[0];
        EXPECT_NE(result.err.find("longer than Pronto's 65535 carrier cycles"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << args[0];
    }
}

TEST(Info, RefusesWhatIsNotAnOrdinaryFile)
{
    TempDir dir;
    test::NamedPipe pipe(dir / "pipe.blc");
    std::filesystem::create_directory(dir / "folder.blc");
    for (const auto &[input, message] : {std::pair{"pipe.blc", "pipe.blc is not an ordinary file"},
                                         std::pair{"folder.blc", "folder.blc is a folder"}}) {
        const auto result = tool({"info", input}, dir);
        EXPECT_EQ(result.exitCode, 1) << input;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// A remote-set file with captions as long as a record takes: 124 characters, each two or
// three bytes in UTF-8.
TEST(ExportSet, LongCaptionsGiveNamesTheFileSystemTakes)
{
    TempDir dir;
    const auto record = [](std::string text) {
        std::string body = {8, 0, static_cast<char>(text.size()), 0};
        body += text;
        body.resize(128, '\0');
        return body;
    };
    std::string blr(43 * 128, '\0');
    const auto put = [&](int number, const std::string &text) { blr.replace((number - 1) * 128, 128, record(text)); };
    const std::string e(124, '\xE9');    // é
    const std::string euro(124, '\x80'); // €
    put(2, e);
    put(3, euro);
    put(5, "735");
    put(10, euro); // remote 1, buttons 1 and 2: the same caption
    put(11, euro);
    put(43, e); // remote 2, button 12
    test::writeFile(dir / "long.blr", blr);
    const std::string eUtf8 = "\xC3\xA9\xC3\xA9\xC3\xA9";
    const std::string euroUtf8 = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";

    for (const char *format : {"lirc", "mode2"}) {
        const auto result = tool(
            {"export-set", "long.blr", "--format", format, "--output", format, "--data-dir", dataPath(".").string()},
            dir);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("3 signals exported"), std::string::npos) << result.out;
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(dir / format)) {
            const std::string name = entry.path().filename().string();
            EXPECT_LE(name.size(), 255U) << name;
            // Readable: each name begins with its caption, but for the second of two
            // buttons with one caption, which is named by its slot as brelod names it.
            EXPECT_TRUE(name.starts_with(eUtf8) || name.starts_with(euroUtf8) || name == "B2.mode2") << name;
            if (entry.is_regular_file())
                names.push_back(name);
        }
        // One file per remote, or one per signal: none took another's name.
        EXPECT_EQ(names.size(), std::string(format) == "lirc" ? 2U : 3U) << format;
    }
}

// export-set names remotes and buttons as brelod's LIST does, so that an exported file
// and the daemon agree: a caption repeated (in any letter case) or empty gives the
// slot's name, B2 or R2, never a numbered copy of the caption.
TEST(ExportSet, NamesAsBrelodDoes)
{
    TempDir dir;
    std::string blr(45 * 128, '\0');
    const auto put = [&](int number, const std::string &text) {
        std::string body = {8, 0, static_cast<char>(text.size()), 0};
        body += text;
        body.resize(128, '\0');
        blr.replace((number - 1) * 128, 128, body);
    };
    put(2, "TV");
    put(5, "735");
    put(10, "Vol +");                        // remote 1, button 1
    put(11, "vol +");                        // button 2: the same name to LIRC
    test::writeFile(dir / "names.blr", blr); // remote 2 and its button 12 have no caption

    const auto result = tool(
        {"export-set", "names.blr", "--format", "mode2", "--output", "out", "--data-dir", dataPath(".").string()}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char *file : {"TV/Vol_+.mode2", "TV/B2.mode2", "R2/B12.mode2"})
        EXPECT_TRUE(std::filesystem::exists(dir / "out" / file)) << file << "\n" << result.out;

    const auto names = setNames(*readRemoteSetCaptions(dir / "names.blr", nullptr));
    EXPECT_EQ(names.remotes[1], "R2");
    EXPECT_EQ(names.buttons[0][1], "B2");
    EXPECT_EQ(names.buttons[1][11], "B12");
}

TEST(Usage, UnknownCommandAndMissingInput)
{
    TempDir dir;
    EXPECT_EQ(tool({"play", "x.blc"}, dir).exitCode, 2);
    const auto noInput = tool({"info"}, dir);
    EXPECT_EQ(noInput.exitCode, 2);
    EXPECT_NE(noInput.err.find("needs an input file"), std::string::npos);
    const auto missing = tool({"info", "missing.blc"}, dir);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open missing.blc"), std::string::npos) << missing.err;
}

// The release the packages carry, not a number of the tool's own.
TEST(Usage, VersionIsTheBuilds)
{
    TempDir dir;
    const auto version = tool({"--version"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("brelo-signal ") + brelo::kVersionText + "\n");
}

} // namespace

TEST(Import, MarksCodesWithAToggleBit)
{
    TempDir dir;
    for (const auto &[name, marked] : {std::pair{"Mute", true}, std::pair{"Ok", true}, std::pair{"Power", false}}) {
        const auto result = tool({"import", dataPath("parsed_remote.ir").string(), "--name", name, "-o",
                                  std::string(name) + ".blc", "--period-us", "4"},
                                 dir);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string timing = test::readFile(dir / (std::string(name) + ".blc.timing"));
        EXPECT_EQ(timing.find("\ntoggle=") != std::string::npos, marked) << name << ": " << timing;
    }
}

// Signal files for check: a clean NEC press, the same cut in its first frame, and none at all.
struct CheckCase
{
    const char *name;
    std::vector<std::string> files;
    int exitCode;
    std::vector<std::string> lines; // each printed somewhere
};

void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class Check : public testing::TestWithParam<CheckCase>
{};

TEST_P(Check, PrintsAVerdictPerFileAndTheWorstStatus)
{
    TempDir dir;
    const auto frame = encodeFrame(Protocol::Nec, 0x04, 0x08);
    const auto repeat = encodeFrame(Protocol::NecRepeat, 0, 0);
    std::vector<std::uint32_t> clean{0, 5000};
    clean.insert(clean.end(), frame.begin(), frame.end());
    clean.push_back(40000);
    clean.insert(clean.end(), repeat.begin(), repeat.end());
    std::string error;
    ASSERT_TRUE(writeSignalFile(dir / "clean.blc", test::pack(test::receive(clean, 10)), 10, "", false, &error));
    // The last 25 marks and spaces of a frame, then the whole frame.
    std::vector<std::uint32_t> cut{0, 5000};
    cut.insert(cut.end(), frame.end() - 25, frame.end());
    cut.push_back(40000);
    cut.insert(cut.end(), frame.begin(), frame.end());
    ASSERT_TRUE(writeSignalFile(dir / "cut.blc", test::pack(test::receive(cut, 10)), 10, "", false, &error));
    std::vector<std::string> args{"check"};
    args.insert(args.end(), GetParam().files.begin(), GetParam().files.end());
    const auto result = tool(args, dir);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
    for (const std::string &line : GetParam().lines)
        EXPECT_NE((result.out + result.err).find(line), std::string::npos) << line << " in\n"
                                                                           << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Captures, Check,
    testing::Values(CheckCase{"clean",
                              {"clean.blc"},
                              0,
                              {"clean.blc: clean\n  learned: NEC, address 0x04, command 0x08; 2 frames, 1 repeat\n"}},
                    CheckCase{"one_warning",
                              {"clean.blc", "cut.blc"},
                              1,
                              {"clean.blc: clean\n", "cut.blc: warning: partial: the capture starts inside a frame",
                               "  remedy: "}},
                    CheckCase{"unreadable_file_is_worst",
                              {"missing.blc", "cut.blc", "clean.blc"},
                              2,
                              {"missing.blc", "cut.blc: warning: partial", "clean.blc: clean\n"}}),
    [](const auto &info) { return std::string(info.param.name); });
