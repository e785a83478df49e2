#include "mqtt_bridge.h"

#include <sys/stat.h>

#include "ha_discovery.h"
#include "mqtt_requests.h"

namespace brelo::daemon {

namespace {

// Text from the broker as one log line: cut short, control characters
// shown as '?', so a message cannot forge lines of the log.
std::string loggable(std::string_view text, std::size_t most = 120)
{
    std::string shown;
    for (const char c : text.substr(0, most)) {
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    if (text.size() > most) {
        shown += "...";
    }
    return shown;
}

bool isRegularFile(const std::string &path)
{
    struct stat info
    {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

MqttBridge::MqttBridge(asio::io_context &io, SetFollower &set, DeviceQueue &queue, MqttSettings settings, Log log,
                       bool receiving)
    : io_(io), set_(set), queue_(queue), topics_(settings.id), log_(std::move(log)), setTimer_(io),
      receiving_(receiving), alive_(std::make_shared<bool>(true))
{
    MqttClient::Handlers handlers;
    handlers.connected = [this] { connected(); };
    handlers.lost = [this](const std::string &why) { lost(why); };
    handlers.message = [this](const std::string &topic, const std::string &payload) { message(topic, payload); };
    handlers.log = log_;
    const std::string where
        = (settings.tls ? "mqtts://" : "mqtt://") + settings.host + ":" + std::to_string(settings.port);
    client_ = std::make_unique<MqttClient>(io, std::move(settings), topics_.topic(TopicRole::Status),
                                           std::string(kStatusOffline), std::move(handlers));
    log_("MQTT: " + where + " as " + topics_.id());
}

MqttBridge::~MqttBridge()
{
    *alive_ = false;
}

bool MqttBridge::start(std::string &error)
{
    if (!client_->start(error)) {
        return false;
    }
    watchSet();
    return true;
}

void MqttBridge::stop()
{
    if (stopped_) {
        return;
    }
    stopped_ = true;
    setTimer_.cancel();
    client_->finish(topics_.topic(TopicRole::Status), std::string(kStatusOffline));
}

void MqttBridge::connected()
{
    if (stopped_) {
        return;
    }
    log_(everConnected_ ? "found the MQTT broker again" : "connected to the MQTT broker");
    connected_ = true;
    everConnected_ = true;
    for (const TopicRole role :
         {TopicRole::Press, TopicRole::Send, TopicRole::EmitterCommand, TopicRole::HomeAssistant}) {
        client_->subscribe(topics_.topic(role));
    }
    client_->publish(topics_.topic(TopicRole::Status), std::string(kStatusOnline), true);
    announce(true);
}

void MqttBridge::lost(const std::string &why)
{
    if (stopped_) {
        return;
    }
    if (connected_ || !everConnected_) {
        log_("lost the MQTT broker (" + why + "); trying again, the LIRC socket keeps working");
    }
    connected_ = false;
}

void MqttBridge::announce(bool always)
{
    const RemoteCatalog &catalog = set_.current();
    DiscoveryMessage message = discoveryMessage(
        topics_, catalog,
        [&catalog](int remote, int button) {
            const std::optional<std::string> path = catalog.signalPath(remote, button);
            return path && isRegularFile(*path);
        },
        offered_, receiving_);
    if (!connected_ || (!always && message.payload == announced_)) {
        return;
    }
    client_->publish(topics_.topic(TopicRole::Discovery), message.payload, true);
    announced_ = std::move(message.payload);
    offered_ = std::move(message.componentIds);
}

void MqttBridge::heard(const HeardFrame &frame)
{
    if (!connected_ || stopped_) {
        return;
    }
    client_->publish(topics_.topic(TopicRole::Received),
                     receivedPayload(frame.durationsUs, frame.carrierHz, frame.decoded.protocol), false);
    if (frame.button) {
        const RemoteCatalog &catalog = set_.current();
        client_->publish(topics_.event(catalog.remoteName(frame.button->remote)),
                         eventPayload(catalog.buttonName(frame.button->remote, frame.button->button), frame.repeat,
                                      frame.button->code),
                         false);
    }
}

void MqttBridge::watchSet()
{
    setTimer_.expires_after(kDiscoveryCheckInterval);
    setTimer_.async_wait([this, alive = alive_](const std::error_code &ec) {
        if (ec || !*alive || stopped_) {
            return;
        }
        announce(false);
        watchSet();
    });
}

void MqttBridge::message(const std::string &topic, const std::string &payload)
{
    if (stopped_) {
        return;
    }
    if (topic == topics_.topic(TopicRole::HomeAssistant)) {
        if (payload == kStatusOnline) {
            announce(true); // Home Assistant has started again and forgot what was not retained
        }
    } else if (topic == topics_.topic(TopicRole::Send)) {
        send(payload);
    } else if (topic == topics_.topic(TopicRole::EmitterCommand)) {
        emit(payload);
    } else if (const std::optional<MqttTopics::PressTarget> target = topics_.parsePress(topic)) {
        press(*target, payload);
    } else {
        refuse(topic, "not a topic of this Brelo");
    }
}

void MqttBridge::refuse(const std::string &topic, const std::string &why)
{
    log_("MQTT " + loggable(topic) + ": refused: " + loggable(why, 300));
}

bool MqttBridge::find(const std::string &remote, const std::string &button, int &remoteSlot, int &buttonSlot,
                      std::string &error)
{
    const RemoteCatalog &catalog = set_.current();
    remoteSlot = catalog.findRemote(remote);
    if (remoteSlot == 0) {
        error = "unknown remote: \"" + loggable(remote) + "\"";
        return false;
    }
    buttonSlot = catalog.findButton(remoteSlot, button);
    if (buttonSlot == 0) {
        error = "unknown command: \"" + loggable(button) + "\"";
        return false;
    }
    return true;
}

void MqttBridge::press(const MqttTopics::PressTarget &target, const std::string &payload)
{
    const std::string topic = topics_.press(target.remote, target.button);
    if (payload != kPressPayload) {
        refuse(topic, "the payload is not " + std::string(kPressPayload));
        return;
    }
    int remote = 0;
    int button = 0;
    std::string error;
    if (!find(target.remote, target.button, remote, button, error)) {
        refuse(topic, error);
        return;
    }
    queue_.sendOnce(remote, button, 0, [this, alive = alive_, topic](const Outcome &outcome) {
        if (*alive && !outcome.ok) {
            refuse(topic, outcome.error);
        }
    });
}

void MqttBridge::send(const std::string &payload)
{
    const std::string topic = topics_.topic(TopicRole::Send);
    const std::string resultTopic = topics_.topic(TopicRole::Result);
    ParsedSend parsed = parseSendRequest(payload);
    int remote = 0;
    int button = 0;
    std::string error = parsed.error;
    if (!parsed.request || !find(parsed.request->remote, parsed.request->button, remote, button, error)) {
        refuse(topic, error);
        client_->publish(resultTopic, resultPayload(parsed.idJson, false, error), false);
        return;
    }
    auto answer = [this, alive = alive_, topic, resultTopic, id = parsed.idJson](const Outcome &outcome) {
        if (!*alive || stopped_) {
            return;
        }
        if (!outcome.ok) {
            refuse(topic, outcome.error);
        }
        client_->publish(resultTopic, resultPayload(id, outcome.ok, outcome.error), false);
    };
    if (parsed.request->hold) {
        queue_.holdFor(remote, button, *parsed.request->hold, std::move(answer));
    } else {
        queue_.sendOnce(remote, button, parsed.request->extraSends, std::move(answer));
    }
}

void MqttBridge::emit(const std::string &payload)
{
    const std::string topic = topics_.topic(TopicRole::EmitterCommand);
    ParsedEmitter parsed = parseEmitterRequest(payload);
    if (!parsed.request) {
        refuse(topic, parsed.error);
        return;
    }
    queue_.playTimings(std::move(parsed.request->timingsUs), parsed.request->carrierHz, parsed.request->repeatCount,
                       [this, alive = alive_, topic](const Outcome &outcome) {
                           if (*alive && !outcome.ok) {
                               refuse(topic, outcome.error);
                           }
                       });
}

} // namespace brelo::daemon
