// brelo-signal set: making, naming, recording and showing a remote set without the
// desktop program, through the same file rules as its Save and Record Signal.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "brelo/formats/file_io.h"
#include "brelo/formats/remote_set_store.h"
#include "brelo/formats/set_number.h"
#include "brelo/formats/signal_file.h"
#include "brelo/formats/windows1252.h"
#include "brelo/signal/capture_check.h"
#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/signal_report.h"
#include "commands.h"

namespace brelo::signal::tool {
namespace {

namespace fs = std::filesystem;

struct SetArguments
{
    std::string command;
    std::vector<std::string> positional; // FILE, then CAPTION for name
    int remote = 0;                      // 0: not given
    int button = 0;
    std::optional<std::string> dataDir;
    bool force = false;
};

bool parseSlot(std::string_view option, std::string_view value, int highest, int *slot, std::ostream &err)
{
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), *slot);
    if (ec != std::errc() || end != value.data() + value.size() || *slot < 1 || *slot > highest) {
        err << "brelo-signal: " << option << " " << value << " is no slot; use 1 to " << highest << "\n";
        return false;
    }
    return true;
}

std::optional<SetArguments> parseSetArguments(const std::vector<std::string> &args, std::ostream &err)
{
    SetArguments parsed;
    if (args.empty()) {
        err << "brelo-signal: set needs a command: new, name, record, clear or show\n";
        return std::nullopt;
    }
    parsed.command = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool takesValue = arg == "--remote" || arg == "--button" || arg == "--data-dir";
        if (takesValue && i + 1 >= args.size()) {
            err << "brelo-signal: " << arg << " needs a value\n";
            return std::nullopt;
        }
        if (arg == "--remote") {
            if (!parseSlot(arg, args[++i], kRemoteCount, &parsed.remote, err))
                return std::nullopt;
        } else if (arg == "--button") {
            if (!parseSlot(arg, args[++i], kButtonCount, &parsed.button, err))
                return std::nullopt;
        } else if (arg == "--data-dir") {
            parsed.dataDir = args[++i];
        } else if (arg == "--force") {
            parsed.force = true;
        } else if (arg == "--") {
            parsed.positional.insert(parsed.positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            err << "brelo-signal: unknown option " << arg << " for set " << parsed.command << "\n";
            return std::nullopt;
        } else {
            parsed.positional.push_back(arg);
        }
    }
    return parsed;
}

std::string dataRootOf(const SetArguments &args)
{
    return args.dataDir ? *args.dataDir : fs::absolute(args.positional[0]).parent_path().string();
}

// The captions and set number of an existing set, or nullopt having said why.
std::optional<RemoteSetCaptions> readExistingSet(const std::string &path, std::ostream &err)
{
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        err << "brelo-signal: " << path << " does not exist; make it with brelo-signal set new " << path << "\n";
        return std::nullopt;
    }
    std::string error;
    auto captions = readRemoteSetCaptions(path, &error);
    if (!captions)
        err << "brelo-signal: " << error << "\n";
    return captions;
}

// The signal file of a slot in a set that has a number, or nullopt having said why.
std::optional<std::string> signalPathOf(const std::string &path, const RemoteSetCaptions &set, const std::string &root,
                                        int remote, int button, std::ostream &err)
{
    if (!formats::namesSet(set.setNumber)) {
        err << "brelo-signal: " << path << " has no set number yet, so it has no folder for signals; make the set "
            << "with brelo-signal set new\n";
        return std::nullopt;
    }
    return formats::signalFilePath(root, set.setNumber, remote, button);
}

int runNew(const SetArguments &args, const RemoteSetCaptions *, std::ostream &out, std::ostream &err)
{
    const std::string root = dataRootOf(args);
    std::string error;
    const std::optional<int> number = formats::createRemoteSet(args.positional[0], root, &error);
    if (!number) {
        err << "brelo-signal: " << error << "\n";
        return kExitFailure;
    }
    out << args.positional[0] << ": new set " << *number << ", its signals in "
        << *formats::setFolderPath(root, std::to_string(*number)) << "\n";
    return kExitOk;
}

