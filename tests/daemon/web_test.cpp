// brelod's web front as a browser and a script see it: pairing, the refusals
// of unpaired and cross-origin requests, presses and holds reaching the
// simulated device, and clients that misbehave while others are served.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include "brelo/formats/remote_set_record.h"
#include "daemon_rig.h"

namespace brelo::testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Each test starts a brelod of its own in a rig with a small remote set, pairs through the pair
// command line, and then talks HTTP to it on the loopback address. What a request did is judged
// twice: by the status and words of the reply, and by what is left on disk, such as the emitter
// log, the set file, the stored recordings and the file of paired browsers. The fixture's request
// and post serve well-formed calls with one reply; RawClient serves streams, half requests and
// clients that leave early. Pairing comes first nearly everywhere, since the cookie it gives must
// go with the calls that follow.
const std::filesystem::path kPress = BRELO_PRESS_SIGNAL; // an NEC press with a repeat frame

// The text of "key":"..." in a JSON reply; "" when it has none.
std::string stringField(const std::string &body, const std::string &key)
{
    // The pattern takes in the opening quote of the value, so only string values match. With key
    // lease and the body {"lease":"ab"} the 9-character pattern is found at 1, the value starts at
    // 10 and its closing quote is at 12, giving length 12 - 1 - 9 = 2. The value ends at the first
    // quote, escaped or not, which suits ids such as leases and captures.
    const std::string start = "\"" + key + "\":\"";
    const std::size_t at = body.find(start);
    return at == std::string::npos
               ? ""
               : body.substr(at + start.size(), body.find('"', at + start.size()) - at - start.size());
}

// A default Reply stands for no answer, so a test can check for a failed exchange by status 0, as
// the HTTPS test does with plain HTTP.
struct Reply
{
    int status = 0; // 0: no reply
    std::string body;
    std::string setCookie;
    std::string contentType;
};

// GoogleTest builds a new fixture object for each test, so each has its own rig, port and
// pairings, and none sees another's log or set file.
class WebTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetLayout layout;
        // The third remote has an empty caption on purpose: the list must then name it by its
        // slot, R3.
        layout.remotes = {"TV", "Radio", ""};
        layout.buttons[{1, 1}] = "Power";
        layout.buttons[{1, 2}] = "Vol +";
        writeRemoteSet(rig_.setFile(), layout);
        // Only button 1 of remote 1 gets a recording. Button 2, Vol +, stays without one, and
        // tests depend on that to see recorded:false, a 409 on a press, and a new recording stored
        // in its slot.
        rig_.recordFile(1, 1, kPress);
        // Set before the start so that the daemon and the pair tool, which is run with the same
        // environment, keep their settings inside the rig.
        rig_.setEnvironment("XDG_CONFIG_HOME", (rig_.root() / "config").string());
        // The port is kept in a member because tests that stop the daemon start it again on the
        // same one; origin() and the pairing prefix are built from it.
        port_ = freeTcpPort();
        rig_.start({"--http", std::to_string(port_)});
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Runs the daemon's own program as a short-lived client of the running one, reached through
    // the rig's socket. The arguments given follow the fixed ones, so an empty list asks for a new
    // link.
    ToolResult pairTool(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"pair", "--socket", rig_.socketPath().string()};
        all.insert(all.end(), args.begin(), args.end());
        return runTool(BRELO_DAEMON, all, rig_.environment(), rig_.root());
    }

    // The code of a new pairing link, as brelod pair prints it.
    std::string pairingCode()
    {
        const ToolResult printed = pairTool({});
        // EXPECT and not ASSERT, here and in the other helpers that return a value: GoogleTest's
        // ASSERT macros return from a void function only.
        EXPECT_EQ(printed.exitStatus, 0) << printed.out;
        const std::string prefix = "http://127.0.0.1:" + std::to_string(port_) + "/pair#";
        const std::size_t at = printed.out.find(prefix);
        EXPECT_NE(at, std::string::npos) << printed.out;
        // The code is the 10 characters after the # of the link. When the link is not found the
        // code is empty, and the test goes on with the failure already noted above.
        const std::string code = at == std::string::npos ? "" : printed.out.substr(at + prefix.size(), 10);
        // The alphabet leaves out I, O, 0 and 1. An empty code passes this check, which is why the
        // link itself is checked first.
        EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << code;
        return code;
    }

    // One request on one new connection. The body is used for POST only, and an empty cookie or
    // origin leaves that header out altogether, which is how tests play an unpaired client or one
    // that sends no Origin.
    Reply request(http::verb method, const std::string &target, const std::string &body = "",
                  const std::string &cookie = "", const std::string &fromOrigin = "")
    {
        net::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(std::chrono::seconds(20));
        Reply reply;
        beast::error_code ec;
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), ec);
        if (ec) {
            return reply;
        }
        http::request<http::string_body> req(method, target, 11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        if (!cookie.empty()) {
            req.set(http::field::cookie, cookie);
        }
        if (!fromOrigin.empty()) {
            req.set(http::field::origin, fromOrigin);
        }
        if (method == http::verb::post) {
            req.set(http::field::content_type, "application/json");
            req.body() = body;
            // Has to follow the body: it works out Content-Length from what the body holds at that
            // moment.
            req.prepare_payload();
        }
        http::write(stream, req, ec);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        // This read sets ec afresh, so it alone decides whether there is a reply. Any HTTP status
        // counts as one; status stays 0 only when no complete response could be read.
        http::read(stream, buffer, res, ec);
        if (ec) {
            return reply;
        }
        reply.status = res.result_int();
        reply.body = res.body();
        if (const auto set = res.find(http::field::set_cookie); set != res.end()) {
            reply.setCookie = std::string(set->value());
        }
        if (const auto type = res.find(http::field::content_type); type != res.end()) {
            reply.contentType = std::string(type->value());
        }
        return reply;
    }

    // Posts as brelod's own page would, with the matching Origin. Tests of a foreign or missing
    // Origin call request directly.
    Reply post(const std::string &target, const std::string &body, const std::string &cookie)
    {
        return request(http::verb::post, target, body, cookie, origin());
    }

    // Pairs a browser; its cookie ("brelo_token=...").
    std::string pairBrowser()
    {
        // Each call fetches a new link, as a code pairs only once; calling this twice gives two
        // separate browsers.
        const Reply paired = post("/api/pair", R"({"code":")" + pairingCode() + R"("})", "");
        EXPECT_EQ(paired.status, 200) << paired.body;
        // Keeps name=value and drops the attributes after the first semicolon, as a browser does
        // when it sends a cookie back.
        return paired.setCookie.substr(0, paired.setCookie.find(';'));
    }

    DaemonRig rig_;
    unsigned short port_ = 0;
};

