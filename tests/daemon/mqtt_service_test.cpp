// brelod on a real broker, with mosquitto_pub and mosquitto_sub in Home
// Assistant's place: what it announces, and that every press, send and
// emitter signal reaches the simulated device exactly, or nothing does.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "brelo/signal/protocols.h"
#include "brelo/signal/signal_file.h"
#include "brelo/signal/synthesis.h"
#include "daemon_rig.h"
#include "mqtt_rig.h"

namespace brelo::testing {
namespace {

using Json = nlohmann::json;

const std::filesystem::path kPress = BRELO_PRESS_SIGNAL; // an NEC press with a repeat frame

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Waits until the emitter's log has at least bytes bytes, and a moment more
// for anything that should not come.
std::vector<std::uint8_t> emitted(const DaemonRig &rig, std::size_t bytes,
                                  std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(rig.emitterLog()) && std::filesystem::file_size(rig.emitterLog()) >= bytes) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return std::filesystem::exists(rig.emitterLog()) ? readBytes(rig.emitterLog()) : std::vector<std::uint8_t>{};
}

bool logSays(const DaemonRig &rig, const std::string &text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (rig.log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class MqttServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *program : {"mosquitto", "mosquitto_pub", "mosquitto_sub"}) {
            if (findProgram(program).empty()) {
                GTEST_SKIP() << program << " (Debian packages mosquitto, mosquitto-clients) is not installed";
            }
        }
        SetLayout layout;
        layout.remotes = {"TV", "Radio", ""};
        layout.buttons[{1, 1}] = "Power";
        layout.buttons[{1, 2}] = "Vol +";
        layout.buttons[{1, 3}] = "Mute"; // never recorded
        writeRemoteSet(rig_.setFile(), layout);
        rig_.recordFile(1, 1, kPress);
        rig_.record(1, 2, volume_);
        broker_ = std::make_unique<MqttBroker>(rig_.root() / "broker");
        ASSERT_TRUE(broker_->start()) << broker_->log();
    }

    void startDaemon(DaemonRig &rig, const std::string &id, std::vector<std::string> more = {})
    {
        std::vector<std::string> args{"--mqtt", broker_->url(), "--mqtt-id", id};
        args.insert(args.end(), more.begin(), more.end());
        rig.start(args);
        ASSERT_TRUE(logSays(rig, "connected to the MQTT broker", std::chrono::seconds(10))) << rig.log();
    }

    Json discovery(const std::string &id)
    {
        const std::optional<std::string> text = broker_->retained("homeassistant/device/brelo_" + id + "/config");
        return text ? Json::parse(*text, nullptr, false) : Json();
    }

    DaemonRig rig_;
    std::unique_ptr<MqttBroker> broker_;
    const std::vector<std::uint8_t> volume_ = patternSignal(700, 5);
};

TEST_F(MqttServiceTest, HomeAssistantFindsTheDeviceAndPressesItsButtons)
{
    startDaemon(rig_, "den");
    EXPECT_EQ(broker_->retained("brelo/den/status"), "online");
    const Json message = discovery("den");
    ASSERT_TRUE(message.is_object()) << message;
    EXPECT_EQ(message["dev"]["name"], "Brelo den");
    EXPECT_EQ(message["availability_topic"], "brelo/den/status");
    // The emitter and the two recorded buttons; Mute has no recording.
    const Json &components = message["cmps"];
    ASSERT_EQ(components.size(), 3u) << components.dump(2);
    std::set<std::string> uniqueIds;
    std::map<std::string, std::string> buttons; // name -> command topic
    for (const auto &[key, component] : components.items()) {
        uniqueIds.insert(component.value("unique_id", ""));
        if (component["p"] == "button") {
            EXPECT_EQ(component["payload_press"], "PRESS");
            buttons[component["name"]] = component["command_topic"];
        } else {
            EXPECT_EQ(component["p"], "infrared");
            EXPECT_EQ(component["schema"], "emitter");
            EXPECT_EQ(component["command_topic"], "brelo/den/ir/send");
        }
    }
    EXPECT_EQ(uniqueIds.size(), 3u);
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(buttons.contains("TV Vol +"));

    // A press on the topic discovery gave puts exactly that signal out.
    const std::vector<std::uint8_t> volume = rig_.playedOnce(volume_);
    const std::vector<std::uint8_t> power = rig_.playedOnce(readBytes(kPress));
    EXPECT_EQ(broker_->publish(buttons["TV Vol +"], "PRESS"), 0);
    EXPECT_EQ(emitted(rig_, volume.size()), volume);
    EXPECT_EQ(broker_->publish(buttons["TV Power"], "PRESS"), 0);
    EXPECT_EQ(emitted(rig_, volume.size() + power.size()), volume + power);
}

