#pragma once

// Every MQTT topic brelod uses, in one table: the bridge subscribes and
// publishes through it, and README's topic table is checked against it.
// A Brelo's topics live under brelo/<id>/; Home Assistant's under its
// discovery prefix.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brelo::daemon {

// The most bytes an id takes; ids are made of [A-Za-z0-9_-] only, as Home
// Assistant's discovery topics require.
inline constexpr std::size_t kMaxMqttIdBytes = 64;

// What the status topic holds.
inline constexpr std::string_view kStatusOnline = "online";
inline constexpr std::string_view kStatusOffline = "offline";

enum class TopicRole {
    Status,         // "online" / "offline" (the will), retained
    Discovery,      // Home Assistant's device discovery message, retained
    HomeAssistant,  // Home Assistant's own "online" when it starts
    Press,          // one recorded button: PRESS
    Send,           // JSON: a button clicked, repeated or held
    Result,         // JSON: the answer to a send
    EmitterCommand, // JSON: raw timings for the infrared emitter
    Received,       // JSON: the timings of every press heard (--receive)
    Event,          // JSON: one remote's named presses, a frame at a time (--receive)
};

struct TopicEntry
{
    TopicRole role;
    std::string_view pattern;   // {id} stands for the id; {remote}/{button} for names as LIST shows them
    std::string_view direction; // "in": brelod subscribes; "out": brelod publishes
    std::string_view payload;
};

// The table, in the order README shows it.
std::span<const TopicEntry> topicTable();

// A Brelo id made of what a topic and a discovery id take: runs of other
// characters become one '_', cut to kMaxMqttIdBytes; "brelo" when nothing is left.
std::string safeMqttId(std::string_view text);
// Whether text is an id as safeMqttId makes them (non-empty, allowed bytes, not too long).
bool isMqttId(std::string_view text);

// A remote or button name as one topic level: '+', '#', '/' and '%' (which a
// topic level cannot hold, or which would be read as an escape) are written
// %2B, %23, %2F and %25. Names that LIST shows keep everything else.
std::string topicLevel(std::string_view name);
// The name a topic level stands for; nullopt for a broken escape.
std::optional<std::string> nameFromTopicLevel(std::string_view level);

// The topics of one Brelo.
class MqttTopics
{
public:
    explicit MqttTopics(std::string id);

    const std::string &id() const { return id_; }
    // The topic of a role with its {id} filled in; for Press, the filter
    // that matches every button (brelo/<id>/press/+/+).
    std::string topic(TopicRole role) const;
    std::string press(std::string_view remote, std::string_view button) const;
    std::string event(std::string_view remote) const;
    // Home Assistant's device id: brelo_<id>.
    std::string deviceId() const { return "brelo_" + id_; }

    struct PressTarget
    {
        std::string remote;
        std::string button;
    };
    // The names a press topic of this Brelo stands for; nullopt for any other topic.
    std::optional<PressTarget> parsePress(std::string_view topic) const;

private:
    std::string id_;
};

} // namespace brelo::daemon