TEST_F(WebTest, PairingGivesATokenOnceAndOnlyItsHashIsKept)
{
    EXPECT_EQ(request(http::verb::get, "/api/remotes").status, 401);
    EXPECT_EQ(request(http::verb::get, "/").status, 200); // the page that says how to pair

    const std::string code = pairingCode();
    // Made of letters a code may hold and of the right length, so it is refused for not being the
    // code handed out. Neither this try nor the cross-origin one below uses up the real code,
    // which must still pair afterwards.
    EXPECT_EQ(post("/api/pair", R"({"code":"AAAAAAAAAA"})", "").status, 403);
    EXPECT_EQ(request(http::verb::post, "/api/pair", R"({"code":")" + code + R"("})", "", "http://evil.example").status,
              403);
    const Reply paired = post("/api/pair", R"({"code":")" + code + R"("})", "");
    ASSERT_EQ(paired.status, 200) << paired.body;
    EXPECT_NE(paired.setCookie.find("HttpOnly"), std::string::npos) << paired.setCookie;
    EXPECT_NE(paired.setCookie.find("SameSite=Strict"), std::string::npos) << paired.setCookie;
    EXPECT_EQ(post("/api/pair", R"({"code":")" + code + R"("})", "").status, 403) << "a code pairs once";

    const std::string cookie = paired.setCookie.substr(0, paired.setCookie.find(';'));
    // The cookie is brelo_token=VALUE; the value after the equals sign is 64 characters long.
    const std::string token = cookie.substr(cookie.find('=') + 1);
    ASSERT_EQ(token.size(), 64u);
    // The path follows from XDG_CONFIG_HOME, which SetUp points at the rig's config directory.
    const std::filesystem::path store = rig_.root() / "config" / "brelo" / "web" / "browsers";
    struct stat info
    {};
    ASSERT_EQ(::stat(store.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readText(store).find(token), std::string::npos) << "the token itself is stored";

    const Reply remotes = request(http::verb::get, "/api/remotes", "", cookie);
    ASSERT_EQ(remotes.status, 200);
    // Names as LIST shows them, captions as written, recorded or not.
    EXPECT_NE(remotes.body.find(R"({"caption":"Vol +","name":"Vol_+","recorded":false})"), std::string::npos)
        << remotes.body;
    EXPECT_NE(remotes.body.find(R"({"caption":"Power","name":"Power","recorded":true})"), std::string::npos);
    EXPECT_NE(remotes.body.find(R"("caption":"","name":"R3")"), std::string::npos);

    const ToolResult listed = pairTool({"--list"});
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.out.find("browser-1\tpaired "), std::string::npos) << listed.out;
    // Revoking a name that is not there must fail and leave browser-1 alone, which the next line
    // then revokes.
    EXPECT_NE(pairTool({"--revoke", "browser-9"}).exitStatus, 0);
    EXPECT_EQ(pairTool({"--revoke", "browser-1"}).exitStatus, 0);
    // The daemon has not been restarted since the revocation, so it has to take effect in the
    // running one.
    EXPECT_EQ(request(http::verb::get, "/api/remotes", "", cookie).status, 401) << "a revoked token still works";
}

