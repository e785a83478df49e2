#include "mqtt_rig.h"

#include <csignal>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "daemon_rig.h"

namespace brelo::testing {

namespace {

bool accepts(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool makeTestCertificates(const std::filesystem::path &folder, TestCertificates &made, std::string &error)
{
    std::filesystem::create_directories(folder);
    made = {folder / "ca.crt", folder / "server.crt", folder / "server.key"};
    std::ofstream(folder / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    const std::string openssl = findProgram("openssl");
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         (folder / "ca.key").string(), "-out", made.ca.string(), "-days", "2", "-subj", "/CN=Brelo test CA"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", made.key.string(),
         "-out", (folder / "server.csr").string(), "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", (folder / "server.csr").string(), "-CA", made.ca.string(), "-CAkey",
         (folder / "ca.key").string(), "-CAcreateserial", "-out", made.certificate.string(), "-days", "2", "-extfile",
         (folder / "server.ext").string()},
    };
    for (const std::vector<std::string> &step : steps) {
        std::filesystem::create_directories(folder / "openssl");
        const ToolResult result = runTool(openssl, step, {}, folder / "openssl");
        if (result.exitStatus != 0) {
            error = result.out + result.err;
            return false;
        }
    }
    return true;
}

MqttBroker::MqttBroker(std::filesystem::path folder, const TestCertificates *certificates,
                       std::vector<std::pair<std::string, std::string>> users)
    : folder_(std::move(folder)), port_(freeTcpPort())
{
    std::filesystem::create_directories(folder_);
    std::ofstream config(folder_ / "mosquitto.conf");
    config << "listener " << port_ << " 127.0.0.1\n"
           << "persistence false\n";
    // Started by root, it would read its files as the user "mosquitto", who
    // may not enter the test's private folder.
    if (::geteuid() == 0) {
        config << "user root\n";
    }
    if (certificates != nullptr) {
        ca_ = certificates->ca;
        config << "cafile " << certificates->ca.string() << "\n"
               << "certfile " << certificates->certificate.string() << "\n"
               << "keyfile " << certificates->key.string() << "\n";
    }
    if (users.empty()) {
        config << "allow_anonymous true\n";
    } else {
        const std::filesystem::path passwords = folder_ / "passwords";
        std::ofstream(passwords).close();
        std::filesystem::create_directories(folder_ / "passwd");
        for (const auto &[user, password] : users) {
            runTool(findProgram("mosquitto_passwd"), {"-b", passwords.string(), user, password}, {},
                    folder_ / "passwd");
        }
        config << "allow_anonymous false\npassword_file " << passwords.string() << "\n";
    }
}

MqttBroker::~MqttBroker()
{
    stop();
}

bool MqttBroker::start()
{
    std::filesystem::create_directories(folder_ / "run");
    process_ = std::make_unique<RunningTool>(findProgram("mosquitto"),
                                             std::vector<std::string>{"-c", (folder_ / "mosquitto.conf").string()},
                                             std::map<std::string, std::string>{}, folder_ / "run");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(port_)) {
        if (std::chrono::steady_clock::now() > deadline || !process_->running()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void MqttBroker::stop()
{
    if (process_) {
        process_->sendSignal(SIGTERM);
        process_->wait();
        process_.reset();
    }
}

std::string MqttBroker::log() const
{
    return readText(folder_ / "run" / "tool.err") + readText(folder_ / "run" / "tool.out");
}

std::string MqttBroker::url() const
{
    return std::string(ca_.empty() ? "mqtt" : "mqtts") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> MqttBroker::clientArgs() const
{
    std::vector<std::string> args{"-h", "127.0.0.1", "-p", std::to_string(port_)};
    if (!ca_.empty()) {
        args.insert(args.end(), {"--cafile", ca_.string()});
    }
    return args;
}

int MqttBroker::publish(const std::string &topic, const std::string &payload) const
{
    const std::filesystem::path scratch = folder_ / ("client" + std::to_string(++runs_));
    std::filesystem::create_directories(scratch);
    std::ofstream(scratch / "payload", std::ios::binary) << payload;
    std::vector<std::string> args = clientArgs();
    args.insert(args.end(), {"-q", "1", "-t", topic, "-f", (scratch / "payload").string()});
    return runTool(findProgram("mosquitto_pub"), args, {}, scratch).exitStatus;
}

std::optional<std::string> MqttBroker::retained(const std::string &topic, std::chrono::milliseconds limit) const
{
    const std::filesystem::path scratch = folder_ / ("client" + std::to_string(++runs_));
    std::filesystem::create_directories(scratch);
    std::vector<std::string> args = clientArgs();
    const long seconds = std::max<long>(1, static_cast<long>(limit.count() / 1000));
    args.insert(args.end(), {"-t", topic, "-C", "1", "-W", std::to_string(seconds)});
    const ToolResult result = runTool(findProgram("mosquitto_sub"), args, {}, scratch);
    if (result.exitStatus != 0 || result.out.empty()) {
        return std::nullopt;
    }
    return result.out.substr(0, result.out.size() - (result.out.back() == '\n' ? 1 : 0));
}

MqttSubscriber::MqttSubscriber(const MqttBroker &broker, const std::filesystem::path &scratch, const std::string &topic)
    : scratch_(scratch)
{
    std::filesystem::create_directories(scratch_);
    const std::string probe = "brelo-test/probe/" + scratch_.filename().string();
    std::vector<std::string> args = broker.clientArgs();
    args.insert(args.end(), {"-v", "-q", "1", "-t", topic, "-t", probe});
    process_ = std::make_unique<RunningTool>(findProgram("mosquitto_sub"), args, std::map<std::string, std::string>{},
                                             scratch_);
    // Subscribed once a message on its own probe topic comes through.
    for (int i = 0; i < 100 && !subscribed_; ++i) {
        broker.publish(probe, "here");
        subscribed_ = process_->waitForOutput(probe + " here", std::chrono::milliseconds(100));
    }
}

bool MqttSubscriber::saw(const std::string &text, std::chrono::milliseconds limit)
{
    return process_->waitForOutput(text, limit);
}

std::string MqttSubscriber::output() const
{
    return readText(scratch_ / "tool.out");
}

} // namespace brelo::testing