TEST_F(MqttServiceTest, SendsAnswerOnTheResultTopic)
{
    startDaemon(rig_, "den");
    MqttSubscriber results(*broker_, rig_.root() / "results", "brelo/den/result");
    ASSERT_TRUE(results.subscribed());
    const std::vector<std::uint8_t> volume = rig_.playedOnce(volume_);

    broker_->publish("brelo/den/send", R"({"remote":"tv","button":"Vol_+","count":2,"id":"three"})");
    EXPECT_TRUE(results.saw(R"(brelo/den/result {"id":"three","ok":true})")) << results.output();
    EXPECT_EQ(emitted(rig_, 3 * volume.size()), volume + volume + volume);

    broker_->publish("brelo/den/send", R"({"remote":"Nope","button":"Power","id":2})");
    EXPECT_TRUE(results.saw(R"({"error":"unknown remote: \"Nope\"","id":2,"ok":false})")) << results.output();
    broker_->publish("brelo/den/send", R"({"remote":"TV","button":"Mute","id":3})");
    EXPECT_TRUE(results.saw(R"({"error":"Command does not exist)")) << results.output();
    EXPECT_EQ(readBytes(rig_.emitterLog()).size(), 3 * volume.size());

    // Held: its press and then its repeat frame, and the emitter off at the end.
    const std::size_t before = readBytes(rig_.emitterLog()).size();
    broker_->publish("brelo/den/send", R"({"remote":"TV","button":"Power","hold_ms":400,"id":4})");
    EXPECT_TRUE(results.saw(R"({"id":4,"ok":true})")) << results.output() << rig_.log();
    const std::vector<std::uint8_t> afterHold = readBytes(rig_.emitterLog());
    EXPECT_GT(afterHold.size(), before + rig_.playedOnce(readBytes(kPress)).size() / 2);
    EXPECT_EQ(afterHold.back(), 0);
}

TEST_F(MqttServiceTest, BadMessagesSendNothingAndHarmNoOne)
{
    startDaemon(rig_, "den");
    MqttSubscriber results(*broker_, rig_.root() / "results", "brelo/den/result");
    ASSERT_TRUE(results.subscribed());
    const std::string hugeTimings = [] {
        std::string list = "9000";
        for (int i = 1; i < 4097; ++i) {
            list += i % 2 ? ",-500" : ",500";
        }
        return R"({"timings":[)" + list + R"(],"modulation":38000})";
    }();
    const std::pair<std::string, std::string> bad[] = {
        {"brelo/den/send", "not json"},
        {"brelo/den/send", R"({"remote":"TV","button":"Power","count":"2"})"},
        {"brelo/den/send", R"({"remote":"TV","button":"Power","count":601})"},
        {"brelo/den/send", R"({"remote":"TV","button":"Nope"})"},
        {"brelo/den/send", R"({"remote":"TV","button":"Power","id":")" + std::string(70 * 1024, 'x') + "\"}"},
        {"brelo/den/ir/send", hugeTimings},
        {"brelo/den/ir/send", R"({"timings":[0,-500],"modulation":38000})"},
        {"brelo/den/ir/send", R"({"timings":[1000001],"modulation":38000})"},
        {"brelo/den/ir/send", R"({"timings":[-500,500],"modulation":38000})"},
        {"brelo/den/ir/send", R"({"timings":[500,-500],"modulation":19000})"},
        {"brelo/den/ir/send", R"({"timings":[500,-500],"modulation":600000})"},
        {"brelo/den/ir/send", R"([9000,-4500])"},
        {"brelo/den/press/TV/Power", "RELEASE"},
        {"brelo/den/press/TV/Nope", "PRESS"},
        {"brelo/den/press/Nope/Power", "PRESS"},
        // A name that would start a line of its own in the log.
        {"brelo/den/press/TV/Po%0Abrelod: forged", "PRESS"},
    };
    for (const auto &[topic, payload] : bad) {
        EXPECT_EQ(broker_->publish(topic, payload), 0) << topic;
    }
    const std::size_t refusals = std::size(bad);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t said = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string log = rig_.log();
        said = 0;
        for (std::size_t at = log.find(": refused: "); at != std::string::npos; at = log.find(": refused: ", at + 1)) {
            ++said;
        }
        if (said >= refusals) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(said, refusals) << rig_.log();
    // One answer per bad send, every one a refusal.
    EXPECT_TRUE(results.saw("unknown command: \\\"Nope\\\"")) << results.output();
    const std::string answers = results.output();
    std::size_t refused = 0;
    for (std::size_t at = answers.find("\"ok\":false"); at != std::string::npos;
         at = answers.find("\"ok\":false", at + 1)) {
        ++refused;
    }
    EXPECT_EQ(refused, 5u) << answers;
    EXPECT_EQ(answers.find("\"ok\":true"), std::string::npos) << answers;
    // No line of the log is longer than a line should be.
    std::istringstream lines(rig_.log());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
        EXPECT_FALSE(line.starts_with("brelod: forged")) << line;
    }

    EXPECT_FALSE(std::filesystem::exists(rig_.emitterLog()));
    ASSERT_TRUE(rig_.running());
    Connection client(rig_.socketPath());
    EXPECT_EQ(client.request("SEND_ONCE TV Vol_+"), "BEGIN\nSEND_ONCE TV Vol_+\nSUCCESS\nEND\n");
    broker_->publish("brelo/den/press/TV/Vol_%2B", "PRESS");
    const std::vector<std::uint8_t> volume = rig_.playedOnce(volume_);
    EXPECT_EQ(emitted(rig_, 2 * volume.size()), volume + volume);
}

