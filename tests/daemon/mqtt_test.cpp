// The MQTT bridge's parts that need no broker: the broker URL, the id, the
// topics, the checks of every payload, and Home Assistant's discovery message.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ha_discovery.h"
#include "mqtt_requests.h"
#include "mqtt_settings.h"
#include "mqtt_topics.h"

namespace brelo::daemon {
namespace {

using Json = nlohmann::json;

struct UrlCase
{
    const char *name;
    const char *url;
    bool ok;
    const char *host = "";
    unsigned short port = 0;
    bool tls = false;
    const char *user = "";
};

class MqttUrlTest : public ::testing::TestWithParam<UrlCase>
{};

TEST_P(MqttUrlTest, ReadsHostPortTlsAndUser)
{
    const UrlCase &c = GetParam();
    MqttSettings settings;
    std::string error;
    ASSERT_EQ(parseMqttUrl(c.url, settings, error), c.ok) << error;
    if (!c.ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(settings.host, c.host);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.tls, c.tls);
    EXPECT_EQ(settings.user, c.user);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, MqttUrlTest,
    ::testing::Values(UrlCase{"Plain", "mqtt://broker", true, "broker", 1883},
                      UrlCase{"Port", "mqtt://127.0.0.1:1884/", true, "127.0.0.1", 1884},
                      UrlCase{"Tls", "mqtts://broker.lan", true, "broker.lan", 8883, true},
                      UrlCase{"User", "mqtts://ha@broker:9000", true, "broker", 9000, true, "ha"},
                      UrlCase{"V6", "mqtt://[::1]:1885", true, "::1", 1885},
                      // A password in the URL would show in the process list.
                      UrlCase{"PasswordInUrl", "mqtt://ha:secret@broker", false},
                      UrlCase{"OtherScheme", "http://broker", false}, UrlCase{"NoHost", "mqtt://:1883", false},
                      UrlCase{"EmptyPort", "mqtt://broker:", false}, UrlCase{"PortZero", "mqtt://broker:0", false},
                      UrlCase{"PortTooBig", "mqtt://broker:65536", false},
                      UrlCase{"Path", "mqtt://broker/topic", false}, UrlCase{"EmptyUser", "mqtt://@broker", false}),
    [](const ::testing::TestParamInfo<UrlCase> &info) { return std::string(info.param.name); });

TEST(MqttPasswordTest, ComesFromTheFileBeforeTheEnvironment)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "brelo-mqtt-password-test";
    std::ofstream(file) << "from file\r\nsecond line\n";
    ::setenv(kMqttPasswordVariable, "from environment", 1);
    std::optional<std::string> password;
    std::string error;
    ASSERT_TRUE(readMqttPassword(file.string(), password, error));
    EXPECT_EQ(password, "from file");
    ASSERT_TRUE(readMqttPassword("", password, error));
    EXPECT_EQ(password, "from environment");
    ::unsetenv(kMqttPasswordVariable);
    ASSERT_TRUE(readMqttPassword("", password, error));
    EXPECT_FALSE(password);
    std::filesystem::remove(file);
    EXPECT_FALSE(readMqttPassword(file.string(), password, error));
    EXPECT_NE(error.find(file.string()), std::string::npos);
}

TEST(MqttIdTest, KeepsOnlyWhatATopicAndADiscoveryIdTake)
{
    const std::pair<std::string, std::string> cases[] = {
        {"living-room_PC", "living-room_PC"},
        {"pc.home.lan", "pc_home_lan"},
        {"a/+#b", "a_b"},
        {"", "brelo"},
        {"///", "brelo"},
        {std::string(100, 'x'), std::string(64, 'x')},
        {"caf\xc3\xa9", "caf_"},
    };
    for (const auto &[text, id] : cases) {
        EXPECT_EQ(safeMqttId(text), id) << text;
        EXPECT_TRUE(isMqttId(safeMqttId(text))) << text;
    }
    for (const char *bad : {"", "a b", "a/b", "a+", "é"}) {
        EXPECT_FALSE(isMqttId(bad)) << bad;
    }
    EXPECT_FALSE(isMqttId(std::string(65, 'x')));
}

TEST(MqttTopicsTest, PressTopicsCarryEveryNameThereAndBack)
{
    const MqttTopics topics("den");
    EXPECT_EQ(topics.topic(TopicRole::Press), "brelo/den/press/+/+");
    EXPECT_EQ(topics.topic(TopicRole::Status), "brelo/den/status");
    EXPECT_EQ(topics.topic(TopicRole::Discovery), "homeassistant/device/brelo_den/config");
    // '+' is a wildcard in MQTT and may not appear in a published topic.
    EXPECT_EQ(topics.press("TV", "Vol_+"), "brelo/den/press/TV/Vol_%2B");
    for (const std::string name : {"Vol_+", "Caf\xc3\xa9", "50%", "a#b", "x/y", "%2B"}) {
        const std::string topic = topics.press("R", name);
        const std::optional<MqttTopics::PressTarget> target = topics.parsePress(topic);
        ASSERT_TRUE(target) << topic;
        EXPECT_EQ(target->remote, "R");
        EXPECT_EQ(target->button, name);
        EXPECT_EQ(topic.find_first_of("+#", std::string("brelo/den/press/").size()), std::string::npos) << topic;
    }
    for (const char *other :
         {"brelo/kitchen/press/TV/Power", "brelo/den/press/TV", "brelo/den/press/TV/Power/x", "brelo/den/press/TV/",
          "brelo/den/press//Power", "brelo/den/press/TV/%2", "brelo/den/press/TV/%zz", "brelo/den/send"}) {
        EXPECT_FALSE(topics.parsePress(other)) << other;
    }
}

// The topic table in README is the one in the code.
TEST(MqttTopicsTest, ReadmeShowsTheTable)
{
    std::ifstream in(BRELO_README);
    ASSERT_TRUE(in) << BRELO_README;
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    for (const TopicEntry &entry : topicTable()) {
        const std::string row = "| `" + std::string(entry.pattern) + "` | " + std::string(entry.direction) + " | "
                                + std::string(entry.payload) + " |";
        EXPECT_NE(readme.find(row), std::string::npos) << "README lacks the row\n" << row;
    }
}

struct SendCase
{
    const char *name;
    const char *payload;
    const char *error; // "" when it is taken
    int extraSends = 0;
    long holdMs = 0;
    const char *idJson = "";
};

class SendRequestTest : public ::testing::TestWithParam<SendCase>
{};

TEST_P(SendRequestTest, TakesWellFormedRequestsOnly)
{
    const SendCase &c = GetParam();
    const ParsedSend parsed = parseSendRequest(c.payload);
    EXPECT_EQ(parsed.idJson, c.idJson);
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(parsed.request) << parsed.error;
        EXPECT_EQ(parsed.request->remote, "TV");
        EXPECT_EQ(parsed.request->button, "Vol_+");
        EXPECT_EQ(parsed.request->extraSends, c.extraSends);
        EXPECT_EQ(parsed.request->hold.value_or(std::chrono::milliseconds(0)).count(), c.holdMs);
        return;
    }
    EXPECT_FALSE(parsed.request);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
}

