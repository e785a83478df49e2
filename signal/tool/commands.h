// The commands of brelo-signal. Each writes its results to out, its warnings and errors
// to err, and returns the process exit status.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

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

} // namespace brelo::signal::tool
