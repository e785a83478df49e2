/*
 * Stands in for the real port: ScriptedBackend opens a ScriptedPort for each play, hold or record
 * call and hands it to the engine's own sample loops. Status reads take their values from the
 * script, and data writes go to the log. Each call starts the script again at its first sample,
 * while the log keeps growing over the calls of one backend. Tests fill in script or failure
 * first, make the call, then read the log.
 */
#pragma once

// A port whose receiver follows a script and which logs what the engine does
// with it, to check the engine's register traffic exactly.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend.h"

namespace brelo::testing {

// Of a type that a signal handler may write, and inline so that the including sources share one
// counter. Once it is nonzero, writeData counts further writes as late.
inline volatile std::sig_atomic_t gTermsHandled = 0;

// Samples in signal-file layout (8 per byte, earliest in bit 7, 1 = IR).
class SampleBits
{
public:
    SampleBits &add(bool ir, std::size_t count = 1)
    {
        for (std::size_t i = 0; i < count; ++i) {
            // A new byte starts out dark, so a last byte that is only partly filled reads as dark
            // samples up to its end, and litAfterEnd applies only after those.
            if (bits_ % 8 == 0) {
                bytes_.push_back(0);
            }
            if (ir) {
                bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
            }
            ++bits_;
        }
        return *this;
    }
    // Appends at the current bit, which need not start a byte: after add(false).add(true), the
    // byte 0x80 turns 0x40 into 0x60 and adds a second byte.
    SampleBits &addBytes(const std::vector<std::uint8_t> &bytes)
    {
        for (std::uint8_t byte : bytes) {
            for (int bit = 7; bit >= 0; --bit) {
                add(((byte >> bit) & 1) != 0);
            }
        }
        return *this;
    }
    const std::vector<std::uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t bits_ = 0;
};

struct Script
{
    std::vector<std::uint8_t> receiver; // one sample per status read
    bool litAfterEnd = false;           // what the receiver sees once the script ends
    // Both positions count from 0, and the default is never reached. Reads are counted per port,
    // writes over the whole log, so a second call on the same backend does not start again at
    // write 0.
    std::size_t sigtermAtRead = std::numeric_limits<std::size_t>::max();
    std::size_t sigtermAtWrite = std::numeric_limits<std::size_t>::max();
};

struct PortLog
{
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes; // register, value
    std::map<std::uint16_t, std::size_t> reads;                 // register, count
    std::size_t writesAfterSignalHandled = 0;

    std::vector<std::uint8_t> valuesWritten() const
    {
        std::vector<std::uint8_t> values;
        values.reserve(writes.size());
        for (const auto &write : writes) {
            values.push_back(write.second);
        }
        return values;
    }
};

// Keeps references to the script and the log, so both must outlive the port.
class ScriptedPort
{
public:
    ScriptedPort(std::uint16_t dataRegister, const Script &script, PortLog &log)
        : dataRegister_(dataRegister), script_(script), log_(log)
    {}

    std::uint8_t readStatus()
    {
        const std::size_t i = reads_++;
        if (i == script_.sigtermAtRead) {
            std::raise(SIGTERM);
        }
        ++log_.reads[static_cast<std::uint16_t>(dataRegister_ + 1)];
        // Sample 9, for example, is bit 6 of byte 1. IR clears bit 4 of the status (0xA7) and
        // darkness sets it (0xB7).
        const bool ir = i < script_.receiver.size() * 8 ? ((script_.receiver[i / 8] >> (7 - i % 8)) & 1) != 0
                                                        : script_.litAfterEnd;
        // The other status lines float; only bit 4 may matter.
        return ir ? 0xA7 : 0xB7;
    }

    void writeData(std::uint8_t value)
    {
        // Raised before the check below: if the signal is not blocked, its handler has run by the
        // time raise returns, and this very write counts as late.
        if (log_.writes.size() == script_.sigtermAtWrite) {
            std::raise(SIGTERM);
        }
        if (gTermsHandled != 0) {
            ++log_.writesAfterSignalHandled;
        }
        log_.writes.emplace_back(dataRegister_, value);
    }

private:
    std::uint16_t dataRegister_;
    const Script &script_;
    PortLog &log_;
    std::size_t reads_ = 0;
};

class ScriptedBackend final : public PortBackend
{
public:
    Script script;
    PortLog log;
    std::string failure; // when set, the port cannot be opened
    bool realtime = true;

    bool play(PortSelector selector, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
              std::string &error) override
    {
        if (!failure.empty()) {
            error = failure;
            return false;
        }
        ScriptedPort port(dataRegisterOf(selector), script, log);
        EmitSamples(port, samples, bytes, realtime, timing.samplePeriodUs);
        return true;
    }

    std::optional<HoldOutcome> hold(PortSelector selector, const std::uint8_t *samples, std::size_t bytes,
                                    const HoldPlan &plan, const PlayTiming &timing, std::string &error) override
    {
        if (!failure.empty()) {
            error = failure;
            return std::nullopt;
        }
        // Stored only once the port counts as opened, so a failed hold leaves the plan of the one
        // before.
        lastPlan = plan;
        ScriptedPort port(dataRegisterOf(selector), script, log);
        return HoldSamples(port, samples, bytes, plan, realtime, timing.samplePeriodUs, 1.0);
    }
    HoldPlan lastPlan; // of the last hold

    std::optional<CaptureResult> record(PortSelector selector, std::uint8_t *samples, std::size_t bytes,
                                        std::chrono::steady_clock::duration timeLimit, std::string &error) override
    {
        if (!failure.empty()) {
            error = failure;
            return std::nullopt;
        }
        ScriptedPort port(dataRegisterOf(selector), script, log);
        return CaptureSamples(port, samples, timeLimit, realtime, bytes);
    }
};

} // namespace brelo::testing
