#include "ha_discovery.h"

#include <nlohmann/json.hpp>

#include "brelo/version.h"
#include "mqtt_requests.h"

namespace brelo::daemon {

namespace {

using Json = nlohmann::json;

constexpr const char *kEmitterComponent = "emitter";
constexpr const char *kReceiverComponent = "receiver";
constexpr std::string_view kEventsSuffix = "_events";

// The platform a component key stands for, for removing it.
const char *platformOf(const std::string &key)
{
    if (key == kEmitterComponent || key == kReceiverComponent) {
        return "infrared";
    }
    return key.ends_with(kEventsSuffix) ? "event" : "button";
}

// A button's component key and unique_id part: from the set number and the
// slots, so a new caption keeps the entity (and its automations) in place.
std::string buttonComponent(const std::string &setNumber, int remote, int button)
{
    return "set" + safeMqttId(setNumber) + "_r" + std::to_string(remote) + "b" + std::to_string(button);
}

std::string shown(const std::string &caption, const std::string &name)
{
    return caption.empty() ? name : caption;
}

} // namespace

DiscoveryMessage discoveryMessage(const MqttTopics &topics, const RemoteCatalog &catalog,
                                  const std::function<bool(int remote, int button)> &recorded,
                                  const std::set<std::string> &previous, bool receiving)
{
    DiscoveryMessage message;
    Json components = Json::object();
    const std::string uniquePrefix = topics.deviceId() + "_";

    components[kEmitterComponent] = {
        {"p", "infrared"},
        {"schema", "emitter"},
        {"name", "IR emitter"},
        {"unique_id", uniquePrefix + kEmitterComponent},
        {"command_topic", topics.topic(TopicRole::EmitterCommand)},
    };
    message.componentIds.insert(kEmitterComponent);
    if (receiving) {
        components[kReceiverComponent] = {
            {"p", "infrared"},
            {"schema", "receiver"},
            {"name", "IR receiver"},
            {"unique_id", uniquePrefix + kReceiverComponent},
            {"state_topic", topics.topic(TopicRole::Received)},
        };
        message.componentIds.insert(kReceiverComponent);
    }

    const formats::RemoteSetCaptions &captions = catalog.captions();
    for (int r = 1; r <= formats::kRemoteCount; ++r) {
        Json eventTypes = Json::array();
        for (int b = 1; b <= formats::kButtonCount; ++b) {
            if (!recorded(r, b)) {
                continue;
            }
            eventTypes.push_back(catalog.buttonName(r, b));
            const std::string key = buttonComponent(captions.setNumber, r, b);
            const std::string &remoteName = catalog.remoteName(r);
            const std::string &buttonName = catalog.buttonName(r, b);
            components[key] = {
                {"p", "button"},
                {"name", shown(captions.remotes[static_cast<std::size_t>(r - 1)], remoteName) + " "
                             + shown(captions.buttons[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(b - 1)],
                                     buttonName)},
                {"unique_id", uniquePrefix + key},
                {"command_topic", topics.press(remoteName, buttonName)},
                {"payload_press", kPressPayload},
            };
            message.componentIds.insert(key);
        }
        if (receiving && !eventTypes.empty()) {
            // Keyed by the slot, as the buttons are, so a new caption keeps the entity.
            const std::string key
                = "set" + safeMqttId(captions.setNumber) + "_r" + std::to_string(r) + std::string(kEventsSuffix);
            components[key] = {
                {"p", "event"},
                {"name", shown(captions.remotes[static_cast<std::size_t>(r - 1)], catalog.remoteName(r)) + " presses"},
                {"unique_id", uniquePrefix + key},
                {"state_topic", topics.event(catalog.remoteName(r))},
                {"event_types", eventTypes},
            };
            message.componentIds.insert(key);
        }
    }
    for (const std::string &gone : previous) {
        if (!message.componentIds.contains(gone)) {
            components[gone] = {{"p", platformOf(gone)}};
        }
    }

    const Json payload = {
        {"dev",
         {
             {"identifiers", Json::array({topics.deviceId()})},
             {"name", "Brelo " + topics.id()},
             {"manufacturer", "Brelo"},
             {"model", "Brelo learning remote"},
             {"sw_version", kVersionText},
         }},
        {"o", {{"name", "brelod"}, {"sw_version", kVersionText}}},
        {"availability_topic", topics.topic(TopicRole::Status)},
        {"payload_available", kStatusOnline},
        {"payload_not_available", kStatusOffline},
        {"qos", 1},
        {"cmps", components},
    };
    message.payload = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    return message;
}

} // namespace brelo::daemon