const std::string kHugeSend = R"({"remote":"TV","button":"Vol_+","id":")" + std::string(70000, 'x') + "\"}";

INSTANTIATE_TEST_SUITE_P(
    Payloads, SendRequestTest,
    ::testing::Values(
        SendCase{"Click", R"({"remote":"TV","button":"Vol_+"})", ""},
        SendCase{"Count", R"({"remote":"TV","button":"Vol_+","count":2,"id":"a1"})", "", 2, 0, R"("a1")"},
        SendCase{"Hold", R"({"remote":"TV","button":"Vol_+","hold_ms":1500,"id":7})", "", 0, 1500, "7"},
        SendCase{"MostRepeats", R"({"remote":"TV","button":"Vol_+","count":600})", "", 600},
        SendCase{"TooManyRepeats", R"({"remote":"TV","button":"Vol_+","count":601,"id":1})", "\"count\"", 0, 0, "1"},
        SendCase{"NegativeCount", R"({"remote":"TV","button":"Vol_+","count":-1})", "\"count\""},
        SendCase{"HugeCount", R"({"remote":"TV","button":"Vol_+","count":18446744073709551615})", "\"count\""},
        SendCase{"FractionCount", R"({"remote":"TV","button":"Vol_+","count":1.5})", "whole number"},
        SendCase{"CountAsText", R"({"remote":"TV","button":"Vol_+","count":"2"})", "whole number"},
        SendCase{"HoldZero", R"({"remote":"TV","button":"Vol_+","hold_ms":0})", "\"hold_ms\""},
        SendCase{"Both", R"({"remote":"TV","button":"Vol_+","count":1,"hold_ms":10})", "not both"},
        SendCase{"NoRemote", R"({"button":"Vol_+","id":"x"})", "\"remote\" is missing", 0, 0, R"("x")"},
        SendCase{"RemoteNumber", R"({"remote":3,"button":"Vol_+"})", "\"remote\" is not a name"},
        SendCase{"EmptyButton", R"({"remote":"TV","button":""})", "\"button\" is not a name"},
        SendCase{"UnknownKey", R"({"remote":"TV","button":"Vol_+","hold":100})", "\"hold\" is not understood"},
        SendCase{"IdObject", R"({"remote":"TV","button":"Vol_+","id":{"a":1}})", "\"id\""},
        SendCase{"NotJson", "PRESS", "not JSON"}, SendCase{"Array", "[1,2]", "not a JSON object"},
        SendCase{"NotUtf8", "{\"remote\":\"\xff\",\"button\":\"x\"}", "not JSON"},
        SendCase{"TooLong", kHugeSend.c_str(), "longer than 65536 bytes"}),
    [](const ::testing::TestParamInfo<SendCase> &info) { return std::string(info.param.name); });

