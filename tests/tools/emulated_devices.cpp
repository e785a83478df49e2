#include "emulated_devices.h"

#include <umockdev.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace brelo::testing {

struct EmulatedDevices::Node
{
    IoctlAnswer answer;
    UMockdevIoctlBase *handler = nullptr;
    // umockdev answers on its own thread.
    mutable std::mutex mutex;
    std::vector<DeviceCall> calls;
};

namespace {

gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user)
{
    auto *node = static_cast<EmulatedDevices::Node *>(user);
    DeviceCall call;
    call.request = umockdev_ioctl_client_get_request(client);
    const std::size_t size = _IOC_SIZE(call.request) > 4 ? 4 : _IOC_SIZE(call.request);
    UMockdevIoctlData *data = nullptr;
    if (size != 0) {
        GError *error = nullptr;
        data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
        if (data == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        std::memcpy(&call.value, data->data, size);
    }
    call.error = node->answer(call.request, call.value);
    if (data != nullptr && call.error == 0) {
        std::memcpy(data->data, &call.value, size);
    }
    {
        std::lock_guard<std::mutex> lock(node->mutex);
        node->calls.push_back(call);
    }
    umockdev_ioctl_client_complete(client, call.error == 0 ? 0 : -1, call.error);
    return TRUE;
}

gboolean onWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user)
{
    auto *node = static_cast<EmulatedDevices::Node *>(user);
    UMockdevIoctlData *data = umockdev_ioctl_client_get_arg(client);
    DeviceCall call;
    call.kind = DeviceCall::Write;
    call.data.assign(data->data, data->data + data->data_len);
    {
        std::lock_guard<std::mutex> lock(node->mutex);
        node->calls.push_back(call);
    }
    umockdev_ioctl_client_complete(client, data->data_len, 0);
    return TRUE;
}

} // namespace

EmulatedDevices::EmulatedDevices() : testbed_(umockdev_testbed_new()) {}

EmulatedDevices::~EmulatedDevices()
{
    for (auto &[name, node] : nodes_) {
        g_object_unref(node->handler);
    }
    g_object_unref(testbed_);
    for (auto &[name, node] : nodes_) {
        delete node;
    }
}

void EmulatedDevices::add(const std::string &name, const std::string &majorMinor, IoctlAnswer answer)
{
    const std::string description = "P: /devices/virtual/brelo-test/" + name + "\nN: " + name + "\nE: DEVNAME=/dev/"
                                    + name + "\nE: SUBSYSTEM=brelo-test\nA: dev=" + majorMinor + "\n";
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        const std::string message = error->message;
        g_clear_error(&error);
        throw std::runtime_error("cannot emulate /dev/" + name + ": " + message);
    }
    // Bytes fed to the node must reach the tool unchanged.
    const int master = umockdev_testbed_get_dev_fd(testbed_, ("/dev/" + name).c_str());
    termios mode{};
    tcgetattr(master, &mode);
    cfmakeraw(&mode);
    tcsetattr(master, TCSANOW, &mode);

    auto *node = new Node;
    node->answer = std::move(answer);
    node->handler = umockdev_ioctl_base_new();
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(onIoctl), node);
    g_signal_connect(node->handler, "handle-write", G_CALLBACK(onWrite), node);
    nodes_[name] = node;
    if (!umockdev_testbed_attach_ioctl(testbed_, ("/dev/" + name).c_str(), node->handler, &error)) {
        const std::string message = error->message;
        g_clear_error(&error);
        throw std::runtime_error("cannot answer calls on /dev/" + name + ": " + message);
    }
}

void EmulatedDevices::feed(const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    const int master = umockdev_testbed_get_dev_fd(testbed_, ("/dev/" + name).c_str());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(master, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            throw std::runtime_error("cannot feed /dev/" + name);
        }
        done += static_cast<std::size_t>(put);
    }
}

void EmulatedDevices::unplug(const std::string &name)
{
    // The reader hangs up once the terminal's other side closes; the testbed
    // closes its descriptor number itself later, so it goes on naming /dev/null.
    const int master = umockdev_testbed_get_dev_fd(testbed_, ("/dev/" + name).c_str());
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, master);
    ::close(null);
}

std::vector<DeviceCall> EmulatedDevices::calls(const std::string &name) const
{
    const Node *node = nodes_.at(name);
    std::lock_guard<std::mutex> lock(node->mutex);
    return node->calls;
}

std::map<std::string, std::string> EmulatedDevices::environment() const
{
    // A sanitized tool must accept the preload library ahead of its runtime.
    const char *asan = std::getenv("ASAN_OPTIONS");
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    std::map<std::string, std::string> entries{
        {"LD_PRELOAD", "libumockdev-preload.so.0"},
        {"UMOCKDEV_DIR", root},
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
    g_free(root);
    return entries;
}

} // namespace brelo::testing