TEST_F(MqttServiceTest, SurvivesTheBrokerGoingAwayAndComingBack)
{
    startDaemon(rig_, "den");
    const std::vector<std::uint8_t> volume = rig_.playedOnce(volume_);
    broker_->stop();
    ASSERT_TRUE(logSays(rig_, "lost the MQTT broker", std::chrono::seconds(10))) << rig_.log();
    // The socket's clients are served meanwhile.
    Connection client(rig_.socketPath());
    EXPECT_EQ(client.request("SEND_ONCE TV Vol_+"), "BEGIN\nSEND_ONCE TV Vol_+\nSUCCESS\nEND\n");
    ASSERT_TRUE(broker_->start()) << broker_->log();
    ASSERT_TRUE(logSays(rig_, "found the MQTT broker again", std::chrono::seconds(20))) << rig_.log();
    // Announced again to a broker that forgot everything.
    EXPECT_EQ(broker_->retained("brelo/den/status"), "online");
    EXPECT_TRUE(discovery("den").is_object());
    broker_->publish("brelo/den/press/TV/Vol_%2B", "PRESS");
    EXPECT_EQ(emitted(rig_, 2 * volume.size()), volume + volume);
}

TEST_F(MqttServiceTest, WaitsForABrokerThatIsNotThereYet)
{
    broker_->stop();
    rig_.start({"--mqtt", broker_->url(), "--mqtt-id", "den"});
    ASSERT_TRUE(logSays(rig_, "cannot be reached yet", std::chrono::seconds(5))) << rig_.log();
    ASSERT_TRUE(broker_->start());
    ASSERT_TRUE(logSays(rig_, "connected to the MQTT broker", std::chrono::seconds(10))) << rig_.log();
    const std::vector<std::uint8_t> volume = rig_.playedOnce(volume_);
    broker_->publish("brelo/den/press/TV/Vol_%2B", "PRESS");
    EXPECT_EQ(emitted(rig_, volume.size()), volume);
}

TEST_F(MqttServiceTest, OfflineWhenKilledAndWhenStopped)
{
    startDaemon(rig_, "den");
    EXPECT_EQ(broker_->retained("brelo/den/status"), "online");
    rig_.sendSignal(SIGKILL);
    // The broker publishes the will once it sees the connection gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<std::string> status;
    while (std::chrono::steady_clock::now() < deadline
           && (status = broker_->retained("brelo/den/status")) != "offline") {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, "offline");
    rig_.stop();

    startDaemon(rig_, "den");
    EXPECT_EQ(broker_->retained("brelo/den/status"), "online");
    EXPECT_EQ(rig_.stop(), 0);
    EXPECT_EQ(broker_->retained("brelo/den/status"), "offline");
}