TEST_F(WebTest, ChangesNeedTheTokenAndThePagesOwnOrigin)
{
    const std::string cookie = pairBrowser();
    const std::string setBefore = readText(rig_.setFile());
    struct Case
    {
        const char *what;
        std::string cookie;
        std::string origin;
        int status;
    };
    // The first two rows have the right Origin and lack a known token, giving 401. The other three
    // carry a good token and differ only in Origin, giving 403; the port counts as part of the
    // origin, and a missing Origin is refused like a foreign one.
    const Case cases[] = {
        {"no token", "", origin(), 401},
        {"a made-up token", "brelo_token=" + std::string(64, 'a'), origin(), 401},
        {"another page", cookie, "http://evil.example", 403},
        {"another port", cookie, "http://127.0.0.1:1", 403},
        {"no Origin", cookie, "", 403},
    };
    // Each body names a remote and button that exist, so the refusal can come only from the token
    // or the Origin. Three targets with five cases make 15 requests.
    const std::pair<const char *, const char *> changes[] = {
        {"/api/press", R"({"remote":"TV","button":"Power"})"},
        {"/api/rename", R"({"remote":"TV","button":"Power","caption":"Off"})"},
        {"/api/record", R"({"remote":"TV","button":"Power"})"},
    };
    for (const auto &[target, body] : changes) {
        for (const Case &c : cases) {
            EXPECT_EQ(request(http::verb::post, target, body, c.cookie, c.origin).status, c.status)
                << target << ": " << c.what;
        }
    }
    // The log may be missing or empty, both meaning that nothing was sent. The existence test
    // comes first so that a missing file is not read.
    EXPECT_FALSE(std::filesystem::exists(rig_.emitterLog()) && !readBytes(rig_.emitterLog()).empty())
        << "a refused press reached the device";
    EXPECT_EQ(readText(rig_.setFile()), setBefore) << "a refused rename changed the set";
}

TEST_F(WebTest, APressReachesTheDeviceAndErrorsSayWhy)
{
    const std::string cookie = pairBrowser();
    const std::vector<std::uint8_t> once = rig_.playedOnce(readBytes(kPress));
    // The name is given in lower case though the caption is Power, so matching ignores case. A
    // count of 2 must play the whole signal twice.
    EXPECT_EQ(post("/api/press", R"({"remote":"TV","button":"power","count":2})", cookie).status, 200);
    std::vector<std::uint8_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // The log is read as soon as the reply is in, so the reply may come only after both presses
    // have been played.
    EXPECT_EQ(readBytes(rig_.emitterLog()), twice);

    struct Case
    {
        const char *body;
        int status;
        const char *words;
    };
    // Numbers stand for slots counted from 1, so remote 1 with button 2 is Vol +, which exists but
    // has no recording: 409, where an unknown name gives 404. The counts 0 and 1000 lie outside
    // the accepted range on either side.
    const Case cases[] = {
        {R"({"remote":"VCR","button":"Power"})", 404, "unknown remote"},
        {R"({"remote":"TV","button":"Eject"})", 404, "unknown button"},
        {R"({"remote":1,"button":2})", 409, "nothing is recorded"},
        {R"({"remote":"TV","button":"Power","count":0})", 400, "count"},
        {R"({"remote":"TV","button":"Power","count":1000})", 400, "count"},
        {R"(not json)", 400, "not a JSON object"},
    };
    for (const Case &c : cases) {
        const Reply reply = post("/api/press", c.body, cookie);
        EXPECT_EQ(reply.status, c.status) << c.body;
        EXPECT_NE(reply.body.find(c.words), std::string::npos) << c.body << " -> " << reply.body;
    }
    EXPECT_EQ(readBytes(rig_.emitterLog()), twice) << "a refused press was sent";
}

TEST_F(WebTest, RenamesAreWrittenAsTheWindowSavesThem)
{
    const std::string cookie = pairBrowser();
    // Reads the file anew at each call, so it shows what is on disk now. Its arrays count from 0:
    // buttons[0][1] is remote 1, button 2.
    const auto captions = [&] { return formats::decodeRemoteSetCaptions(readText(rig_.setFile())); };

    // By name or by slot; what Windows-1252 cannot hold is stored as "?" and said so.
    Reply renamed = post("/api/rename", R"({"remote":"TV","button":"Vol_+","caption":"Volume \u2713 \u20ac"})", cookie);
    EXPECT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_NE(renamed.body.find("\"caption\":\"Volume ? \xE2\x82\xAC\""), std::string::npos) << renamed.body;
    EXPECT_EQ(captions().buttons[0][1], "Volume ? \xE2\x82\xAC");
    // With no button in the request, the caption of the remote itself is changed; slot 3 is
    // remotes[2].
    renamed = post("/api/rename", R"({"remote":3,"caption":"Lamp"})", cookie);
    EXPECT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(captions().remotes[2], "Lamp");
    EXPECT_EQ(captions().buttons[0][0], "Power") << "a rename touched another caption";
    // The name follows the caption: this remote was listed as R3 while its caption was empty.
    EXPECT_NE(request(http::verb::get, "/api/remotes", "", cookie).body.find(R"("caption":"Lamp","name":"Lamp")"),
              std::string::npos);

    // Taken after the two good renames, so the comparison at the end covers the refused ones
    // alone.
    const std::string before = readText(rig_.setFile());
    struct Case
    {
        const char *body;
        int status;
        const char *words;
    };
    // One character over the limit of 124. The string is a variable of its own because the table
    // keeps only a pointer to its text, which must stay valid through the loop.
    const std::string tooLong = R"({"remote":1,"caption":")" + std::string(125, 'x') + R"("})";
    // A caption must be present and a string. Without a button the remote is renamed, but without
    // a remote nothing is addressed, hence 404. The last body is valid JSON, yet an array and not
    // an object.
    const Case cases[] = {
        {R"({"remote":"TV","button":"Power"})", 400, "caption"},
        {R"({"remote":"TV","button":"Power","caption":7})", 400, "caption"},
        {tooLong.c_str(), 400, "at most 124"},
        {R"({"remote":"VCR","caption":"x"})", 404, "unknown remote"},
        {R"({"remote":"TV","button":13,"caption":"x"})", 404, "unknown button"},
        {R"({"caption":"x"})", 404, "unknown remote"},
        {R"(["remote"])", 400, "not a JSON object"},
    };
    for (const Case &c : cases) {
        const Reply reply = post("/api/rename", c.body, cookie);
        EXPECT_EQ(reply.status, c.status) << c.body;
        EXPECT_NE(reply.body.find(c.words), std::string::npos) << c.body << " -> " << reply.body;
    }
    EXPECT_EQ(readText(rig_.setFile()), before) << "a refused rename changed the set";
}

