#include "engine/backend.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "engine/direct_port.h"
#include "engine/ppdev_port.h"
#include "engine/sim_port.h"

namespace brelo {

namespace {

class PpdevBackend final : public PortBackend {
 public:
  bool play(PortSelector selector, const std::uint8_t* samples, std::size_t bytes, std::string& error) override {
    std::optional<PpdevPort> port = PpdevPort::open(selector, error);
    if (!port) {
      return false;
    }
    EmitSamples(*port, samples, bytes, true);
    return true;
  }

  std::optional<CaptureResult> record(PortSelector selector, std::uint8_t* samples,
                                      std::chrono::steady_clock::duration timeLimit, std::string& error) override {
    std::optional<PpdevPort> port = PpdevPort::open(selector, error);
    if (!port) {
      return std::nullopt;
    }
    return CaptureSamples(*port, samples, timeLimit, true);
  }
};

class DirectBackend final : public PortBackend {
 public:
  bool play(PortSelector selector, const std::uint8_t* samples, std::size_t bytes, std::string& error) override {
    const std::optional<DirectAccess> access = DirectAccess::acquire(dataRegisterOf(selector), error);
    if (!access) {
      return false;
    }
#if BRELO_HAS_DIRECT_IO
    if (selector == 2) {
      DirectPort<kPort2DataRegister> port;
      EmitSamples(port, samples, bytes, true);
    } else {
      DirectPort<kPort1DataRegister> port;
      EmitSamples(port, samples, bytes, true);
    }
#else
    (void)samples;
    (void)bytes;
#endif
    return true;
  }

  std::optional<CaptureResult> record(PortSelector selector, std::uint8_t* samples,
                                      std::chrono::steady_clock::duration timeLimit, std::string& error) override {
    const std::optional<DirectAccess> access = DirectAccess::acquire(dataRegisterOf(selector), error);
    if (!access) {
      return std::nullopt;
    }
#if BRELO_HAS_DIRECT_IO
    if (selector == 2) {
      DirectPort<kPort2DataRegister> port;
      return CaptureSamples(port, samples, timeLimit, true);
    }
    DirectPort<kPort1DataRegister> port;
    return CaptureSamples(port, samples, timeLimit, true);
#else
    (void)samples;
    (void)timeLimit;
    return std::nullopt;
#endif
  }
};

// Runs at normal priority: nothing real depends on its timing, and tests
// should not hold a CPU at real-time priority while they wait.
class SimBackend final : public PortBackend {
 public:
  SimBackend(std::filesystem::path folder, std::chrono::nanoseconds accessTime)
      : folder_(std::move(folder)), accessTime_(accessTime) {}

  bool play(PortSelector selector, const std::uint8_t* samples, std::size_t bytes, std::string& error) override {
    std::optional<SimPort> port = SimPort::open(folder_, selector, accessTime_, error);
    if (!port) {
      return false;
    }
    EmitSamples(*port, samples, bytes, false);
    return port->flush(error);
  }

  std::optional<CaptureResult> record(PortSelector selector, std::uint8_t* samples,
                                      std::chrono::steady_clock::duration timeLimit, std::string& error) override {
    std::optional<SimPort> port = SimPort::open(folder_, selector, accessTime_, error);
    if (!port) {
      return std::nullopt;
    }
    const CaptureResult result = CaptureSamples(*port, samples, timeLimit, false);
    if (!port->flush(error)) {
      return std::nullopt;
    }
    return result;
  }

 private:
  std::filesystem::path folder_;
  std::chrono::nanoseconds accessTime_;
};

// BRELO_SIM_ACCESS_NS: how long one simulated register access takes.
std::optional<std::chrono::nanoseconds> simAccessTime(std::string& error) {
  const char* text = std::getenv("BRELO_SIM_ACCESS_NS");
  if (text == nullptr || *text == '\0') {
    return std::chrono::nanoseconds{0};
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 1'000'000'000ULL || *text == '-') {
    error = std::string("BRELO_SIM_ACCESS_NS=") + text +
            " is not understood; give nanoseconds per register access, from 0 to 1000000000";
    return std::nullopt;
  }
  return std::chrono::nanoseconds{static_cast<long long>(value)};
}

}  // namespace

std::unique_ptr<PortBackend> backendFromEnvironment(std::string& error) {
  const char* value = std::getenv("BRELO_PORT");
  const std::string_view choice = value == nullptr ? std::string_view{} : std::string_view{value};
  if (choice.empty() || choice == "ppdev") {
    return std::make_unique<PpdevBackend>();
  }
  if (choice == "direct") {
    return std::make_unique<DirectBackend>();
  }
  if (choice.starts_with("sim:") && choice.size() > 4) {
    const std::optional<std::chrono::nanoseconds> accessTime = simAccessTime(error);
    if (!accessTime) {
      return nullptr;
    }
    return std::make_unique<SimBackend>(std::filesystem::path(choice.substr(4)), *accessTime);
  }
  error = "BRELO_PORT=" + std::string(choice) + " is not understood; use ppdev (the default), direct or sim:DIR";
  return nullptr;
}

}  // namespace brelo
