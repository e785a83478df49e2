#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/port.h"
#include "engine/sample_loops.h"

namespace brelo {

// Opens the port of one kind of driver for a single playback or recording,
// runs the loop instantiated for that port type, and closes it again.
class PortBackend {
 public:
  virtual ~PortBackend() = default;

  // False, with error naming cause and remedy, when the port cannot be used.
  virtual bool play(PortSelector selector, const std::uint8_t* samples, std::size_t bytes,
                    std::string& error) = 0;

  // Fills kSampleBufferBytes of samples; nullopt, with error, when the port
  // cannot be used.
  virtual std::optional<CaptureResult> record(PortSelector selector, std::uint8_t* samples,
                                              std::chrono::steady_clock::duration timeLimit,
                                              std::string& error) = 0;
};

// The driver BRELO_PORT names: ppdev (also when unset), direct or sim:DIR.
// nullptr, with error, for anything else.
std::unique_ptr<PortBackend> backendFromEnvironment(std::string& error);

}  // namespace brelo