TEST_F(MqttServiceTest, TwoBrelosOnOneBrokerAreTwoDevices)
{
    DaemonRig kitchen;
    SetLayout layout;
    layout.remotes = {"TV", "", ""};
    layout.buttons[{1, 2}] = "Vol +";
    writeRemoteSet(kitchen.setFile(), layout);
    kitchen.record(1, 2, patternSignal(300, 9));
    startDaemon(rig_, "den");
    startDaemon(kitchen, "kitchen");
    const Json den = discovery("den");
    const Json other = discovery("kitchen");
    ASSERT_TRUE(den.is_object() && other.is_object());
    EXPECT_NE(den["dev"]["identifiers"], other["dev"]["identifiers"]);
    EXPECT_EQ(other["cmps"].size(), 2u);

    const std::vector<std::uint8_t> volume = rig_.playedOnce(volume_);
    broker_->publish("brelo/den/press/TV/Vol_%2B", "PRESS");
    EXPECT_EQ(emitted(rig_, volume.size()), volume);
    EXPECT_FALSE(std::filesystem::exists(kitchen.emitterLog()));
}

TEST_F(MqttServiceTest, DiscoveryFollowsTheSet)
{
    startDaemon(rig_, "den");
    const Json before = discovery("den");
    SetLayout layout;
    layout.remotes = {"TV", "Radio", ""};
    layout.buttons[{1, 1}] = "Power";
    layout.buttons[{1, 2}] = "Louder";
    layout.buttons[{1, 3}] = "Mute";
    writeRemoteSet(rig_.setFile(), layout);
    rig_.record(1, 3, patternSignal(200, 7));
    Json after;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && (after = discovery("den"))["cmps"].size() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(after["cmps"].size(), 4u) << after.dump(2);
    std::string renamed;
    for (const auto &[key, component] : before["cmps"].items()) {
        if (component.value("name", "") == "TV Vol +") {
            renamed = key;
        }
    }
    ASSERT_FALSE(renamed.empty());
    EXPECT_EQ(after["cmps"][renamed]["name"], "TV Louder");
    EXPECT_EQ(after["cmps"][renamed]["unique_id"], before["cmps"][renamed]["unique_id"]);
    EXPECT_EQ(after["cmps"][renamed]["command_topic"], "brelo/den/press/TV/Louder");
}

// The emitter's timings, played at the device's sampling period: each mark
// and space within one sample period of what was asked.
TEST_F(MqttServiceTest, EmitterPlaysTheTimingsOfAnNecCode)
{
    startDaemon(rig_, "den");
    // NEC address 0x04, command 0x08.
    std::vector<int> timings{9000, -4500};
    const auto byte = [&](unsigned value) {
        for (int bit = 0; bit < 8; ++bit) {
            timings.insert(timings.end(), {562, (value >> bit) & 1 ? -1687 : -562});
        }
    };
    byte(0x04);
    byte(0xfb);
    byte(0x08);
    byte(0xf7);
    timings.push_back(562);
    Json payload = {{"timings", timings}, {"modulation", 38000}, {"repeat_count", 0}};
    broker_->publish("brelo/den/ir/send", payload.dump());
    const std::vector<std::uint8_t> sent = emitted(rig_, 1000);
    ASSERT_FALSE(sent.empty()) << rig_.log();
    ASSERT_NE(sent.front(), 0);
    // Runs of samples with IR on and off; the marks are modulated, so the
    // short gaps of the carrier inside a mark are part of the mark.
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < sent.size();) {
        std::size_t j = i;
        while (j < sent.size() && (sent[j] != 0) == (sent[i] != 0)) {
            ++j;
        }
        runs.push_back(j - i);
        i = j;
    }
    std::size_t longestGap = 0;
    for (std::size_t i = 1; i + 1 < runs.size(); i += 2) {
        longestGap = std::max(longestGap, runs[i]);
    }
    // The carrier's gaps last about 13 µs, the shortest space 562 µs, the longest 4500 µs.
    const std::size_t carrierGap = longestGap / 30;
    std::vector<std::size_t> envelope{runs[0]};
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const bool on = i % 2 == 0;
        if (!on && runs[i] <= carrierGap && i + 1 < runs.size()) {
            envelope.back() += runs[i] + runs[i + 1];
            ++i;
        } else {
            envelope.push_back(runs[i]);
        }
    }
    ASSERT_GE(envelope.size(), timings.size()) << rig_.log();
    long total = 0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < timings.size(); ++i) {
        total += std::abs(timings[i]);
        samples += envelope[i];
    }
    const double period = static_cast<double>(total) / static_cast<double>(samples);
    const double carrierPeriod = 1e6 / 38000;
    for (std::size_t i = 0; i < timings.size(); ++i) {
        // A mark ends with its carrier's last pulse, so up to a carrier period goes to the space after it.
        EXPECT_NEAR(static_cast<double>(envelope[i]) * period, std::abs(timings[i]), period + carrierPeriod)
            << "timing " << i << ", a sample period of " << period << " µs";
    }
}

