#include "mqtt_settings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "mqtt_topics.h"

namespace brelo::daemon {

bool parseMqttUrl(std::string_view url, MqttSettings &settings, std::string &error)
{
    // A password put in the URL by mistake stays out of the message (and the log).
    std::string shown(url);
    if (const std::size_t at = shown.rfind('@'); at != std::string::npos) {
        const std::size_t start = shown.find("://") == std::string::npos ? 0 : shown.find("://") + 3;
        if (const std::size_t colon = shown.find(':', start); colon != std::string::npos && colon < at) {
            shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    const auto fail = [&](const std::string &why) {
        error = "--mqtt " + shown + ": " + why;
        return false;
    };
    std::string_view rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
        settings.tls = false;
        settings.port = kMqttPort;
    } else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        settings.tls = true;
        settings.port = kMqttTlsPort;
    } else {
        return fail("give mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos) {
        return fail("a broker URL has no path");
    }
    settings.user.clear();
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = rest.substr(0, at);
        if (user.find(':') != std::string_view::npos) {
            return fail("no password in the URL; use --mqtt-password-file or " + std::string(kMqttPasswordVariable));
        }
        if (user.empty()) {
            return fail("the user name before '@' is empty");
        }
        settings.user = std::string(user);
        rest = rest.substr(at + 1);
    }
    std::string_view host = rest;
    std::string_view port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return fail("an address in [ ] has no ]");
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return fail("only :PORT may follow the address");
            }
            port = after.substr(1);
            if (port.empty()) {
                return fail("the port after ':' is empty");
            }
        }
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) {
            return fail("the port after ':' is empty");
        }
    }
    if (host.empty()) {
        return fail("the host is missing");
    }
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
            return fail("the port is not a number from 1 to 65535");
        }
        settings.port = static_cast<unsigned short>(value);
    }
    settings.host = std::string(host);
    return true;
}

bool readMqttPassword(const std::string &passwordFile, std::optional<std::string> &password, std::string &error)
{
    password.reset();
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile);
        std::string line;
        if (!in || (!std::getline(in, line) && !in.eof())) {
            error = "--mqtt-password-file: cannot read " + passwordFile;
            return false;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        password = line;
        return true;
    }
    if (const char *fromEnvironment = std::getenv(kMqttPasswordVariable)) {
        password = std::string(fromEnvironment);
    }
    return true;
}

std::optional<MqttSettings> mqttSettingsFrom(const MqttOptions &options, std::string &error)
{
    if (options.url.empty()) {
        if (!options.caFile.empty() || !options.passwordFile.empty() || !options.id.empty()) {
            error = "--mqtt-ca, --mqtt-password-file and --mqtt-id go with --mqtt URL";
            return std::nullopt;
        }
        error.clear();
        return std::nullopt;
    }
    MqttSettings settings;
    if (!parseMqttUrl(options.url, settings, error)) {
        return std::nullopt;
    }
    if (!options.caFile.empty()) {
        if (!settings.tls) {
            error = "--mqtt-ca is for mqtts:// URLs";
            return std::nullopt;
        }
        if (::access(options.caFile.c_str(), R_OK) != 0) {
            error = "--mqtt-ca: cannot read " + options.caFile;
            return std::nullopt;
        }
        settings.caFile = options.caFile;
    }
    if (!readMqttPassword(options.passwordFile, settings.password, error)) {
        return std::nullopt;
    }
    if (options.id.empty()) {
        settings.id = defaultMqttId();
    } else if (isMqttId(options.id)) {
        settings.id = options.id;
    } else {
        error = "--mqtt-id " + options.id + ": use 1 to " + std::to_string(kMaxMqttIdBytes)
                + " letters, digits, '_' or '-'";
        return std::nullopt;
    }
    return settings;
}

std::string defaultMqttId()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return safeMqttId("");
    }
    return safeMqttId(name);
}

} // namespace brelo::daemon