TEST_F(WebTest, ARecordingIsJudgedShownAndKeptOnlyWhenAsked)
{
    const std::string cookie = pairBrowser();
    // Paired before the restart below. Both cookies are used after it, so pairings have to outlive
    // the daemon's process.
    const std::string otherBrowser = pairBrowser();
    rig_.stop();
    // Both settings are changed while the daemon is stopped, and the start that follows hands them
    // over.
    rig_.setEnvironment("BRELO_SIM_READ_NS", "1000");
    rig_.setEnvironment("BRELO_RX_TIMEOUT", "2"); // the recorder's setting shortens the page's 15 s
    rig_.start({"--http", std::to_string(port_)});

    // Nothing at the receiver: given up after the wait, with the cause, and nothing held.
    const Reply silent = post("/api/record", R"({"remote":"TV","button":"Vol_+"})", cookie);
    EXPECT_EQ(silent.status, 504) << silent.body;
    EXPECT_NE(silent.body.find("no IR signal came within 2 seconds"), std::string::npos) << silent.body;

    // The receiver sees the demo press, one sample a read at its own period.
    std::filesystem::copy_file(kPress, rig_.device() / "receiver.blc");

    // Remote 1, button 2: the slot of Vol +, which SetUp left without a recording.
    const std::filesystem::path signal = rig_.root() / "data" / "735" / "R1B2.blc";
    Reply recorded = post("/api/record", R"({"remote":"TV","button":"Vol_+"})", cookie);
    ASSERT_EQ(recorded.status, 200) << recorded.body;
    // Record Signal's words for it.
    EXPECT_NE(recorded.body.find(R"("words":"Learned: NEC, address 0x04, command 0x08)"), std::string::npos)
        << recorded.body;
    EXPECT_NE(recorded.body.find("A clean capture."), std::string::npos) << recorded.body;
    // Recording only returns a capture id and the verdict; the file is written when that id is
    // sent to /api/record/keep.
    EXPECT_FALSE(std::filesystem::exists(signal)) << "stored before Keep";

    // Record again: the first recording is no longer held.
    const std::string first = stringField(recorded.body, "capture");
    // The same button as before, now by slot. The new capture replaces the first one held for this
    // browser.
    recorded = post("/api/record", R"({"remote":1,"button":2})", cookie);
    ASSERT_EQ(recorded.status, 200) << recorded.body;
    const std::string capture = stringField(recorded.body, "capture");
    struct Case
    {
        std::string body;
        std::string cookie;
        int status;
    };
    // A replaced capture, another browser's capture and an id that is not a string all get the
    // same 410. None of these tries may use up the held capture, since its owner keeps it just
    // below.
    const Case refused[] = {
        {R"({"capture":")" + first + R"("})", cookie, 410},
        {R"({"capture":")" + capture + R"("})", otherBrowser, 410},
        {R"({"capture":7})", cookie, 410},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(post("/api/record/keep", c.body, c.cookie).status, c.status) << c.body;
    }
    EXPECT_FALSE(std::filesystem::exists(signal));

    const Reply kept = post("/api/record/keep", R"({"capture":")" + capture + R"("})", cookie);
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(post("/api/record/keep", R"({"capture":")" + capture + R"("})", cookie).status, 410) << "kept twice";
    ASSERT_TRUE(std::filesystem::exists(signal));
    // Beside the signal lies a text file of the same name with .timing added, which holds the
    // sample period.
    EXPECT_NE(readText(signal.string() + ".timing").find("sample_period_us="), std::string::npos);
    EXPECT_NE(request(http::verb::get, "/api/remotes", "", cookie)
                  .body.find(R"({"caption":"Vol +","name":"Vol_+","recorded":true})"),
              std::string::npos);
    // The button now sends what was recorded.
    ASSERT_EQ(post("/api/press", R"({"remote":"TV","button":"Vol_+"})", cookie).status, 200);
    // (The log begins with the recording's own writes, the receiver switched on and off.)
    const std::vector<std::uint8_t> sent = readBytes(rig_.emitterLog());
    const std::vector<std::uint8_t> once = rig_.playedOnce(readBytes(signal));
    // Must stop the test when the log is too short: the comparison below reads once.size() bytes
    // from sent without checking its end.
    ASSERT_GE(sent.size(), once.size());
    // Compared backwards from the end, because the press is the last thing written and the bytes
    // before it belong to the recordings.
    EXPECT_TRUE(std::equal(once.rbegin(), once.rend(), sent.rbegin())) << "the press sent something else";

    // In turn with the device's other work: not while a button is held.
    if (playerHolds(kPress)) {
        // The hold occupies the device, so the recording asked for next is turned away with 503.
        // The hold is then ended by its lease to free the device for what follows.
        const Reply held = post("/api/hold", R"({"remote":"TV","button":"Power"})", cookie);
        ASSERT_EQ(held.status, 200) << held.body;
        const Reply busy = post("/api/record", R"({"remote":"TV","button":"Vol_+"})", cookie);
        EXPECT_EQ(busy.status, 503) << busy.body;
        EXPECT_NE(busy.body.find("busy"), std::string::npos) << busy.body;
        post("/api/hold/stop", R"({"lease":")" + stringField(held.body, "lease") + R"("})", cookie);
    }
    const Reply unknown = post("/api/record", R"({"remote":"TV","button":"Eject"})", cookie);
    EXPECT_EQ(unknown.status, 404) << unknown.body;
}

// HTTPS with a certificate the test makes: a client that checks it is served,
// pairs and presses; the cookie is Secure and the Origin must be https.
TEST_F(WebTest, HttpsServesWithTheUsersCertificate)
{
    const std::string openssl = findProgram("openssl");
    const std::string curl = findProgram("curl");
    if (openssl.empty() || curl.empty()) {
        GTEST_SKIP() << "openssl and curl are needed (scripts/setup-deps.sh installs them)";
    }
    const std::filesystem::path cert = rig_.root() / "cert.pem";
    const std::filesystem::path key = rig_.root() / "key.pem";
    const std::filesystem::path otherKey = rig_.root() / "other-key.pem";
    // Makes two pairs, each with its own key. cert.pem belongs to key.pem; other-key.pem serves as
    // a well-formed key that does not fit that certificate. The IP address is put in
    // subjectAltName because clients check it there when the URL names an address, and -nodes
    // leaves the key without a passphrase.
    for (const std::filesystem::path &made : {key, otherKey}) {
        const ToolResult certificate
            = runTool(openssl,
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       made.string(), "-out", (made == key ? cert : rig_.root() / "other-cert.pem").string(), "-days",
                       "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                      {}, rig_.root());
        ASSERT_EQ(certificate.exitStatus, 0) << certificate.err;
    }
    // The running daemon has to go first, as the runs below use the same port and socket.
    rig_.stop();

    // Refused at the start, with the cause, before anything is served.
    struct Refusal
    {
        std::vector<std::string> args;
        int status;
        const char *words;
    };
    const std::string port = std::to_string(port_);
    // Exit status 2 is for options that do not fit together or name a file that cannot be read.
    // Status 1 is for files that can be read but do not serve: a key given as the certificate, and
    // a key from the other pair. The words name the option at fault.
    const Refusal refusals[] = {
        {{"--http", port, "--http-cert", cert.string()}, 2, "needs both --http-cert FILE and --http-key FILE"},
        {{"--http-cert", cert.string(), "--http-key", key.string()}, 2, "give --http"},
        {{"--http", port, "--http-cert", cert.string(), "--http-key", "missing.pem"},
         2,
         "--http-key missing.pem: cannot read it"},
        {{"--http", port, "--http-cert", key.string(), "--http-key", key.string()}, 1, "--http-cert"},
        {{"--http", port, "--http-cert", cert.string(), "--http-key", otherKey.string()}, 1, "--http-key"},
    };
    for (const Refusal &r : refusals) {
        std::vector<std::string> args{"--set", rig_.setFile().string(), "--socket", rig_.socketPath().string()};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const ToolResult refused = runTool(BRELO_DAEMON, args, rig_.environment(), rig_.root());
        EXPECT_EQ(refused.exitStatus, r.status) << r.words << ": " << refused.err;
        EXPECT_NE(refused.err.find(r.words), std::string::npos) << refused.err;
    }

    rig_.start({"--http", port, "--http-cert", cert.string(), "--http-key", key.string()});
    const std::string base = "https://127.0.0.1:" + port;
    // With -D - curl writes the response headers to standard output ahead of the body, so the
    // status line and Set-Cookie can be searched for in out. The arguments are taken by value
    // because the common ones are put in front of them.
    const auto fetch = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-sS", "-D", "-", "--max-time", "10"});
        return runTool(curl, args, {}, rig_.root());
    };
    // The certificate is self-signed, so naming it as the authority is what lets curl verify it.
    // The same fetch without --cacert has to fail.
    const ToolResult checked = fetch({"--cacert", cert.string(), base + "/"});
    EXPECT_EQ(checked.exitStatus, 0) << checked.err;
    EXPECT_NE(checked.out.find("<title>Brelo</title>"), std::string::npos) << checked.out;
    EXPECT_NE(fetch({base + "/"}).exitStatus, 0) << "a certificate nobody vouches for was accepted";
    EXPECT_EQ(request(http::verb::get, "/").status, 0) << "plain HTTP was answered on the HTTPS port";

    const ToolResult printed = pairTool({});
    const std::string prefix = base + "/pair#";
    const std::size_t at = printed.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << printed.out;
    const std::string code = printed.out.substr(at + prefix.size(), 10);
    // The --data option makes curl send a POST. The Origin must now begin with https, like the
    // link that was printed.
    const ToolResult paired
        = fetch({"--cacert", cert.string(), "-H", "Origin: " + base, "-H", "Content-Type: application/json", "--data",
                 R"({"code":")" + code + R"("})", base + "/api/pair"});
    ASSERT_EQ(paired.exitStatus, 0) << paired.err;
    EXPECT_NE(paired.out.find("; Secure"), std::string::npos) << paired.out;
    const std::size_t token = paired.out.find("brelo_token=");
    ASSERT_NE(token, std::string::npos) << paired.out;
    const std::string cookie = paired.out.substr(token, paired.out.find(';', token) - token);

    const std::string press = R"({"remote":"TV","button":"Power"})";
    // Host, port and cookie are right and only the scheme differs, so this shows that http and
    // https count as different origins.
    const ToolResult refused = fetch({"--cacert", cert.string(), "-b", cookie, "-H", "Origin: http://127.0.0.1:" + port,
                                      "--data", press, base + "/api/press"});
    EXPECT_NE(refused.out.find(" 403"), std::string::npos) << refused.out;
    const ToolResult pressed = fetch(
        {"--cacert", cert.string(), "-b", cookie, "-H", "Origin: " + base, "--data", press, base + "/api/press"});
    EXPECT_NE(pressed.out.find(" 200"), std::string::npos) << pressed.out;
    // Exactly one press in the log: the accepted one was played and the refused one left nothing.
    EXPECT_EQ(readBytes(rig_.emitterLog()), rig_.playedOnce(readBytes(kPress)));
}

// The installable app: a manifest whose icons are served as it says, and a
// service worker that keeps only files that are served; before pairing too,
// for the page that says how to pair.
TEST_F(WebTest, TheWebAppsFilesAreServedAndWellFormed)
{
    const Reply manifest = request(http::verb::get, "/manifest.webmanifest");
    ASSERT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.contentType, "application/manifest+json");
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the object check below reports along with the body.
    const nlohmann::json app = nlohmann::json::parse(manifest.body, nullptr, false);
    ASSERT_TRUE(app.is_object()) << manifest.body;
    EXPECT_EQ(app.value("start_url", ""), "/");
    EXPECT_EQ(app.value("display", ""), "standalone");
    EXPECT_FALSE(app.value("name", "").empty());
    bool large = false;
    for (const nlohmann::json &icon : app.at("icons")) {
        const std::string src = icon.at("src");
        const Reply image = request(http::verb::get, src);
        EXPECT_EQ(image.status, 200) << src;
        EXPECT_EQ(image.contentType, icon.at("type").get<std::string>()) << src;
        if (icon.at("type") == "image/png") {
            // The size the manifest gives is the image's own (the PNG header's width and height).
            ASSERT_GT(image.body.size(), 24u) << src;
            EXPECT_EQ(image.body.substr(0, 8), "\x89PNG\r\n\x1a\n") << src;
            // Joins four bytes, the highest first: 00 00 02 00 gives 512. Each goes through
            // uint8_t first, since a plain char of 0x80 or more may be negative and would spoil
            // the higher bits.
            const auto bigEndian = [&](std::size_t at) {
                return (std::uint32_t(std::uint8_t(image.body[at])) << 24)
                       | (std::uint32_t(std::uint8_t(image.body[at + 1])) << 16)
                       | (std::uint32_t(std::uint8_t(image.body[at + 2])) << 8) | std::uint8_t(image.body[at + 3]);
            };
            // A PNG opens with an 8-byte signature, then the 4-byte length and 4-byte type of its
            // first chunk, so the width is at 16 and the height at 20. That is why more than 24
            // bytes are asked for above.
            const std::string size = std::to_string(bigEndian(16)) + "x" + std::to_string(bigEndian(20));
            EXPECT_EQ(icon.at("sizes").get<std::string>(), size) << src;
            large = large || bigEndian(16) >= 512;
        }
    }
    EXPECT_TRUE(large) << "browsers install an app with a 512 px icon";

    const Reply worker = request(http::verb::get, "/sw.js");
    ASSERT_EQ(worker.status, 200);
    EXPECT_EQ(worker.contentType, "text/javascript; charset=utf-8");
    const std::size_t list = worker.body.find("const FILES = [");
    ASSERT_NE(list, std::string::npos) << worker.body;
    const std::string files = worker.body.substr(list, worker.body.find(']', list) - list);
    int kept = 0;
    // Quotes come in pairs: the inner find gives the closing one and the outer find the next
    // opening one. In the text "/", "/a" the openings are at 0 and 5, and the first path is the
    // one character between 0 and 2.
    for (std::size_t at = files.find('"'); at != std::string::npos; at = files.find('"', files.find('"', at + 1) + 1)) {
        const std::string path = files.substr(at + 1, files.find('"', at + 1) - at - 1);
        EXPECT_EQ(request(http::verb::get, path).status, 200) << "the service worker keeps " << path;
        ++kept;
    }
    // Guards the loop itself: a list it could not take apart would yield no paths and so no
    // failures.
    EXPECT_GE(kept, 3);
}