TEST_F(MqttServiceTest, TlsWithTheBrokersCaOnly)
{
    TestCertificates certificates;
    std::string error;
    if (findProgram("openssl").empty()) {
        GTEST_SKIP() << "openssl is not installed";
    }
    ASSERT_TRUE(makeTestCertificates(rig_.root() / "tls", certificates, error)) << error;
    broker_ = std::make_unique<MqttBroker>(rig_.root() / "tls-broker", &certificates);
    ASSERT_TRUE(broker_->start()) << broker_->log();
    startDaemon(rig_, "den", {"--mqtt-ca", certificates.ca.string()});
    EXPECT_EQ(broker_->retained("brelo/den/status"), "online") << broker_->log();
    const std::vector<std::uint8_t> volume = rig_.playedOnce(volume_);
    broker_->publish("brelo/den/press/TV/Vol_%2B", "PRESS");
    EXPECT_EQ(emitted(rig_, volume.size()), volume);
    rig_.stop();

    // The system's CAs do not know the test CA: no connection, and the log says why.
    DaemonRig stranger;
    writeRemoteSet(stranger.setFile(), SetLayout{});
    stranger.start({"--mqtt", broker_->url(), "--mqtt-id", "stranger"});
    EXPECT_TRUE(logSays(stranger, "certificate verify failed", std::chrono::seconds(10))) << stranger.log();
    EXPECT_FALSE(broker_->retained("brelo/stranger/status", std::chrono::seconds(1)));
    // Every later try checks the certificate again, rather than failing before it reaches the broker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto tries = [&] {
        const std::string log = stranger.log();
        std::size_t count = 0;
        for (std::size_t at = log.find("certificate verify failed"); at != std::string::npos;
             at = log.find("certificate verify failed", at + 1)) {
            ++count;
        }
        return count;
    };
    while (std::chrono::steady_clock::now() < deadline && tries() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(tries(), 2u) << stranger.log();
}

TEST_F(MqttServiceTest, PasswordFromFileOrEnvironmentOnly)
{
    broker_ = std::make_unique<MqttBroker>(rig_.root() / "auth-broker", nullptr,
                                           std::vector<std::pair<std::string, std::string>>{{"ha", "s3cret"}});
    ASSERT_TRUE(broker_->start()) << broker_->log();
    const std::string url = "mqtt://ha@127.0.0.1:" + std::to_string(broker_->port());
    std::ofstream(rig_.root() / "password") << "s3cret\n";
    rig_.start({"--mqtt", url, "--mqtt-id", "den", "--mqtt-password-file", (rig_.root() / "password").string()});
    EXPECT_TRUE(logSays(rig_, "connected to the MQTT broker", std::chrono::seconds(10))) << rig_.log();
    EXPECT_EQ(rig_.log().find("s3cret"), std::string::npos);
    rig_.stop();

    DaemonRig fromEnvironment;
    writeRemoteSet(fromEnvironment.setFile(), SetLayout{});
    fromEnvironment.setEnvironment("BRELO_MQTT_PASSWORD", "s3cret");
    fromEnvironment.start({"--mqtt", url, "--mqtt-id", "other"});
    EXPECT_TRUE(logSays(fromEnvironment, "connected to the MQTT broker", std::chrono::seconds(10)))
        << fromEnvironment.log();

    DaemonRig wrong;
    writeRemoteSet(wrong.setFile(), SetLayout{});
    wrong.setEnvironment("BRELO_MQTT_PASSWORD", "wrong");
    wrong.start({"--mqtt", url, "--mqtt-id", "wrong"});
    EXPECT_TRUE(logSays(wrong, "not authorised", std::chrono::seconds(10))) << wrong.log();
    EXPECT_EQ(wrong.log().find("connected to the MQTT broker"), std::string::npos);
    EXPECT_EQ(broker_->retained("brelo/wrong/status", std::chrono::seconds(1)), std::nullopt);
}

