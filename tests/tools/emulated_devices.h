#pragma once

// Device nodes emulated with umockdev for the tools started by a test: the
// tools run with libumockdev-preload.so.0, see the nodes of a private /dev,
// and their ioctl and write calls on a node come to an answering function
// in the test. Reads are left to the pseudo-terminal behind each node, which
// the test feeds, so that poll works and reads in binaries built with
// _FORTIFY_SOURCE (which bypass an emulated read) see the same bytes.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace brelo::testing {

// One call a tool made on an emulated node.
struct DeviceCall
{
    enum Kind { Ioctl, Write } kind = Ioctl;
    unsigned long request = 0;      // Ioctl
    std::uint32_t value = 0;        // Ioctl: the argument after the answer (0 without one)
    int error = 0;                  // what the answer failed the call with
    std::vector<std::uint8_t> data; // Write: the bytes
};

// Answers one ioctl. `value` holds the argument (up to 4 bytes) as the tool
// passed it and is handed back to it; return 0, or an errno to fail the call.
using IoctlAnswer = std::function<int(unsigned long request, std::uint32_t &value)>;

class EmulatedDevices
{
public:
    EmulatedDevices();
    ~EmulatedDevices();
    EmulatedDevices(const EmulatedDevices &) = delete;
    EmulatedDevices &operator=(const EmulatedDevices &) = delete;

    // Adds /dev/NAME (major:minor majorMinor) whose calls `answer` serves.
    void add(const std::string &name, const std::string &majorMinor, IoctlAnswer answer);

    // Bytes the tool will read from /dev/NAME.
    void feed(const std::string &name, const std::vector<std::uint8_t> &bytes);

    // Takes /dev/NAME away, as when the device is unplugged: a program that
    // holds it open sees it hang up.
    void unplug(const std::string &name);

    // The calls made on /dev/NAME so far, in order.
    std::vector<DeviceCall> calls(const std::string &name) const;

    // What a tool needs in its environment to see the devices.
    std::map<std::string, std::string> environment() const;

    struct Node; // one emulated node; its calls come in on umockdev's thread

private:
    UMockdevTestbed *testbed_ = nullptr;
    std::map<std::string, Node *> nodes_;
};

} // namespace brelo::testing
