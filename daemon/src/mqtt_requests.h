#pragma once

// What a message on brelod's MQTT topics asks for, checked at the edge:
// anything too large, out of range or of the wrong JSON type is refused with
// the reason, before it reaches the device queue.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/signal/protocols.h"
#include "device_queue.h"

namespace brelo::daemon {

inline constexpr std::size_t kMaxMqttPayloadBytes = 64 * 1024;
// The longest a single mark or space of the emitter's timings may last; the
// count of timings and the carrier's range are the device queue's (device_queue.h).
inline constexpr std::int32_t kMaxTimingUs = 1'000'000;
// A hold asked for longer than this is refused; the hold player caps it
// further, as it caps every hold.
inline constexpr std::chrono::milliseconds kMaxHoldRequest{3'600'000};
// An id longer than this is not echoed: the answer stays small.
inline constexpr std::size_t kMaxRequestIdBytes = 256;
// What a press topic takes.
inline constexpr std::string_view kPressPayload = "PRESS";

// brelo/<id>/send: {"remote":..., "button":..., ["count":n | "hold_ms":n], ["id":...]}
struct SendRequest
{
    std::string remote;
    std::string button;
    int extraSends = 0;                            // "count": sends after the first (0..600)
    std::optional<std::chrono::milliseconds> hold; // "hold_ms"
};

struct ParsedSend
{
    std::optional<SendRequest> request; // nullopt when refused
    std::string error;                  // why, when refused
    std::string idJson;                 // the request's "id" as JSON text, "" when none (or unreadable)
};
ParsedSend parseSendRequest(std::string_view payload);

// brelo/<id>/ir/send: {"timings":[µs, ...], "modulation":Hz, ["repeat_count":n]}
struct EmitterRequest
{
    std::vector<std::int32_t> timingsUs; // alternating, first positive (IR on), each 1..1 s
    unsigned carrierHz = 0;
    unsigned repeatCount = 0;
};
struct ParsedEmitter
{
    std::optional<EmitterRequest> request;
    std::string error;
};
ParsedEmitter parseEmitterRequest(std::string_view payload);

// The answer on brelo/<id>/result: {"id":..., "ok":true} or {..., "ok":false, "error":...};
// no "id" when idJson is "".
std::string resultPayload(const std::string &idJson, bool ok, const std::string &error = {});

// What brelod heard, on brelo/<id>/ir/received: {"timings":[9000,-4500,...],"modulation":Hz}, marks
// positive and spaces negative, as the emitter takes them; the carrier the receiver measured, else
// the protocol's, else the usual one.
std::string receivedPayload(const std::vector<std::uint32_t> &durationsUs, double carrierHz, signal::Protocol protocol);

// A frame of a recorded button, on brelo/<id>/event/<remote>:
// {"event_type":"Power","repeat":0,"protocol":"NEC","address":"0x04","command":"0x08"}.
std::string eventPayload(const std::string &button, unsigned repeat, const signal::DecodeResult &code);

} // namespace brelo::daemon
