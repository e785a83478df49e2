#pragma once

// brelod on an MQTT broker: Home Assistant's discovery for the set it serves,
// presses and sends from the broker put on the device queue beside every
// other front's, and their answers. Runs on the event loop's thread; the
// broker connection runs on its own (MqttClient).

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "device_queue.h"
#include "mqtt_client.h"
#include "mqtt_settings.h"
#include "mqtt_topics.h"
#include "press_tracker.h"
#include "set_follower.h"

namespace brelo::daemon {

// How often the set is looked at for changes that discovery must show
// (captions, recordings, another set).
inline constexpr std::chrono::milliseconds kDiscoveryCheckInterval{2000};

class MqttBridge
{
public:
    using Log = std::function<void(const std::string &)>;

    // set and queue outlive the bridge. receiving: brelod --receive, whose
    // presses heard() passes on.
    MqttBridge(asio::io_context &io, SetFollower &set, DeviceQueue &queue, MqttSettings settings, Log log,
               bool receiving = false);
    ~MqttBridge();

    // Starts connecting (in the background, again and again until the broker
    // answers); false, with error, for settings that cannot work at all.
    bool start(std::string &error);
    // Says "offline" and leaves the broker; messages after this are dropped.
    void stop();
    // A frame heard: its timings to the receiver's topic, and when it names a
    // button, an event to its remote's topic. Dropped while the broker is away.
    void heard(const HeardFrame &frame);

private:
    void connected();
    void lost(const std::string &why);
    void message(const std::string &topic, const std::string &payload);
    void announce(bool always);
    void watchSet();
    void press(const MqttTopics::PressTarget &target, const std::string &payload);
    void send(const std::string &payload);
    void emit(const std::string &payload);
    // The slots of a remote and button name, or an error worded as a LIRC client gets it.
    bool find(const std::string &remote, const std::string &button, int &remoteSlot, int &buttonSlot,
              std::string &error);
    void refuse(const std::string &topic, const std::string &why);

    asio::io_context &io_;
    SetFollower &set_;
    DeviceQueue &queue_;
    MqttTopics topics_;
    Log log_;
    std::unique_ptr<MqttClient> client_;
    asio::steady_timer setTimer_;
    std::string announced_;         // the discovery message last published
    std::set<std::string> offered_; // its components
    bool connected_ = false;
    bool everConnected_ = false;
    bool stopped_ = false;
    bool receiving_ = false;
    std::shared_ptr<bool> alive_; // for the queue's answers that come after the bridge has gone
};

} // namespace brelo::daemon
