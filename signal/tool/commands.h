// The commands of brelo-signal. Each writes its results to out, its warnings and errors
// to err, and returns the process exit status.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "brelo/signal/signal_report.h"

namespace brelo::signal::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Options
{
    std::string input;
    std::vector<std::string> inputs; // every input file, input first
    std::optional<std::string> output;
    std::optional<std::string> format;
    std::optional<double> periodUs;
    std::optional<std::string> name;
    std::optional<std::string> remote;
    std::optional<std::string> dataDir;
    bool force = false;
    bool carrier = false;
    bool pulses = false;
    // remotes, import-remote
    std::optional<std::string> search;
    std::optional<std::string> set;
    std::optional<int> slot;
    std::optional<std::string> buttons; // KEY,KEY,...
};

// A command over any number of signal files (options.inputs), in one process. Each
// file is loaded and inspected once and handed to perFile, which writes what it has
// to say and returns the exit status the file earns. A file that cannot be read is
// reported on err, handed to unreadable when one is given (for output that names
// every file), and earns unreadableStatus; the files after it are still done.
// Returns the highest status a file earned (kExitOk for none).
using SignalFileAction = std::function<int(const std::string &path, const Inspection &inspection)>;
using UnreadableFileAction = std::function<void(const std::string &path, const std::string &error)>;
int forEachSignalFile(const Options &options, std::ostream &err, int unreadableStatus, const SignalFileAction &perFile,
                      const UnreadableFileAction &unreadable = {});

// info FILE...: text, or with --format json one JSON object per line and file.
int runInfo(const Options &options, std::ostream &out, std::ostream &err);
// Exit status 0 when every file is a clean capture, 1 when one has a warning, 2 when a file
// cannot be read (the others are still checked).
int runCheck(const Options &options, std::ostream &out, std::ostream &err);
int runExport(const Options &options, std::ostream &out, std::ostream &err);
int runExportSet(const Options &options, std::ostream &out, std::ostream &err);
int runImport(const Options &options, std::ostream &out, std::ostream &err);
// options.input: a lircd.conf file, or empty for LIRC's installed remote database.
int runRemotes(const Options &options, std::ostream &out, std::ostream &err);
int runImportRemote(const Options &options, std::ostream &out, std::ostream &err);
// set new|name|record|clear|show ...: the arguments after "set", parsed by the command itself.
int runSet(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err);

} // namespace brelo::signal::tool
