#include "mqtt_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <asio/post.hpp>
#include <mosquitto.h>

#include "mqtt_requests.h"

namespace brelo::daemon {

namespace {

// What brelod publishes (status, discovery, answers) goes at least once.
constexpr int kQos = 1;
// What it takes comes at most once: a press the broker delivered again after
// a lost acknowledgement would be a second click (a power toggle undone).
constexpr int kSubscribeQos = 0;
constexpr int kKeepAliveSeconds = 30;
constexpr const char *kSystemCaFolder = "/etc/ssl/certs";
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLastRetrySeconds = 60;

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string errorText(int rc)
{
    // For MOSQ_ERR_ERRNO the library gives errno's words itself.
    return mosquitto_strerror(rc);
}

} // namespace

MqttClient::MqttClient(asio::io_context &io, MqttSettings settings, std::string willTopic, std::string willPayload,
                       Handlers handlers)
    : io_(io), settings_(std::move(settings)), willTopic_(std::move(willTopic)), willPayload_(std::move(willPayload)),
      handlers_(std::move(handlers)), alive_(std::make_shared<bool>(true)), retry_(io)
{
    initialiseLibrary();
}

MqttClient::~MqttClient()
{
    *alive_ = false;
    if (mosq_ != nullptr) {
        if (loop_.joinable()) {
            mosquitto_disconnect(mosq_);
            loop_.join();
        }
        mosquitto_destroy(mosq_);
    }
}

void MqttClient::post(std::function<void()> work)
{
    asio::post(io_, [alive = alive_, work = std::move(work)] {
        if (*alive) {
            work();
        }
    });
}

bool MqttClient::start(std::string &error)
{
    const std::string clientId = "brelo-" + settings_.id;
    mosq_ = mosquitto_new(clientId.c_str(), true, this);
    if (mosq_ == nullptr) {
        error = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Answers and acknowledgements are small: each goes out at once rather
    // than waiting for the broker to acknowledge the last one.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    mosquitto_reconnect_delay_set(mosq_, kFirstRetrySeconds, kLastRetrySeconds, true);
    int rc = mosquitto_will_set(mosq_, willTopic_.c_str(), static_cast<int>(willPayload_.size()), willPayload_.data(),
                                kQos, true);
    if (rc == MOSQ_ERR_SUCCESS && (!settings_.user.empty() || settings_.password)) {
        rc = mosquitto_username_pw_set(mosq_, settings_.user.empty() ? nullptr : settings_.user.c_str(),
                                       settings_.password ? settings_.password->c_str() : nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls) {
        // The system's CAs as a folder: libmosquitto 2.0's own "use the OS
        // certificates" option is forgotten after a failed try, and every
        // later try fails without even reaching the broker.
        rc = settings_.caFile.empty()
                 ? mosquitto_tls_set(mosq_, nullptr, kSystemCaFolder, nullptr, nullptr, nullptr)
                 : mosquitto_tls_set(mosq_, settings_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS) {
            // The broker's certificate must name the host: never skipped.
            rc = mosquitto_tls_insecure_set(mosq_, false);
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up the MQTT connection: " + errorText(rc);
        return false;
    }
    mosquitto_log_callback_set(mosq_, &MqttClient::onLibraryLog);
    connectFirst(std::chrono::seconds(kFirstRetrySeconds));
    return true;
}

// The library reconnects by itself only once it has been connected: until
// the broker answers the first time, the tries are ours, with the same backoff.
void MqttClient::connectFirst(std::chrono::seconds nextDelay)
{
    if (finished_) {
        return;
    }
    const int rc = mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port, kKeepAliveSeconds);
    if (rc == MOSQ_ERR_SUCCESS) {
        startLoop(nextDelay);
        return;
    }
    if (nextDelay == std::chrono::seconds(kFirstRetrySeconds) || nextDelay == std::chrono::seconds(kLastRetrySeconds)) {
        handlers_.log("the MQTT broker " + settings_.host + ":" + std::to_string(settings_.port)
                      + " cannot be reached yet (" + errorText(rc) + "); trying again");
    }
    retry_.expires_after(nextDelay);
    retry_.async_wait([this, alive = alive_, nextDelay](const std::error_code &ec) {
        if (!ec && *alive) {
            connectFirst(std::min(nextDelay * 2, std::chrono::seconds(kLastRetrySeconds)));
        }
    });
}

// The library's loop, on a thread of ours rather than mosquitto_loop_start()'s:
// it reconnects by itself after a lost connection, but ends for good on errors
// it takes as fatal (a certificate refused, say), and then the next try is ours.
void MqttClient::startLoop(std::chrono::seconds nextDelay)
{
    mosquitto_threaded_set(mosq_, true);
    loop_ = std::thread([this, nextDelay] {
        const int rc = mosquitto_loop_forever(mosq_, -1, 1);
        post([this, rc, nextDelay] {
            if (loop_.joinable()) {
                loop_.join();
            }
            if (finished_) {
                return;
            }
            const std::chrono::seconds delay = everConnected_ ? std::chrono::seconds(kFirstRetrySeconds) : nextDelay;
            handlers_.lost("the MQTT connection ended: " + errorText(rc));
            retry_.expires_after(delay);
            retry_.async_wait([this, alive = alive_, delay](const std::error_code &ec) {
                if (!ec && *alive) {
                    connectFirst(std::min(delay * 2, std::chrono::seconds(kLastRetrySeconds)));
                }
            });
        });
    });
}

void MqttClient::subscribe(const std::string &topicFilter)
{
    if (mosq_ != nullptr) {
        mosquitto_subscribe(mosq_, nullptr, topicFilter.c_str(), kSubscribeQos);
    }
}

void MqttClient::publish(const std::string &topic, const std::string &payload, bool retain)
{
    if (mosq_ != nullptr && !finished_) {
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos,
                          retain);
    }
}

void MqttClient::finish(const std::string &topic, const std::string &payload)
{
    if (mosq_ == nullptr || finished_) {
        return;
    }
    if (!loop_.joinable()) {
        finished_ = true;
        retry_.cancel();
        return;
    }
    publish(topic, payload, true);
    finished_ = true;
    retry_.cancel();
    mosquitto_disconnect(mosq_);
    loop_.join();
}

void MqttClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    if (rc != 0) {
        const std::string why = mosquitto_connack_string(rc);
        client->post([client, why] { client->handlers_.lost("the MQTT broker refused the connection: " + why); });
        return;
    }
    client->post([client] {
        client->everConnected_ = true;
        client->handlers_.connected();
    });
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    if (rc == 0) {
        return; // our own goodbye
    }
    const std::string why = mosquitto_strerror(rc);
    client->post([client, why] { client->handlers_.lost(why); });
}

void MqttClient::onLibraryLog(mosquitto *, void *self, int level, const char *text)
{
    // Only what explains a failure (a certificate refused, say); the rest is chatter.
    if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr) {
        return;
    }
    auto *client = static_cast<MqttClient *>(self);
    client->post([client, line = std::string(text)] { client->handlers_.log("MQTT: " + line); });
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    if (message == nullptr || message->topic == nullptr || message->payloadlen < 0) {
        return;
    }
    // One byte past the limit is enough for the refusal to say so.
    const std::size_t length
        = std::min<std::size_t>(static_cast<std::size_t>(message->payloadlen), kMaxMqttPayloadBytes + 1);
    std::string topic(message->topic);
    std::string payload
        = length == 0 ? std::string() : std::string(static_cast<const char *>(message->payload), length);
    client->post([client, topic = std::move(topic), payload = std::move(payload)] {
        client->handlers_.message(topic, payload);
    });
}

} // namespace brelo::daemon