struct EmitterCase
{
    const char *name;
    std::string payload;
    const char *error; // "" when it is taken
};

class EmitterRequestTest : public ::testing::TestWithParam<EmitterCase>
{};

TEST_P(EmitterRequestTest, TakesOnlySignalsThatCanBeSent)
{
    const EmitterCase &c = GetParam();
    const ParsedEmitter parsed = parseEmitterRequest(c.payload);
    if (std::string(c.error).empty()) {
        EXPECT_TRUE(parsed.request) << parsed.error;
        return;
    }
    EXPECT_FALSE(parsed.request);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
}

std::string timings(std::size_t count, int us = 500)
{
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        list += (i == 0 ? "" : ",") + std::to_string(i % 2 == 0 ? us : -us);
    }
    return R"({"timings":[)" + list + R"(],"modulation":38000})";
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, EmitterRequestTest,
    ::testing::Values(
        EmitterCase{"Nec", R"({"timings":[9000,-4500,562,-562,562],"modulation":38000,"repeat_count":0})", ""},
        EmitterCase{"Longest", timings(4096), ""}, EmitterCase{"TooMany", timings(4097), "1 to 4096"},
        EmitterCase{"Empty", R"({"timings":[],"modulation":38000})", "1 to 4096"},
        EmitterCase{"OneSecond", timings(3, 1'000'000), ""},
        EmitterCase{"OverOneSecond", timings(3, 1'000'001), "timing 1 must last"},
        EmitterCase{"Zero", R"({"timings":[500,0,500],"modulation":38000})", "timing 2 must last"},
        EmitterCase{"FirstOff", R"({"timings":[-500,500],"modulation":38000})", "first timing must be positive"},
        EmitterCase{"TwoOn", R"({"timings":[500,500],"modulation":38000})", "timing 2 must be negative"},
        EmitterCase{"Fraction", R"({"timings":[500.5],"modulation":38000})", "not a whole number"},
        EmitterCase{"TimingText", R"({"timings":["500"],"modulation":38000})", "not a whole number"},
        EmitterCase{"CarrierLow", R"({"timings":[500],"modulation":19999})", "\"modulation\" must be from 20000"},
        EmitterCase{"CarrierHigh", R"({"timings":[500],"modulation":500001})", "\"modulation\""},
        EmitterCase{"CarrierLowest", R"({"timings":[500],"modulation":20000})", ""},
        EmitterCase{"NoCarrier", R"({"timings":[500]})", "\"modulation\" is missing"},
        EmitterCase{"RepeatsNegative", R"({"timings":[500],"modulation":38000,"repeat_count":-1})", "\"repeat_count\""},
        EmitterCase{"TimingsNotList", R"({"timings":"9000 -4500","modulation":38000})", "not a list"},
        EmitterCase{"NotJson", "{\"timings\":[", "not JSON"},
        EmitterCase{"TooLong", std::string(kMaxMqttPayloadBytes + 1, ' '), "longer than"}),
    [](const ::testing::TestParamInfo<EmitterCase> &info) { return std::string(info.param.name); });

TEST(MqttResultTest, EchoesTheIdAndTheWords)
{
    EXPECT_EQ(Json::parse(resultPayload("", true)), Json::parse(R"({"ok":true})"));
    EXPECT_EQ(Json::parse(resultPayload(R"("a")", false, "unknown remote: \"TV\"")),
              Json::parse(R"({"id":"a","ok":false,"error":"unknown remote: \"TV\""})"));
    // A name that is not UTF-8 is replaced in the answer, never thrown on.
    EXPECT_NO_THROW(Json::parse(resultPayload("1", false, "unknown remote: \"\xff\"")));
}

