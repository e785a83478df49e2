// brelo-signal: looks into recorded signals and trades them with LIRC, Pronto and Flipper files.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "brelo/version.h"
#include "commands.h"

using namespace brelo::signal::tool;

namespace {

constexpr const char *kUsage
    = "usage: brelo-signal COMMAND ...\n"
      "\n"
      "  info FILE.blc... [--pulses] [--format json]\n"
      "      length, marks and spaces, frames, carrier and protocol of each signal file;\n"
      "      --format json: one JSON object per file, each on a line of its own\n"
      "  check FILE.blc ...\n"
      "      what each capture learned, and whether it is clean or has a fault (noise, partial,\n"
      "      mixed, nothing recognisable) with its cause and remedy; exit status 0 when all are\n"
      "      clean, 1 when one has a warning, 2 when a file cannot be read\n"
      "  export FILE.blc --format FORMAT [--output FILE] [--name BUTTON]\n"
      "      one signal as FORMAT text (to standard output without --output)\n"
      "  export-set REMOTES.blr --format FORMAT --output FOLDER [--data-dir FOLDER]\n"
      "      every recorded button of a remote set, named by its captions; the signals are read\n"
      "      from FOLDER/data/<set number>/ (default: the folder of REMOTES.blr)\n"
      "  import INPUT --output FILE.blc --period-us US [--format FORMAT] [--name BUTTON]\n"
      "         [--remote REMOTE] [--carrier]\n"
      "      one signal of INPUT as a signal file sampled every US microseconds, with its\n"
      "      timing file; --carrier adds the carrier to the marks, for a device whose\n"
      "      emitter does not make its own\n"
      "  remotes [LIRCD.CONF] [--search WORD] [--remote NAME]\n"
      "      the remotes of a lircd.conf file, or of LIRC's remote database (Debian package\n"
      "      lirc-compat-remotes) without one; --search keeps those whose name or file holds\n"
      "      WORD; --remote lists that remote's buttons\n"
      "  import-remote LIRCD.CONF --remote NAME --set REMOTES.blr --slot 1..3\n"
      "         [--buttons KEY,KEY,...] [--period-us US] [--carrier] [--data-dir FOLDER] [--force]\n"
      "      up to twelve buttons of a LIRC remote as the signals and captions of remote\n"
      "      slot 1..3 of REMOTES.blr (default buttons: power, volume, channel, mute, digits);\n"
      "      the sample period defaults to that of a recording in the set; --force replaces\n"
      "      recorded signals; a REMOTES.blr that does not exist yet is made as a new set\n"
      "  set new REMOTES.blr [--data-dir FOLDER]\n"
      "      a new remote set: its file, a set number no other set uses, and its folder\n"
      "      FOLDER/data/<set number>/ (default FOLDER: the folder of REMOTES.blr)\n"
      "  set name REMOTES.blr --remote 1..3 [--button 1..12] CAPTION\n"
      "      names a remote, or one of its buttons (Windows-1252, at most 124 characters;\n"
      "      characters it cannot hold are stored as \"?\")\n"
      "  set record REMOTES.blr --remote 1..3 --button 1..12 [--data-dir FOLDER] [--force]\n"
      "      records the button with rxbeam and says what the capture learned and whether it\n"
      "      is clean; exit status 1 when it has a warning (the capture is kept);\n"
      "      --force replaces a recorded signal\n"
      "  set clear REMOTES.blr --remote 1..3 [--button 1..12] [--data-dir FOLDER]\n"
      "      empties the captions of a remote (or one button) and removes their signals\n"
      "  set show REMOTES.blr [--data-dir FOLDER]\n"
      "      the set number, the captions and which buttons are recorded\n"
      "\n"
      "FORMAT: lirc (lircd.conf raw_codes), mode2 (pulse/space text), pronto (learned hex),\n"
      "        flipper (Flipper Zero .ir); import recognises the format when it is not given.\n"
      "--period-us US: sample period in microseconds; info and export use it instead of the\n"
      "        signal's timing file (recordings without one are otherwise read at 1 us, an estimate).\n"
      "--force: overwrite existing output files.\n";

// Commands that go through any number of files in one process.
bool takesManyFiles(std::string_view command)
{
    return command == "info" || command == "check";
}

bool takesValue(std::string_view option)
{
    return option == "--output" || option == "-o" || option == "--format" || option == "--period-us"
           || option == "--name" || option == "--remote" || option == "--data-dir" || option == "--search"
           || option == "--set" || option == "--slot" || option == "--buttons";
}

} // namespace