// brelod --receive: the receiver and one event entity per remote in discovery;
// every frame heard on the receiver's topic, the named ones as events.
TEST_F(MqttServiceTest, ReceivedPressesReachTheReceiverAndTheRemotesEvents)
{
    startDaemon(rig_, "den", {"--receive"});
    const Json message = discovery("den");
    ASSERT_TRUE(message.is_object()) << message;
    const Json &components = message["cmps"];
    Json receiver;
    Json events;
    for (const auto &[key, component] : components.items()) {
        if (component.value("schema", "") == "receiver") {
            receiver = component;
        } else if (component["p"] == "event") {
            EXPECT_FALSE(events.is_object()) << "one event entity per remote with recordings";
            events = component;
        }
    }
    ASSERT_TRUE(receiver.is_object()) << components.dump(2);
    EXPECT_EQ(receiver["p"], "infrared");
    EXPECT_EQ(receiver["state_topic"], "brelo/den/ir/received");
    ASSERT_TRUE(events.is_object()) << components.dump(2);
    EXPECT_EQ(events["state_topic"], "brelo/den/event/TV");
    EXPECT_EQ(events["event_types"], Json::array({"Power", "Vol_+"}));

    MqttSubscriber heard(*broker_, rig_.root() / "heard", "brelo/den/#");
    ASSERT_TRUE(heard.subscribed());
    const std::filesystem::path incoming = rig_.device() / "incoming";
    std::filesystem::create_directories(incoming);
    // The recorded press itself (Power, with its repeat frame), then a code no button has.
    std::filesystem::copy_file(kPress.string() + ".timing", incoming / "a.blc.timing");
    std::filesystem::copy_file(kPress, rig_.root() / "a.blc");
    std::filesystem::rename(rig_.root() / "a.blc", incoming / "a.blc");
    std::string error;
    const auto unknown = signal::synthesizeSignal(signal::encodeFrame(signal::Protocol::Nec, 0x99, 0x01), 20'000, 10,
                                                  signal::Modulation{}, &error);
    ASSERT_TRUE(unknown) << error;
    ASSERT_TRUE(signal::writeSignalFile(rig_.root() / "b.blc", unknown->bytes, 10, "test", true, &error)) << error;
    std::filesystem::rename(rig_.root() / "b.blc.timing", incoming / "b.blc.timing");
    std::filesystem::rename(rig_.root() / "b.blc", incoming / "b.blc");

    EXPECT_TRUE(heard.saw("brelo/den/event/TV {\"address\":\"0x04\",\"command\":\"0x08\",\"event_type\":\"Power\","
                          "\"protocol\":\"NEC\",\"repeat\":1}"))
        << heard.output() << rig_.log();
    EXPECT_TRUE(heard.saw("\"repeat\":0}")) << heard.output();
    // Three frames heard (the press, its repeat, the unknown code), each on the receiver's topic.
    for (int i = 0; i < 500; ++i) {
        std::size_t count = 0;
        const std::string out = heard.output();
        for (std::size_t at = out.find("brelo/den/ir/received {\"modulation\":"); at != std::string::npos;
             at = out.find("brelo/den/ir/received {\"modulation\":", at + 1)) {
            ++count;
        }
        if (count >= 3) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string out = heard.output();
    EXPECT_NE(out.find("\"timings\":[9000,-4500,"), std::string::npos) << out;
    std::size_t events_seen = 0;
    for (std::size_t at = out.find("brelo/den/event/"); at != std::string::npos;
         at = out.find("brelo/den/event/", at + 1)) {
        ++events_seen;
    }
    EXPECT_EQ(events_seen, 2u) << out;
}

TEST(MqttOptionsTest, RefusesWhatCannotWork)
{
    char pattern[] = "/tmp/brelod-options-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path scratch = pattern;
    const std::vector<std::vector<std::string>> wrong = {
        {"--mqtt", "mqtt://ha:secret@127.0.0.1"}, // a password on the command line
        {"--mqtt-password", "secret", "--mqtt", "mqtt://127.0.0.1"},
        {"--mqtt", "mqtt://127.0.0.1", "--mqtt-id", "den/kitchen"},
        {"--mqtt", "mqtt://127.0.0.1", "--mqtt-password-file", (scratch / "none").string()},
        {"--mqtt", "mqtt://127.0.0.1", "--mqtt-ca", (scratch / "none").string()},
        {"--mqtt-id", "den"},
        {"--mqtt", "tcp://127.0.0.1"},
    };
    for (const std::vector<std::string> &args : wrong) {
        const ToolResult result = runTool(BRELO_DAEMON, args, {{"XDG_RUNTIME_DIR", scratch.string()}}, scratch);
        EXPECT_EQ(result.exitStatus, 2) << args[0] << " " << args[1] << ": " << result.err;
        EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
    }
    std::filesystem::remove_all(scratch);
}

} // namespace
} // namespace brelo::testing
