#pragma once

// Home Assistant's device discovery message for one Brelo: the device, its
// availability, the infrared emitter, and one button per recorded button of
// the set. Device-based discovery: one retained message on
// homeassistant/device/brelo_<id>/config holds every component.

#include <functional>
#include <set>
#include <string>

#include "catalog.h"
#include "mqtt_topics.h"

namespace brelo::daemon {

struct DiscoveryMessage
{
    std::string payload;                // JSON
    std::set<std::string> componentIds; // the keys of its "cmps" that are offered
};

// recorded(remote, button) says whether a button has a recording; only those
// are offered. Components of previous that are gone now are sent once with
// only their platform, which is how Home Assistant removes them. receiving
// (brelod --receive) adds the infrared receiver and one event entity per
// remote with a recorded button, its event types the buttons' names.
DiscoveryMessage discoveryMessage(const MqttTopics &topics, const RemoteCatalog &catalog,
                                  const std::function<bool(int remote, int button)> &recorded,
                                  const std::set<std::string> &previous = {}, bool receiving = false);

} // namespace brelo::daemon