int runName(const SetArguments &args, const RemoteSetCaptions *, std::ostream &out, std::ostream &err)
{
    const std::string &path = args.positional[0];
    const std::string &caption = args.positional[1];
    std::string error;
    if (!formats::writeCaption(path, args.remote, args.button, caption, &error)) {
        err << "brelo-signal: " << error << "\n";
        return kExitFailure;
    }
    const std::string shown = windows1252ToUtf8(*formats::storedCaption(caption, &error));
    out << "remote " << args.remote;
    if (args.button != 0)
        out << " button " << args.button;
    out << ": \"" << shown << "\"";
    if (shown != caption)
        out << " (characters Windows-1252 cannot hold are stored as \"?\")";
    out << "\n";
    return kExitOk;
}

// rxbeam beside this program, else on PATH: the recorder the window runs.
std::string recorderProgram()
{
    std::error_code ec;
    const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / "rxbeam";
    if (!ec && ::access(beside.c_str(), X_OK) == 0)
        return beside.string();
    return "rxbeam";
}

// Runs rxbeam on path with this program's terminal; its exit status, or -1.
int runRecorder(const std::string &path, std::ostream &err)
{
    const std::string program = recorderProgram();
    const pid_t child = ::fork();
    if (child < 0) {
        err << "brelo-signal: cannot start rxbeam: " << std::strerror(errno) << "\n";
        return -1;
    }
    if (child == 0) {
        const char *argv[] = {program.c_str(), path.c_str(), nullptr};
        ::execvp(argv[0], const_cast<char *const *>(argv));
        const std::string message = "brelo-signal: cannot start rxbeam: " + std::string(std::strerror(errno)) + "\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message.data(), message.size());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runRecord(const SetArguments &args, const RemoteSetCaptions *set, std::ostream &out, std::ostream &err)
{
    const std::string &path = args.positional[0];
    const std::string root = dataRootOf(args);
    const auto signal = signalPathOf(path, *set, root, args.remote, args.button, err);
    if (!signal)
        return kExitFailure;
    std::error_code ec;
    if (!fs::is_directory(formats::folderOf(*signal), ec)) {
        err << "brelo-signal: the set folder " << formats::folderOf(*signal) << " does not exist; give the folder "
            << "that holds data/ with --data-dir\n";
        return kExitFailure;
    }
    if (fs::exists(*signal, ec) && !args.force) {
        err << "brelo-signal: " << *signal << " already holds a signal; give --force to replace it\n";
        return kExitFailure;
    }
    const int status = runRecorder(*signal, err);
    if (status != 0) {
        err << "brelo-signal: nothing was recorded (rxbeam ended with status " << status << ")\n";
        return kExitFailure;
    }
    std::string error;
    const auto inspection = inspectSignalFile(*signal, std::nullopt, &error);
    if (!inspection) {
        err << "brelo-signal: the capture cannot be read back: " << error << "\n";
        return kExitFailure;
    }
    const CaptureVerdict verdict = checkCapture(*inspection);
    out << verdictLine(verdict) << "\n";
    if (verdict.isClean())
        return kExitOk;
    // Kept, as Record Signal keeps it when the user says No; the status tells a script.
    out << "What to do: " << verdict.remedy << ".\n";
    return kExitFailure;
}

int runClear(const SetArguments &args, const RemoteSetCaptions *set, std::ostream &out, std::ostream &err)
{
    const std::string &path = args.positional[0];
    const std::string root = dataRootOf(args);
    std::vector<std::pair<int, formats::Record>> records;
    std::vector<int> buttons;
    if (args.button == 0) {
        records.emplace_back(formats::kFirstRemoteCaptionRecord + args.remote - 1, formats::Record::fromText(""));
        for (int b = 1; b <= kButtonCount; ++b)
            buttons.push_back(b);
    } else {
        buttons.push_back(args.button);
    }
    for (const int b : buttons)
        records.emplace_back(buttonRecordNumber(args.remote, b), formats::Record::fromText(""));
    std::string error;
    if (!formats::writeRecords(path, records, &error)) {
        err << "brelo-signal: " << error << "\n";
        return kExitFailure;
    }
    int removed = 0;
    if (formats::namesSet(set->setNumber)) {
        for (const int b : buttons) {
            const auto signal = formats::signalFilePath(root, set->setNumber, args.remote, b);
            for (const std::string &file : {*signal, formats::timingFilePath(*signal)}) {
                std::error_code ec;
                const bool gone = fs::remove(file, ec);
                if (ec) {
                    err << "brelo-signal: cannot remove " << file << ": " << ec.message() << "\n";
                    return kExitFailure;
                }
                removed += gone && file == *signal ? 1 : 0;
            }
        }
    }
    out << "remote " << args.remote;
    if (args.button != 0)
        out << " button " << args.button;
    out << " cleared; " << removed << " signals removed\n";
    return kExitOk;
}

int runShow(const SetArguments &args, const RemoteSetCaptions *set, std::ostream &out, std::ostream &)
{
    const std::string &path = args.positional[0];
    const std::string root = dataRootOf(args);
    const bool named = formats::namesSet(set->setNumber);
    out << path << ": set " << set->setNumber;
    if (named)
        out << ", signals in " << *formats::setFolderPath(root, set->setNumber);
    else
        out << " (no set number yet: no folder for signals)";
    out << "\n";
    for (int r = 1; r <= kRemoteCount; ++r) {
        out << "remote " << r << ": \"" << set->remotes[r - 1] << "\"\n";
        for (int b = 1; b <= kButtonCount; ++b) {
            std::error_code ec;
            const bool recorded = named && fs::exists(*formats::signalFilePath(root, set->setNumber, r, b), ec) && !ec;
            out << "  button " << b << ": \"" << set->buttons[r - 1][b - 1] << "\"" << (recorded ? "  recorded" : "")
                << "\n";
        }
    }
    return kExitOk;
}

} // namespace

int runSet(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err)
{
    struct Command
    {
        const char *name;
        std::size_t files; // positional arguments, FILE first
        bool remote;       // --remote required
        bool button;       // --button required
        const char *usage;
        int (*run)(const SetArguments &, const RemoteSetCaptions *, std::ostream &, std::ostream &);
    };
    static constexpr Command kCommands[] = {
        {"new", 1, false, false, "FILE [--data-dir FOLDER]", runNew},
        {"name", 2, true, false, "FILE --remote N [--button B] CAPTION", runName},
        {"record", 1, true, true, "FILE --remote N --button B", runRecord},
        {"clear", 1, true, false, "FILE --remote N [--button B]", runClear},
        {"show", 1, false, false, "FILE", runShow},
    };
    const std::optional<SetArguments> args = parseSetArguments(arguments, err);
    if (!args)
        return kExitUsage;
    for (const Command &command : kCommands) {
        if (args->command != command.name)
            continue;
        if (args->positional.size() != command.files || (command.remote && args->remote == 0)
            || (command.button && args->button == 0)) {
            err << "brelo-signal: set " << command.name << " needs " << command.usage << "\n";
            return kExitUsage;
        }
        // Every command but new works on a set that exists.
        std::optional<RemoteSetCaptions> set;
        if (args->command != "new") {
            set = readExistingSet(args->positional[0], err);
            if (!set)
                return kExitFailure;
        }
        return command.run(*args, set ? &*set : nullptr, out, err);
    }
    err << "brelo-signal: unknown set command " << args->command << "; use new, name, record, clear or show\n";
    return kExitUsage;
}

} // namespace brelo::signal::tool
