#include "mqtt_topics.h"

#include <array>

namespace brelo::daemon {

namespace {

constexpr std::array kTable{
    TopicEntry{TopicRole::Status, "brelo/{id}/status", "out", "`online`, or `offline` when brelod is gone (retained)"},
    TopicEntry{TopicRole::Discovery, "homeassistant/device/brelo_{id}/config", "out",
               "Home Assistant device discovery: the emitter and one button per recorded button (retained)"},
    TopicEntry{TopicRole::HomeAssistant, "homeassistant/status", "in",
               "`online`: Home Assistant has started, discovery is sent again"},
    TopicEntry{TopicRole::Press, "brelo/{id}/press/{remote}/{button}", "in", "`PRESS`: the button is clicked once"},
    TopicEntry{
        TopicRole::Send, "brelo/{id}/send", "in",
        "`{\"remote\":\"TV\",\"button\":\"Vol_+\",\"count\":2,\"id\":7}` or `{\"remote\":\"TV\",\"button\":\"Vol_+\","
        "\"hold_ms\":1500}`"},
    TopicEntry{TopicRole::Result, "brelo/{id}/result", "out",
               "`{\"id\":7,\"ok\":true}` or `{\"id\":7,\"ok\":false,\"error\":\"...\"}`"},
    TopicEntry{TopicRole::EmitterCommand, "brelo/{id}/ir/send", "in",
               "`{\"timings\":[9000,-4500,562,...],\"modulation\":38000,\"repeat_count\":0}`"},
    TopicEntry{TopicRole::Received, "brelo/{id}/ir/received", "out",
               "with `--receive`: `{\"timings\":[9000,-4500,562,...],\"modulation\":38000}` for every frame heard, "
               "named or not"},
    TopicEntry{TopicRole::Event, "brelo/{id}/event/{remote}", "out",
               "with `--receive`: `{\"event_type\":\"Power\",\"repeat\":0,\"protocol\":\"NEC\",\"address\":"
               "\"0x04\",\"command\":\"0x08\"}` for every frame of a recorded button of the remote"},
};

bool idByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string fill(std::string_view pattern, std::string_view key, std::string_view value)
{
    std::string text(pattern);
    const std::size_t at = text.find(key);
    if (at != std::string::npos) {
        text.replace(at, key.size(), value);
    }
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

std::span<const TopicEntry> topicTable()
{
    return kTable;
}

std::string safeMqttId(std::string_view text)
{
    std::string id;
    for (const char c : text) {
        if (idByte(c)) {
            id += c;
        } else if (id.empty() || id.back() != '_') {
            id += '_';
        }
    }
    if (id.size() > kMaxMqttIdBytes) {
        id.resize(kMaxMqttIdBytes);
    }
    if (id.empty() || id == "_") {
        return "brelo";
    }
    return id;
}

bool isMqttId(std::string_view text)
{
    if (text.empty() || text.size() > kMaxMqttIdBytes) {
        return false;
    }
    for (const char c : text) {
        if (!idByte(c)) {
            return false;
        }
    }
    return true;
}

std::string topicLevel(std::string_view name)
{
    std::string level;
    for (const char c : name) {
        switch (c) {
        case '+':
            level += "%2B";
            break;
        case '#':
            level += "%23";
            break;
        case '/':
            level += "%2F";
            break;
        case '%':
            level += "%25";
            break;
        default:
            level += c;
        }
    }
    return level;
}

std::optional<std::string> nameFromTopicLevel(std::string_view level)
{
    std::string name;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i] != '%') {
            name += level[i];
            continue;
        }
        if (i + 2 >= level.size()) {
            return std::nullopt;
        }
        const int high = hexValue(level[i + 1]);
        const int low = hexValue(level[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return name;
}

MqttTopics::MqttTopics(std::string id) : id_(std::move(id)) {}

std::string MqttTopics::topic(TopicRole role) const
{
    for (const TopicEntry &entry : kTable) {
        if (entry.role == role) {
            std::string text = fill(entry.pattern, "{id}", id_);
            text = fill(text, "{remote}", "+");
            return fill(text, "{button}", "+");
        }
    }
    return {};
}

std::string MqttTopics::press(std::string_view remote, std::string_view button) const
{
    return fill(fill(topic(TopicRole::Press), "+", topicLevel(remote)), "+", topicLevel(button));
}

std::string MqttTopics::event(std::string_view remote) const
{
    return fill(topic(TopicRole::Event), "+", topicLevel(remote));
}

std::optional<MqttTopics::PressTarget> MqttTopics::parsePress(std::string_view topic) const
{
    const std::string filter = this->topic(TopicRole::Press);
    const std::string prefix = filter.substr(0, filter.size() - 3); // brelo/<id>/press/
    if (!topic.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = topic.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> remote = nameFromTopicLevel(rest.substr(0, slash));
    std::optional<std::string> button = nameFromTopicLevel(rest.substr(slash + 1));
    if (!remote || !button || remote->empty() || button->empty()) {
        return std::nullopt;
    }
    return PressTarget{std::move(*remote), std::move(*button)};
}

} // namespace brelo::daemon
