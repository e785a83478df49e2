#include "mqtt_requests.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "brelo/signal/exchange_signal.h"

#include "protocol.h"

namespace brelo::daemon {

namespace {

using Json = nlohmann::json;

std::optional<Json> parseObject(std::string_view payload, std::string &error)
{
    if (payload.size() > kMaxMqttPayloadBytes) {
        error = "the message is longer than " + std::to_string(kMaxMqttPayloadBytes) + " bytes";
        return std::nullopt;
    }
    Json json = Json::parse(payload, nullptr, false);
    if (json.is_discarded()) {
        error = "the message is not JSON";
        return std::nullopt;
    }
    if (!json.is_object()) {
        error = "the message is not a JSON object";
        return std::nullopt;
    }
    return json;
}

// A whole number in [low, high] under key, or nullopt with error. Numbers
// with a fraction, strings and booleans are refused, not rounded.
std::optional<std::int64_t> wholeNumber(const Json &json, const char *key, std::int64_t low, std::int64_t high,
                                        std::string &error)
{
    const Json &value = json.at(key);
    if (!value.is_number_integer()) {
        error = std::string("\"") + key + "\" is not a whole number";
        return std::nullopt;
    }
    const std::int64_t number
        = value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)
              ? high + 1
              : value.get<std::int64_t>();
    if (number < low || number > high) {
        error = std::string("\"") + key + "\" must be from " + std::to_string(low) + " to " + std::to_string(high);
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> text(const Json &json, const char *key, std::string &error)
{
    if (!json.contains(key)) {
        error = std::string("\"") + key + "\" is missing";
        return std::nullopt;
    }
    const Json &value = json.at(key);
    if (!value.is_string() || value.get_ref<const std::string &>().empty()) {
        error = std::string("\"") + key + "\" is not a name";
        return std::nullopt;
    }
    return value.get<std::string>();
}

} // namespace

ParsedSend parseSendRequest(std::string_view payload)
{
    ParsedSend parsed;
    std::optional<Json> json = parseObject(payload, parsed.error);
    if (!json) {
        return parsed;
    }
    if (json->contains("id")) {
        const Json &id = json->at("id");
        std::string idText = id.dump();
        if ((id.is_string() || id.is_number()) && idText.size() <= kMaxRequestIdBytes) {
            parsed.idJson = std::move(idText);
        } else {
            parsed.error
                = "\"id\" must be a string or a number of at most " + std::to_string(kMaxRequestIdBytes) + " bytes";
            return parsed;
        }
    }
    SendRequest request;
    std::optional<std::string> remote = text(*json, "remote", parsed.error);
    if (!remote) {
        return parsed;
    }
    std::optional<std::string> button = text(*json, "button", parsed.error);
    if (!button) {
        return parsed;
    }
    request.remote = std::move(*remote);
    request.button = std::move(*button);
    if (json->contains("count") && json->contains("hold_ms")) {
        parsed.error = "give \"count\" or \"hold_ms\", not both";
        return parsed;
    }
    if (json->contains("count")) {
        const std::optional<std::int64_t> count = wholeNumber(*json, "count", 0, kMaxRepeats, parsed.error);
        if (!count) {
            return parsed;
        }
        request.extraSends = static_cast<int>(*count);
    }
    if (json->contains("hold_ms")) {
        const std::optional<std::int64_t> hold
            = wholeNumber(*json, "hold_ms", 1, kMaxHoldRequest.count(), parsed.error);
        if (!hold) {
            return parsed;
        }
        request.hold = std::chrono::milliseconds(*hold);
    }
    for (const auto &[key, value] : json->items()) {
        if (key != "remote" && key != "button" && key != "count" && key != "hold_ms" && key != "id") {
            parsed.error = "\"" + key.substr(0, 40) + "\" is not understood";
            return parsed;
        }
    }
    parsed.request = std::move(request);
    return parsed;
}

ParsedEmitter parseEmitterRequest(std::string_view payload)
{
    ParsedEmitter parsed;
    std::optional<Json> json = parseObject(payload, parsed.error);
    if (!json) {
        return parsed;
    }
    if (!json->contains("timings") || !json->at("timings").is_array()) {
        parsed.error = "\"timings\" is not a list";
        return parsed;
    }
    const Json &timings = json->at("timings");
    if (timings.empty() || timings.size() > kMaxTimings) {
        parsed.error = "\"timings\" must hold 1 to " + std::to_string(kMaxTimings) + " durations";
        return parsed;
    }
    EmitterRequest request;
    request.timingsUs.reserve(timings.size());
    for (std::size_t i = 0; i < timings.size(); ++i) {
        const Json &value = timings[i];
        const std::string where = "timing " + std::to_string(i + 1);
        if (!value.is_number_integer()) {
            parsed.error = where + " is not a whole number of microseconds";
            return parsed;
        }
        const std::int64_t us = value.is_number_unsigned() && value.get<std::uint64_t>() > kMaxTimingUs
                                    ? std::int64_t{kMaxTimingUs} + 1
                                    : value.get<std::int64_t>();
        if (us == 0 || us > kMaxTimingUs || us < -std::int64_t{kMaxTimingUs}) {
            parsed.error = where + " must last 1 to " + std::to_string(kMaxTimingUs) + " microseconds";
            return parsed;
        }
        // IR on and off take turns, starting with on.
        if ((us > 0) != (i % 2 == 0)) {
            parsed.error
                = i == 0 ? std::string("the first timing must be positive (IR on)")
                         : where + " must be " + (i % 2 == 0 ? "positive" : "negative") + ": on and off take turns";
            return parsed;
        }
        request.timingsUs.push_back(static_cast<std::int32_t>(us));
    }
    if (!json->contains("modulation")) {
        parsed.error = "\"modulation\" is missing";
        return parsed;
    }
    const std::optional<std::int64_t> carrier
        = wholeNumber(*json, "modulation", kMinCarrierHz, kMaxCarrierHz, parsed.error);
    if (!carrier) {
        return parsed;
    }
    request.carrierHz = static_cast<unsigned>(*carrier);
    if (json->contains("repeat_count")) {
        const std::optional<std::int64_t> repeats = wholeNumber(*json, "repeat_count", 0, kMaxRepeats, parsed.error);
        if (!repeats) {
            return parsed;
        }
        request.repeatCount = static_cast<unsigned>(*repeats);
    }
    parsed.request = std::move(request);
    return parsed;
}

std::string resultPayload(const std::string &idJson, bool ok, const std::string &error)
{
    Json answer = Json::object();
    if (!idJson.empty()) {
        answer["id"] = Json::parse(idJson);
    }
    answer["ok"] = ok;
    if (!ok) {
        answer["error"] = error;
    }
    // Names from a request may hold bytes that are not UTF-8: replaced, never thrown.
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string receivedPayload(const std::vector<std::uint32_t> &durationsUs, double carrierHz, signal::Protocol protocol)
{
    Json timings = Json::array();
    for (std::size_t i = 0; i < durationsUs.size(); ++i) {
        const auto us = static_cast<std::int64_t>(durationsUs[i]);
        timings.push_back(i % 2 == 0 ? us : -us);
    }
    double hz = carrierHz > 0 ? carrierHz : signal::nominalCarrierHz(protocol);
    if (hz <= 0) {
        hz = signal::kDefaultCarrierHz;
    }
    const Json payload = {{"timings", timings}, {"modulation", static_cast<std::int64_t>(std::lround(hz))}};
    return payload.dump();
}

std::string eventPayload(const std::string &button, unsigned repeat, const signal::DecodeResult &code)
{
    char address[16];
    char command[16];
    std::snprintf(address, sizeof address, "0x%02x", code.address);
    std::snprintf(command, sizeof command, "0x%02x", code.command);
    const Json payload = {{"event_type", button},
                          {"repeat", repeat},
                          {"protocol", signal::protocolName(code.protocol)},
                          {"address", address},
                          {"command", command}};
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace brelo::daemon