class DiscoveryTest : public ::testing::Test
{
protected:
    DiscoveryTest()
    {
        captions_.setNumber = "735";
        captions_.remotes = {"Living room TV", "Radio", ""};
        captions_.buttons[0][0] = "Power";
        captions_.buttons[0][1] = "Vol +";
        captions_.buttons[2][4] = "";
    }
    Json build(const std::set<std::string> &previous = {})
    {
        const RemoteCatalog catalog(captions_, "/nowhere");
        last_ = discoveryMessage(
            topics_, catalog,
            [this](int r, int b) {
                return recorded_.contains({r, b});
            },
            previous);
        return Json::parse(last_.payload);
    }

    MqttTopics topics_{"den"};
    formats::RemoteSetCaptions captions_;
    std::set<std::pair<int, int>> recorded_{{1, 1}, {1, 2}, {3, 5}};
    DiscoveryMessage last_;
};

TEST_F(DiscoveryTest, OffersTheEmitterAndEachRecordedButton)
{
    const Json message = build();
    EXPECT_EQ(message["dev"]["identifiers"], Json::array({"brelo_den"}));
    EXPECT_EQ(message["dev"]["name"], "Brelo den");
    for (const char *key : {"model", "sw_version"}) {
        EXPECT_TRUE(message["dev"][key].is_string()) << key;
    }
    EXPECT_TRUE(message["o"]["name"].is_string());
    EXPECT_EQ(message["availability_topic"], "brelo/den/status");
    EXPECT_EQ(message["payload_available"], "online");
    EXPECT_EQ(message["payload_not_available"], "offline");

    const Json &components = message["cmps"];
    ASSERT_EQ(components.size(), 4u) << components.dump(2);
    std::set<std::string> uniqueIds;
    for (const auto &[key, component] : components.items()) {
        ASSERT_TRUE(component["p"].is_string()) << key;
        ASSERT_TRUE(component["unique_id"].is_string()) << key;
        EXPECT_TRUE(component["command_topic"].is_string()) << key;
        uniqueIds.insert(component["unique_id"].get<std::string>());
    }
    EXPECT_EQ(uniqueIds.size(), components.size());

    const Json &emitter = components["emitter"];
    EXPECT_EQ(emitter["p"], "infrared");
    EXPECT_EQ(emitter["schema"], "emitter");
    EXPECT_EQ(emitter["command_topic"], "brelo/den/ir/send");

    const Json &volume = components["set735_r1b2"];
    EXPECT_EQ(volume["p"], "button");
    EXPECT_EQ(volume["name"], "Living room TV Vol +");
    EXPECT_EQ(volume["payload_press"], "PRESS");
    const std::optional<MqttTopics::PressTarget> target
        = topics_.parsePress(volume["command_topic"].get<std::string>());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->remote, "Living_room_TV");
    EXPECT_EQ(target->button, "Vol_+");
    // Without captions, the names LIST shows.
    EXPECT_EQ(components["set735_r3b5"]["name"], "R3 B5");
    EXPECT_EQ(components["set735_r3b5"]["command_topic"], "brelo/den/press/R3/B5");
}

TEST_F(DiscoveryTest, FollowsTheSetAndRemovesWhatIsGone)
{
    const Json before = build();
    const std::set<std::string> offered = last_.componentIds;
    captions_.buttons[0][1] = "Louder";
    recorded_.erase({1, 1});
    const Json after = build(offered);
    // A new caption: the same entity under its new name and topic.
    EXPECT_EQ(after["cmps"]["set735_r1b2"]["unique_id"], before["cmps"]["set735_r1b2"]["unique_id"]);
    EXPECT_EQ(after["cmps"]["set735_r1b2"]["name"], "Living room TV Louder");
    EXPECT_EQ(after["cmps"]["set735_r1b2"]["command_topic"], "brelo/den/press/Living_room_TV/Louder");
    // A recording deleted: removed in Home Assistant by its platform alone, once.
    EXPECT_EQ(after["cmps"]["set735_r1b1"], Json::parse(R"({"p":"button"})"));
    EXPECT_FALSE(last_.componentIds.contains("set735_r1b1"));
    EXPECT_FALSE(build(last_.componentIds)["cmps"].contains("set735_r1b1"));
}

} // namespace
} // namespace brelo::daemon
