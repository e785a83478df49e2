// Start-up of two programs side by side: how long from the start of a program
// until the X server maps its first window, and how much memory it then holds.
//
//   startup-bench RUNS GOAL PROGRAM BASELINE
//
// Runs PROGRAM and BASELINE RUNS times each, taking turns so that both see the
// same load, in the current folder, on the X display that DISPLAY names (best a
// virtual one without a window manager: then nothing but the program decides
// when its window maps). The clock starts just before the program is spawned
// and stops when the X server reports the map of a window whose _NET_WM_PID is
// the program's; resident memory is read from /proc once the program has had
// kSettle to finish what it does after mapping. Prints the medians and their
// ratios; exits 1 when either ratio is above GOAL (say 1.1), 2 on a failure.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMapTimeLimit = std::chrono::seconds(20);
constexpr auto kSettle = std::chrono::milliseconds(500);

struct Start
{
    double milliseconds = 0;
    double cpuMilliseconds = 0; // on a CPU until the map: less swayed by other load than the time
    long residentKiB = 0;
};

class Display
{
public:
    Display()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0)
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Top-level windows are the root's children: their maps reach us as
        // the root's substructure events.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        pidAtom_ = atom("_NET_WM_PID");
        xcb_flush(connection_);
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    bool usable() const { return xcb_connection_has_error(connection_) == 0 && pidAtom_ != XCB_NONE; }

    // Waits for the map of a window of process pid; the time it was reported.
    std::optional<Clock::time_point> waitForMap(pid_t pid, Clock::time_point deadline)
    {
        pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (Clock::now() < deadline) {
            xcb_generic_event_t *event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection_) != 0)
                    return std::nullopt;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                ::poll(&watched, 1, static_cast<int>(std::max<long>(1, left.count())));
                continue;
            }
            const auto at = Clock::now();
            const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
            std::free(event);
            if (mapped && pidOf(window) == pid)
                return at;
        }
        return std::nullopt;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    pid_t pidOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4)
            pid = static_cast<pid_t>(*static_cast<std::uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = XCB_NONE;
};

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// CPU time of the process's threads so far (those that ended are not counted).
double cpuMilliseconds(pid_t pid)
{
    double total = 0;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds)
            total += nanoseconds / 1e6;
    }
    return total;
}

void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<Start> startOnce(Display &display, const std::string &program)
{
    char *const argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = 0;
    const auto started = Clock::now();
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "startup-bench: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    const auto mapped = display.waitForMap(pid, started + kMapTimeLimit);
    if (!mapped) {
        std::fprintf(stderr, "startup-bench: %s mapped no window within %lld s\n", program.c_str(),
                     static_cast<long long>(kMapTimeLimit.count()));
        stop(pid);
        return std::nullopt;
    }
    Start start;
    start.milliseconds = std::chrono::duration<double, std::milli>(*mapped - started).count();
    start.cpuMilliseconds = cpuMilliseconds(pid);
    std::this_thread::sleep_for(kSettle);
    start.residentKiB = residentKiB(pid);
    stop(pid);
    return start;
}

template<typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 || std::atoi(argv[1]) < 1 || std::atof(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: startup-bench RUNS GOAL PROGRAM BASELINE\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const double goal = std::atof(argv[2]);
    const std::string programs[] = {argv[3], argv[4]};
    Display display;
    if (!display.usable()) {
        std::fprintf(stderr, "startup-bench: cannot use the X display %s\n", std::getenv("DISPLAY"));
        return 2;
    }
    std::vector<double> times[2];
    std::vector<double> cpu[2];
    std::vector<long> memory[2];
    // One unmeasured start each: the first start reads everything from disk.
    for (int round = -1; round < runs; ++round) {
        for (int p = 0; p < 2; ++p) {
            const auto start = startOnce(display, programs[p]);
            if (!start)
                return 2;
            if (round < 0)
                continue;
            times[p].push_back(start->milliseconds);
            cpu[p].push_back(start->cpuMilliseconds);
            memory[p].push_back(start->residentKiB);
        }
    }
    const double time[] = {median(times[0]), median(times[1])};
    const double cpuTime[] = {median(cpu[0]), median(cpu[1])};
    const long kib[] = {median(memory[0]), median(memory[1])};
    const double timeRatio = time[0] / time[1];
    const double memoryRatio = static_cast<double>(kib[0]) / static_cast<double>(kib[1]);
    std::printf("median of %d starts each\n%-40s %14s %14s %14s\n", runs, "program", "start to map", "CPU to map",
                "resident");
    for (int p = 0; p < 2; ++p)
        std::printf("%-40s %11.1f ms %11.1f ms %10ld KiB\n", programs[p].c_str(), time[p], cpuTime[p], kib[p]);
    std::printf("%-40s %14.3f %14.3f %14.3f   (goal: time and memory at most %.2f)\n", "ratio", timeRatio,
                cpuTime[0] / cpuTime[1], memoryRatio, goal);
    return timeRatio <= goal && memoryRatio <= goal ? 0 : 1;
}
