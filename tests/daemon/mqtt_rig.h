#pragma once

// A real MQTT broker (Debian's mosquitto) for the tests, on a free loopback
// port with a configuration file of its own, and Debian's mosquitto_pub and
// mosquitto_sub in Home Assistant's place.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace brelo::testing {

// A test CA and a certificate it signed for 127.0.0.1, made with openssl.
struct TestCertificates
{
    std::filesystem::path ca;
    std::filesystem::path certificate;
    std::filesystem::path key;
};
// false when openssl failed (what it said is in error).
bool makeTestCertificates(const std::filesystem::path &folder, TestCertificates &made, std::string &error);

class MqttBroker
{
public:
    // folder holds its configuration and what it prints. certificates: a TLS
    // listener; users: "name:password" pairs, then anonymous clients are refused.
    MqttBroker(std::filesystem::path folder, const TestCertificates *certificates = nullptr,
               std::vector<std::pair<std::string, std::string>> users = {});
    ~MqttBroker();

    // Starts it (again, on the same port); false when it does not listen within the limit.
    bool start();
    void stop();
    // What it printed (why it did not start, say).
    std::string log() const;
    unsigned short port() const { return port_; }
    std::string url() const;

    // mosquitto_pub, QoS 1; its exit status.
    int publish(const std::string &topic, const std::string &payload) const;
    // The retained message on topic; nullopt when none comes within the limit.
    std::optional<std::string> retained(const std::string &topic,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // What a client needs to reach it: host, port and, with TLS, the CA.
    std::vector<std::string> clientArgs() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path ca_;
    unsigned short port_;
    std::unique_ptr<RunningTool> process_;
    mutable int runs_ = 0; // a scratch folder per client run
};

// mosquitto_sub in the background, subscribed before the constructor returns.
class MqttSubscriber
{
public:
    MqttSubscriber(const MqttBroker &broker, const std::filesystem::path &scratch, const std::string &topic);
    bool subscribed() const { return subscribed_; }
    // Waits until its output (lines "topic payload") holds text.
    bool saw(const std::string &text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string output() const;

private:
    std::filesystem::path scratch_;
    std::unique_ptr<RunningTool> process_;
    bool subscribed_ = false;
};

} // namespace brelo::testing
