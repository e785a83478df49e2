#pragma once

// How brelod reaches its MQTT broker: the URL of --mqtt, the id, and where
// the password comes from. The password is never taken from the command line,
// so that it shows in no process list; it is never logged either.

#include <optional>
#include <string>
#include <string_view>

namespace brelo::daemon {

inline constexpr unsigned short kMqttPort = 1883;
inline constexpr unsigned short kMqttTlsPort = 8883;
// The environment variable that may hold the broker password.
inline constexpr const char *kMqttPasswordVariable = "BRELO_MQTT_PASSWORD";

struct MqttSettings
{
    std::string host;
    unsigned short port = kMqttPort;
    bool tls = false;
    std::string caFile; // TLS: this CA instead of the system's
    std::string user;   // "" for none
    std::optional<std::string> password;
    std::string id; // as isMqttId() takes it
};

// What the command line says about MQTT: --mqtt, --mqtt-ca, --mqtt-password-file, --mqtt-id.
struct MqttOptions
{
    std::string url; // "" when brelod stays off MQTT
    std::string caFile;
    std::string passwordFile;
    std::string id;
};

// The settings the options ask for: the URL read, the password read from
// its file or the environment, the id checked (or the host name's). nullopt,
// with error, when an option is wrong or a file cannot be read.
std::optional<MqttSettings> mqttSettingsFrom(const MqttOptions &options, std::string &error);

// "mqtt://[user@]HOST[:PORT]" or "mqtts://..." (TLS, port 8883 by default);
// HOST may be "[v6 address]". Fills host, port, tls and user of settings;
// false, with error, for anything else (a password in the URL included).
bool parseMqttUrl(std::string_view url, MqttSettings &settings, std::string &error);

// The password: the first line of passwordFile when one is named, else the
// environment variable's value, else nullopt. false, with error, when the
// file cannot be read.
bool readMqttPassword(const std::string &passwordFile, std::optional<std::string> &password, std::string &error);

// The default id: this machine's host name, made safe for a topic.
std::string defaultMqttId();

} // namespace brelo::daemon