TEST_F(WebTest, PressesPerBrowserAreBounded)
{
    const std::string cookie = pairBrowser();
    int refused = 0;
    for (int i = 0; i < 30; ++i) {
        // Vol + has no recording, so nothing is played and the requests follow one another
        // quickly. Only the 429 replies are counted; the comparison adds 1 for each.
        refused += post("/api/press", R"({"remote":"TV","button":"Vol_+"})", cookie).status == 429;
    }
    EXPECT_GT(refused, 0);
}

TEST_F(WebTest, AHoldEndsWhenLetGoOrWhenItsPageFallsSilent)
{
    ASSERT_TRUE(playerHolds(kPress)) << "txbeam --hold fails on a press with a repeat frame";
    const std::string cookie = pairBrowser();
    const auto leaseOf = [](const std::string &body) { return stringField(body, "lease"); };
    const std::size_t onceBytes = rig_.playedOnce(readBytes(kPress)).size();

    // Held and renewed for 1.5 s, then let go.
    const Reply started = post("/api/hold", R"({"remote":"TV","button":"Power"})", cookie);
    ASSERT_EQ(started.status, 200) << started.body;
    const std::string lease = leaseOf(started.body);
    // Five renewals 300 ms apart make the 1.5 s. Each must come before the lease runs out, which
    // without renewal takes about a second.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(post("/api/hold/renew", R"({"lease":")" + lease + R"("})", cookie).status, 200);
    }
    EXPECT_EQ(post("/api/hold/stop", R"({"lease":")" + lease + R"("})", cookie).status, 200);
    const std::size_t held = readBytes(rig_.emitterLog()).size();
    EXPECT_GT(held, onceBytes) << "a hold of 1.5 s played no more than one press";
    // The last byte logged is 0, the emitter off; a hold that is cut short must not leave it on.
    EXPECT_EQ(readBytes(rig_.emitterLog()).back(), 0);

    // Never renewed: over within about a second, by itself.
    const Reply silent = post("/api/hold", R"({"remote":"TV","button":"Power"})", cookie);
    ASSERT_EQ(silent.status, 200) << silent.body;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // The size is taken once the hold should be over and again a second later. Equal sizes show
    // that playing has stopped, whatever the length it reached.
    const std::size_t after = readBytes(rig_.emitterLog()).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(readBytes(rig_.emitterLog()).size(), after) << "the hold went on without its page";
    EXPECT_EQ(post("/api/hold/renew", R"({"lease":")" + leaseOf(silent.body) + R"("})", cookie).status, 410);
}