int main(int argc, char **argv)
{
    // info and check write a line or more per file, and are given thousands of files at
    // once: into a pipe or a file, output goes in large blocks rather than the stream's
    // default of one page, which would cost a system call every few files.
    if (!::isatty(STDOUT_FILENO)) {
        static char outputBuffer[64 * 1024];
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    }
    if (argc < 2) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    if (command == "--version") {
        std::cout << "brelo-signal " << brelo::kVersionText << "\n";
        return kExitOk;
    }
    if (command == "set")
        return runSet(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    Options options;
    bool haveInput = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (takesValue(arg)) {
            if (i + 1 >= argc) {
                std::cerr << "brelo-signal: " << arg << " needs a value\n";
                return kExitUsage;
            }
            const std::string value = argv[++i];
            if (arg == "--output" || arg == "-o")
                options.output = value;
            else if (arg == "--format")
                options.format = value;
            else if (arg == "--name")
                options.name = value;
            else if (arg == "--remote")
                options.remote = value;
            else if (arg == "--data-dir")
                options.dataDir = value;
            else if (arg == "--search")
                options.search = value;
            else if (arg == "--set")
                options.set = value;
            else if (arg == "--buttons")
                options.buttons = value;
            else if (arg == "--slot") {
                if (value != "1" && value != "2" && value != "3") {
                    std::cerr << "brelo-signal: --slot " << value << " is no remote slot; use 1, 2 or 3\n";
                    return kExitUsage;
                }
                options.slot = value[0] - '0';
            } else {
                double period = 0;
                const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), period);
                if (ec != std::errc() || end != value.data() + value.size() || !(period > 0)) {
                    std::cerr << "brelo-signal: --period-us " << value << " is not a positive number of microseconds\n";
                    return kExitUsage;
                }
                options.periodUs = period;
            }
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--carrier") {
            options.carrier = true;
        } else if (arg == "--pulses") {
            options.pulses = true;
        } else if (arg.starts_with("-") && arg != "-") {
            std::cerr << "brelo-signal: unknown option " << arg << "\n";
            return kExitUsage;
        } else if (!haveInput || takesManyFiles(command)) {
            if (!haveInput)
                options.input = std::string(arg);
            options.inputs.emplace_back(arg);
            haveInput = true;
        } else {
            std::cerr << "brelo-signal: one input file only (" << arg << " is one too many)\n";
            return kExitUsage;
        }
    }
    if (command == "remotes")
        return runRemotes(options, std::cout, std::cerr);
    if (!haveInput) {
        std::cerr << "brelo-signal: " << command << " needs an input file\n" << kUsage;
        return kExitUsage;
    }
    if (command == "info")
        return runInfo(options, std::cout, std::cerr);
    if (command == "check")
        return runCheck(options, std::cout, std::cerr);
    if (command == "export")
        return runExport(options, std::cout, std::cerr);
    if (command == "export-set")
        return runExportSet(options, std::cout, std::cerr);
    if (command == "import")
        return runImport(options, std::cout, std::cerr);
    if (command == "import-remote")
        return runImportRemote(options, std::cout, std::cerr);
    std::cerr << "brelo-signal: unknown command " << command << "\n" << kUsage;
    return kExitUsage;
}
