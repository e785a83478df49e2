#pragma once

// brelod's connection to an MQTT broker, through libmosquitto. The library's
// loop runs the connection on a thread of its own and reconnects (after 1 s,
// doubling up to 60 s); where it gives up (the first connection, errors it
// takes as fatal), the tries go on from the event loop with the same backoff.
// Everything the library reports is handed to the event loop's thread, where
// the handlers run. A will of "offline" on the status topic
// tells the others when brelod goes away without a word.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "mqtt_settings.h"

struct mosquitto;
struct mosquitto_message;

namespace brelo::daemon {

class MqttClient
{
public:
    struct Handlers
    {
        std::function<void()> connected;                  // (again): subscribe and announce
        std::function<void(const std::string &why)> lost; // the connection went away; it is retried
        std::function<void(const std::string &topic, const std::string &payload)> message;
        std::function<void(const std::string &)> log;
    };

    // Nothing is sent before start(). The will is published by the broker when
    // the connection ends without a goodbye.
    MqttClient(asio::io_context &io, MqttSettings settings, std::string willTopic, std::string willPayload,
               Handlers handlers);
    ~MqttClient();
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Starts connecting in the background; false, with error, when the
    // settings cannot be used at all (a missing CA file, say). A broker that
    // cannot be reached yet is no error: it is tried again and again.
    bool start(std::string &error);

    // Published at QoS 1, taken at QoS 0 (never twice). Safe from the event loop's thread while connected or not
    // (a publish while the broker is away is dropped; discovery is sent on
    // every connection anyway).
    void subscribe(const std::string &topicFilter);
    void publish(const std::string &topic, const std::string &payload, bool retain);

    // Says goodbye: publishes payload on topic (retained), then disconnects and
    // waits for the library's thread to end.
    void finish(const std::string &topic, const std::string &payload);

private:
    struct Shared;
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onLibraryLog(mosquitto *, void *self, int level, const char *text);
    void connectFirst(std::chrono::seconds nextDelay);
    void startLoop(std::chrono::seconds nextDelay);
    void post(std::function<void()> work);

    asio::io_context &io_;
    MqttSettings settings_;
    std::string willTopic_;
    std::string willPayload_;
    Handlers handlers_;
    std::shared_ptr<bool> alive_; // false once destroyed: work posted before that is dropped
    asio::steady_timer retry_;    // the first connection's next try
    mosquitto *mosq_ = nullptr;
    std::thread loop_;           // the library's loop while it runs
    bool everConnected_ = false; // a later try starts again at the first delay
    bool finished_ = false;
};

} // namespace brelo::daemon