// A raw connection for clients that do not follow the rules.
class RawClient
{
public:
    // A failed connect leaves fd_ at -1, which send and the destructor both check. SOCK_CLOEXEC
    // keeps programs started by the test from inheriting the socket; an inherited copy would hold
    // the connection open after this one is closed.
    explicit RawClient(unsigned short port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Closing is also how tests make a client leave: resetting the pointer that owns it ends the
    // connection at that moment.
    ~RawClient()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The object owns its descriptor, and a copy would close the same number a second time. Tests
    // therefore hold these by unique_ptr when they need to store or return them.
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    void send(const std::string &bytes)
    {
        std::size_t done = 0;
        while (fd_ >= 0 && done < bytes.size()) {
            // The system may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // write to a connection the server has closed into an error; otherwise SIGPIPE could
            // end the whole test program.
            const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return; // the server stopped reading: as good an answer as any
            }
            done += static_cast<std::size_t>(sent);
        }
    }
    // What the server sent until it closed, or within the limit.
    std::string readAll(std::chrono::milliseconds limit)
    {
        std::string all;
        // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000. The
        // timeout starts again with each recv, so reading ends after that much silence.
        timeval wait{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                // Zero bytes mean an orderly close and ECONNRESET an abrupt one. A timeout is
                // neither and leaves closed_ false, so closed() speaks for the latest readAll.
                closed_ = got == 0 || errno == ECONNRESET;
                return all;
            }
            all.append(buffer, static_cast<std::size_t>(got));
        }
    }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool closed_ = false;
};

TEST_F(WebTest, CaptionsSavedElsewhereReachAnOpenPage)
{
    const std::string cookie = pairBrowser();
    // The event stream has no end, so request, which waits for a complete response, would not do.
    // Here reading stops when the stream falls quiet and the connection stays open for the next
    // event.
    RawClient page(port_);
    page.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nCookie: " + cookie
              + "\r\n\r\n");
    const std::string first = page.readAll(std::chrono::milliseconds(2500));
    EXPECT_NE(first.find("text/event-stream"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("caption":"Vol +")"), std::string::npos) << first;

    SetLayout renamed;
    renamed.remotes = {"TV", "Radio", ""};
    renamed.buttons[{1, 1}] = "Power";
    renamed.buttons[{1, 2}] = "Volume up";
    // Written straight to the set file, past the daemon, which has to notice the change by itself
    // and send it on.
    writeRemoteSet(rig_.setFile(), renamed);
    const std::string update = page.readAll(std::chrono::milliseconds(3000));
    EXPECT_NE(update.find("event: remotes"), std::string::npos) << update;
    EXPECT_NE(update.find(R"({"caption":"Volume up","name":"Volume_up","recorded":false})"), std::string::npos)
        << update;
    EXPECT_FALSE(page.closed());

    // Unpaired, the stream is refused like everything else.
    RawClient stranger(port_);
    stranger.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n");
    EXPECT_NE(stranger.readAll(std::chrono::seconds(2)).find("HTTP/1.1 401"), std::string::npos);
}

TEST_F(WebTest, HostileClientsAreBoundedWhileOthersAreServed)
{
    const std::string cookie = pairBrowser();
    // Asks with a good token, so anything but 200 means the other clients got in the way.
    const auto served = [&] { return request(http::verb::get, "/api/remotes", "", cookie).status == 200; };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";

    RawClient bigHeader(port_);
    bigHeader.send("GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(64 * 1024, 'x') + "\r\n\r\n");
    EXPECT_NE(bigHeader.readAll(std::chrono::seconds(5)).find("HTTP/1.1 431"), std::string::npos);

    RawClient bigBody(port_);
    // The cookie and Origin are good, so the size alone is the reason for the refusal. The length
    // announced, 1048576, is exactly the 1024 * 1024 bytes sent.
    bigBody.send("POST /api/press HTTP/1.1\r\n" + host + "Origin: " + origin() + "\r\nCookie: " + cookie
                 + "\r\nContent-Length: 1048576\r\n\r\n" + std::string(1024 * 1024, '{'));
    EXPECT_NE(bigBody.readAll(std::chrono::seconds(5)).find("HTTP/1.1 413"), std::string::npos);

    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 500; ++i) {
        crowd.push_back(std::make_unique<RawClient>(port_));
    }
    EXPECT_TRUE(served()) << "500 silent connections shut out a client";
    crowd.clear();
    EXPECT_TRUE(served());

    // Half a request, then silence: closed once the time a request may take (10 s) is up, not kept.
    RawClient halfway(port_);
    const auto start = std::chrono::steady_clock::now();
    // The blank line that ends the headers never comes, so the server is left waiting for the rest
    // of the request.
    halfway.send("GET /api/remotes HTTP/1.1\r\n" + host + "X-Slow: ");
    EXPECT_TRUE(served());
    // The limit of 15 s is longer than the server's 10 s, so the read ends by the server closing
    // and not by its own timeout. The check below allows 2 s beyond those 10.
    halfway.readAll(std::chrono::seconds(15));
    EXPECT_TRUE(halfway.closed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
    EXPECT_TRUE(rig_.running());
}

// A page that leaves while its recording waits for IR frees the receiver at
// once (the recording would wait 15 s), and a press it left queued is not sent.
TEST_F(WebTest, APageThatLeavesFreesTheDeviceAtOnce)
{
    const std::string cookie = pairBrowser();
    const std::string press = R"({"remote":"TV","button":"Power"})";
    // Sends a complete request and returns without reading the reply. The caller holds the
    // connection through the pointer, and the page stays until that pointer is reset.
    const auto unanswered = [&](const std::string &target, const std::string &body) {
        auto client = std::make_unique<RawClient>(port_);
        client->send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nOrigin: "
                     + origin() + "\r\nCookie: " + cookie + "\r\nContent-Type: application/json\r\nContent-Length: "
                     + std::to_string(body.size()) + "\r\n\r\n" + body);
        return client;
    };

    auto recording = unanswered("/api/record", R"({"remote":"TV","button":"Vol_+"})");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the recording waits for IR
    auto queued = unanswered("/api/press", press);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the press waits behind the recording
    // The press leaves first, while the recording still has the device, so it is dropped from the
    // queue before its turn. The pause after it gives the server time to notice.
    queued.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto left = std::chrono::steady_clock::now();
    recording.reset();

    // This press has to wait for the device. An answer within 5 s of the page leaving shows that
    // the recording was cut off, as its full wait would be 15 s.
    const Reply pressed = post("/api/press", press, cookie);
    EXPECT_EQ(pressed.status, 200) << pressed.body;
    EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::seconds(5)) << "the recording held the device";
    // Only the last press was sent: the one whose page had gone was dropped.
    const std::vector<std::uint8_t> sent = readBytes(rig_.emitterLog());
    const std::vector<std::uint8_t> once = rig_.playedOnce(readBytes(kPress));
    // The log also holds what the recording wrote when it switched the receiver, so the signal is
    // searched for within it. The second search starts just past the first copy and must find no
    // other.
    const auto first = std::search(sent.begin(), sent.end(), once.begin(), once.end());
    ASSERT_NE(first, sent.end());
    EXPECT_EQ(std::search(first + static_cast<std::ptrdiff_t>(once.size()), sent.end(), once.begin(), once.end()),
              sent.end())
        << "sent twice";
    EXPECT_TRUE(rig_.running());
}

} // namespace
} // namespace brelo::testing
