/*
 * Answers the page's requests and the pairing socket's commands, and keeps the state behind them:
 * open streams, running holds, press allowances and recordings not yet kept. start() loads the
 * page into memory, opens both sockets and runs io_ on one thread; handle() then tries static
 * files, pairing, the token check and the API routes, in that order. Handlers check a request on
 * that thread, pass the backend's work through onDaemon, and post the result back to io_ before
 * touching a session or a shared map. The maps have no lock, so new code must keep to that
 * hand-over. While streams are open, a poll pushes changed remotes to them.
 */
#include "http_service.h"

#include <fstream>
#include <sstream>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include "brelo/formats/remote_set_record.h"
#include "brelo/formats/remote_set_store.h"
#include "http_beast.h"
#include "http_pair_session.h"
#include "http_session.h"

namespace brelo::daemon {

namespace {

constexpr std::string_view kCookieName = "brelo_token";
constexpr int kMaxCount = 20; // presses one request may ask for
// The pause between two looks at the remotes while a page is listening.
constexpr std::chrono::seconds kEventPoll{1};
constexpr std::chrono::seconds kEventKeepAlive{15};

// One row of the table below: the request path, the file name under the web root, and the
// Content-Type sent with it.
struct StaticFile
{
    const char *path;
    const char *file;
    const char *type;
};
// Only these are served; a request's path never names a file.
constexpr StaticFile kStaticFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/pair", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/sw.js", "sw.js", "text/javascript; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
    {"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json"},
    {"/icon.svg", "icon.svg", "image/svg+xml"},
    {"/icon-192.png", "icon-192.png", "image/png"},
    {"/icon-512.png", "icon-512.png", "image/png"},
};

// Borrows the text rather than copying it, so the result is good only while the request it came
// from is alive.
std::string_view view(beast::string_view text)
{
    return {text.data(), text.size()};
}

// Walks the Cookie header part by part. With "a=1; brelo_token=xyz" the first part does not match,
// the second loses its leading space and yields "xyz". Empty when the name is not there.
std::string cookieValue(std::string_view header, std::string_view name)
{
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        std::string_view part = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
        while (!part.empty() && part.front() == ' ') {
            part.remove_prefix(1);
        }
        // The size test comes first so that part[name.size()] exists; the '=' test keeps a longer
        // name such as brelo_token2 from matching.
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=') {
            return std::string(part.substr(name.size() + 1));
        }
    }
    return {};
}

// What a press's outcome means to the page: busy (try again), not possible, or failed.
http::status statusOf(const HttpOutcome &outcome)
{
    if (outcome.ok) {
        return http::status::ok;
    }
    // A status the backend chose itself wins over the guesses from the error's text below.
    if (outcome.status != 0) {
        return static_cast<http::status>(outcome.status);
    }
    if (outcome.error.starts_with("busy")) {
        return http::status::service_unavailable;
    }
    // Refusals of this request (not recorded, another hold, stopping) rather than faults of the device.
    for (const char *refusal : {"Command does not exist", "already repeating", "not repeating",
                                "specified code does not match", "brelod is stopping"}) {
        // Matched by how the text begins, so "already repeating" with more after it is still a
        // 409. Rewording these messages where they are made would turn them into 500s.
        if (outcome.error.starts_with(refusal)) {
            return http::status::conflict;
        }
    }
    return http::status::internal_server_error;
}

// A slot from a name as LIST shows it or a number; 0 when none.
int slotOf(const json &value, int count, const std::function<int(std::string_view)> &find)
{
    if (value.is_number_integer()) {
        // Read as long long and compared before the cast, so a number too big for int is refused
        // instead of being cut down to some valid slot. Slots count from 1, which leaves 0 free to
        // mean none.
        const auto n = value.get<long long>();
        return n >= 1 && n <= count ? static_cast<int>(n) : 0;
    }
    if (value.is_string()) {
        return find(value.get_ref<const std::string &>());
    }
    return 0;
}

std::string linkHost(const std::string &bound)
{
    std::string host = bound;
    if (host == "0.0.0.0" || host == "::") {
        // Any address: name the first one a phone on the home network can reach.
        ifaddrs *all = nullptr;
        if (::getifaddrs(&all) == 0) {
            for (ifaddrs *a = all; a; a = a->ifa_next) {
                if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
                    char text[INET_ADDRSTRLEN] = {};
                    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text);
                    if (std::string_view(text).substr(0, 4) != "127.") {
                        host = text;
                        break;
                    }
                }
            }
            ::freeifaddrs(all);
        }
        if (host == "0.0.0.0" || host == "::") {
            host = "127.0.0.1";
        }
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's: ::1
    // becomes [::1].
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return host;
}

} // namespace

HttpService::HttpService(HttpBackend &backend, TokenStore &tokens, HttpSettings settings)
    : backend_(backend), tokens_(tokens), settings_(std::move(settings)), acceptor_(io_), pairAcceptor_(io_),
      eventTimer_(io_)
{}

// Does all that can fail before the thread starts: page files, certificate, TCP socket, pairing
// socket. On false no thread is running and error says which step failed.
bool HttpService::start(std::string &error)
{
    // Keeps the whole file in files_ under its request path, so serving it later needs no disk
    // access. A file that cannot be opened leaves no entry, which is what the fallbacks below look
    // for.
    const auto readInto = [this](const std::filesystem::path &folder, const StaticFile &file) {
        std::ifstream in(folder / file.file, std::ios::binary);
        if (in) {
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files_[file.path] = bytes.str();
        }
    };
    for (const StaticFile &file : kStaticFiles) {
        readInto(settings_.webRoot, file);
#ifdef BRELO_WEB_BUILD_DIR
        // Run from the build tree: the icons rendered there.
        if (!files_.contains(file.path)) {
            readInto(BRELO_WEB_BUILD_DIR, file);
        }
#endif
    }
#ifdef BRELO_ICON_SOURCE_FILE
    // Run from the build tree: the project's icon, which the package installs as icon.svg.
    if (!files_.contains("/icon.svg")) {
        std::ifstream in(BRELO_ICON_SOURCE_FILE, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files_["/icon.svg"] = bytes.str();
    }
#endif
    // Only index.html is required. Another file that is missing just gives a 404 at its path.
    if (!files_.contains("/")) {
        error = "the web page is missing: no index.html in " + settings_.webRoot.string();
        return false;
    }
    if (!settings_.certFile.empty() && !loadCertificate(error)) {
        return false;
    }

    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(settings_.host, ec);
    if (ec) {
        error = "--http: " + settings_.host + " is not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, settings_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        // Lets a restarted daemon bind again while connections of the previous run still linger in
        // the kernel. It has to be set before bind. Each step here is skipped once ec holds an
        // error, so the message tells of the first failure.
        acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot serve the web page on " + settings_.host + ":" + std::to_string(settings_.port) + ": "
                + ec.message();
        return false;
    }

    const net::local::stream_protocol::endpoint pairEndpoint(settings_.pairSocket);
    pairAcceptor_.open(pairEndpoint.protocol(), ec);
    // bind creates the socket file, and this mask makes it 0600 from the first moment (0777
    // without 0177). The mask belongs to the whole process, so it is put back right after the
    // bind, whether or not that worked.
    const mode_t oldMask = ::umask(0177);
    if (!ec) {
        pairAcceptor_.bind(pairEndpoint, ec);
    }
    ::umask(oldMask);
    if (!ec) {
        pairAcceptor_.listen(8, ec);
    }
    if (ec) {
        error = "cannot listen on " + settings_.pairSocket + ": " + ec.message();
        return false;
    }
    ::chmod(settings_.pairSocket.c_str(), 0600);

    // Both accepts are queued before the thread starts: run() returns at once when there is
    // nothing to wait for. Each accept queues the next, which keeps it running until stop().
    acceptNext();
    acceptPairNext();
    thread_ = std::thread([this] { io_.run(); });
    return true;
}

// Fills tls_, whose presence is what makes connections HTTPS and the cookie Secure. Each failure
// resets it, so a half-loaded context is not left behind.
bool HttpService::loadCertificate(std::string &error)
{
    tls_.emplace(net::ssl::context::tls_server);
    tls_->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 | net::ssl::context::no_sslv3
                      | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
    // Nobody is there to type a passphrase: OpenSSL must not ask on the terminal.
    tls_->set_password_callback([](std::size_t, net::ssl::context::password_purpose) { return std::string(); });
    beast::error_code ec;
    tls_->use_certificate_chain_file(settings_.certFile, ec);
    if (ec) {
        error = "--http-cert " + settings_.certFile + ": cannot use it as a certificate (PEM): " + ec.message();
        tls_.reset();
        return false;
    }
    tls_->use_private_key_file(settings_.keyFile, net::ssl::context::pem, ec);
    // A key can be readable and still belong to another certificate. Checking the two together
    // makes start() fail with a message, rather than leaving browsers to fail at the handshake.
    if (!ec && ::SSL_CTX_check_private_key(tls_->native_handle()) != 1) {
        ec = beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category());
    }
    if (ec) {
        error = "--http-key " + settings_.keyFile
                + ": cannot use it as the certificate's private key (PEM, not encrypted): " + ec.message();
        tls_.reset();
        return false;
    }
    return true;
}

// Safe to call again: the destructor of HttpServer does so after an explicit stop. It joins the
// server's thread, so it must not be called from that thread.
void HttpService::stop()
{
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (thread_.joinable()) {
        // The acceptors belong to the server's thread, so they are closed there. io_.stop() comes
        // last because it makes run() return, which the join below waits for; handlers still
        // queued then do not run.
        net::post(io_, [this] {
            beast::error_code ignored;
            acceptor_.close(ignored);
            pairAcceptor_.close(ignored);
            ::unlink(settings_.pairSocket.c_str());
            io_.stop();
        });
        thread_.join();
    }
}

void HttpService::acceptNext()
{
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // An accept may have finished just before the acceptor was closed, in which case ec is
        // clear; the is_open() test catches that. Other errors, such as a client that gave up
        // early, only lose this one connection and the next accept goes on.
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) {
            return;
        }
        if (!ec) {
            adopt(std::move(socket));
        }
        acceptNext();
    });
}

// Takes in a new connection, within settings_.connections. sessions_ holds weak pointers, so an
// entry here does not keep a connection alive.
void HttpService::adopt(tcp::socket socket)
{
    // Ended connections are dropped before counting, or they would take up places and push out
    // live ones.
    std::erase_if(sessions_, [](const auto &entry) {
        const auto session = entry.second.lock();
        return !session || session->closed();
    });
    if (sessions_.size() >= settings_.connections) {
        // Room for the newcomer at the cost of the oldest that has not finished a request.
        for (auto &[serial, weak] : sessions_) {
            if (const auto session = weak.lock(); session && session->waiting()) {
                session->close();
                sessions_.erase(serial);
                // The loop must end here: the erase has made its iterator invalid, and one place
                // is enough.
                break;
            }
        }
    }
    if (sessions_.size() >= settings_.connections) {
        return; // every one is busy or streaming: the newcomer is closed
    }
    const std::uint64_t serial = nextSerial_++;
    auto session = std::make_shared<HttpSession>(*this, std::move(socket), tls_ ? &*tls_ : nullptr);
    sessions_[serial] = session;
    session->start();
}

void HttpService::acceptPairNext()
{
    pairAcceptor_.async_accept([this](beast::error_code ec, net::local::stream_protocol::socket socket) {
        if (ec == net::error::operation_aborted || !pairAcceptor_.is_open()) {
            return;
        }
        if (!ec) {
            // The socket is this user's only; its peer must be this user too.
            ucred peer{};
            // SO_PEERCRED gives the user id the kernel noted for the other end when it connected.
            // A peer of another user gets no reply; its socket closes when this handler returns.
            socklen_t size = sizeof peer;
            if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
                && peer.uid == ::getuid()) {
                std::make_shared<PairSession>(std::move(socket), [this](std::string_view line) {
                    return pairCommand(line);
                })->start();
            }
        }
        acceptPairNext();
    });
}

// Carries out one line from the pairing socket and returns the whole reply. It runs on the
// server's thread, so it may use tokens_ and the maps directly.
std::string HttpService::pairCommand(std::string_view line)
{
    if (line == "PAIR") {
        const std::string code = tokens_.newCode();
        log("a pairing link was made; it is valid for five minutes");
        // The port is asked of the acceptor because settings_.port may be 0, where the system
        // picks one. The code goes behind '#', a part of the address that browsers do not send, so
        // it reaches the server only in the body posted to /api/pair.
        return "LINK " + std::string(scheme()) + "://" + linkHost(settings_.host) + ":"
               + std::to_string(acceptor_.local_endpoint().port()) + "/pair#" + code + "\n";
    }
    if (line == "LIST") {
        // END closes the list, so the reader can tell a finished one from one cut short. With no
        // browser paired the reply is just OK and END.
        std::string answer = "OK\n";
        for (const PairedBrowser &browser : tokens_.list()) {
            answer += "BROWSER " + std::to_string(browser.paired) + " " + browser.name + "\n";
        }
        return answer + "END\n";
    }
    if (line.starts_with("REVOKE ")) {
        // Everything after the seven characters of "REVOKE " is the name, so a name may contain
        // spaces.
        const std::string name(line.substr(7));
        std::string error;
        if (!tokens_.revoke(name, error)) {
            return "ERROR " + error + "\n";
        }
        endBrowser(name);
        log("the paired browser " + name + " was revoked");
        return "OK\n";
    }
    return "ERROR not understood\n";
}

// Ends what a revoked browser still has going. The token is checked only when a request comes in,
// so an open stream would go on without this, and a hold would last until its lease ran out.
void HttpService::endBrowser(const std::string &browser)
{
    for (auto it = streams_.begin(); it != streams_.end();) {
        if ((*it)->browser() == browser) {
            (*it)->close();
            it = streams_.erase(it);
        } else {
            ++it;
        }
    }
    // The ids are collected first because endLease erases from leases_, which would pull the entry
    // out from under a loop over it.
    std::vector<std::string> ended;
    for (const auto &[id, lease] : leases_) {
        if (lease.browser == browser) {
            ended.push_back(id);
        }
    }
    for (const std::string &id : ended) {
        endLease(id, nullptr);
    }
    // A browser paired later under the same name starts with a full allowance.
    buckets_.erase(browser);
    dropCaptures(browser);
}

bool HttpService::takePress(const std::string &browser)
{
    const auto now = std::chrono::steady_clock::now();
    const double rate = settings_.pressesPerSecond;
    Bucket &bucket = buckets_[browser];
    // A time of zero marks an entry that operator[] has just made; a browser's first request finds
    // it full.
    if (bucket.filled == std::chrono::steady_clock::time_point{}) {
        bucket.presses = rate;
    } else {
        bucket.presses
            = std::min(rate, bucket.presses + rate * std::chrono::duration<double>(now - bucket.filled).count());
    }
    // Set on a refusal too. Nothing is lost by that, since the time up to now has already been
    // added as a fraction of a press.
    bucket.filled = now;
    if (bucket.presses < 1) {
        return false;
    }
    // A request costs one whatever its count: a press with count 20 takes as much as one with
    // count 1.
    bucket.presses -= 1;
    return true;
}

// Routes one request. The order matters: page files need no pairing, /api/pair comes before the
// token check because a new browser has no token yet, and everything after that check has a known
// browser name.
void HttpService::handle(const std::shared_ptr<HttpSession> &session, http::request<http::string_body> request)
{
    const std::string_view target = view(request.target());
    // The query is cut off before matching, so /pair?x=1 is served as /pair. Without a '?' the
    // whole target is kept.
    const std::string path(target.substr(0, target.find('?')));
    const http::verb method = request.method();

    if (!path.starts_with("/api/")) {
        const auto file = files_.find(path);
        if (file == files_.end()) {
            return session->replyError(http::status::not_found, "nothing is here");
        }
        if (method != http::verb::get && method != http::verb::head) {
            return session->replyError(http::status::method_not_allowed, "only GET is served here");
        }
        http::response<http::string_body> response(http::status::ok, request.version());
        for (const StaticFile &known : kStaticFiles) {
            if (path == known.path) {
                response.set(http::field::content_type, known.type);
            }
        }
        response.body() = method == http::verb::head ? std::string() : file->second;
        return session->reply(std::move(response));
    }

    // Anything that changes something must come from the page itself: the
    // browser names the page in Origin, and it must be this server's own.
    const bool changes = method != http::verb::get && method != http::verb::head;
    const auto host = request.find(http::field::host);
    const auto origin = request.find(http::field::origin);
    // With Host box:8080 over plain HTTP, Origin must be the http scheme with that same box:8080.
    // Another scheme, host or port fails, and so does a request that lacks either header.
    const bool ownOrigin = host != request.end() && origin != request.end()
                           && origin->value() == std::string(scheme()) + "://" + std::string(host->value());

    // Stays an empty object when no body came, so the handlers can call body.value(), which throws
    // on anything but an object.
    json body = json::object();
    if (changes && !request.body().empty()) {
        // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
        // next.
        body = json::parse(request.body(), nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            return session->replyError(http::status::bad_request, "the request's body is not a JSON object");
        }
    }

    if (path == "/api/pair") {
        if (method != http::verb::post) {
            return session->replyError(http::status::method_not_allowed, "pair with POST");
        }
        if (!ownOrigin) {
            return session->replyError(http::status::forbidden, "this request does not come from brelod's own page");
        }
        return pairBrowser(session, body);
    }

    const auto cookie = request.find(http::field::cookie);
    const std::string token = cookie == request.end() ? std::string() : cookieValue(view(cookie->value()), kCookieName);
    const std::optional<std::string> browser = tokens_.browserOf(token);
    if (!browser) {
        return session->replyError(http::status::unauthorized,
                                   "this browser is not paired: run brelod pair on the computer and open its link");
    }
    // Checked after the token, so an unpaired browser is told to pair first. Reads are let through
    // because browsers leave Origin out of a GET to the page's own server.
    if (changes && !ownOrigin) {
        return session->replyError(http::status::forbidden, "this request does not come from brelod's own page");
    }

    if (path == "/api/remotes" && method == http::verb::get) {
        // The remotes are read on the daemon's thread, and the reply is posted back because the
        // session belongs to the server's. The captured shared_ptr keeps the session alive in
        // between.
        onDaemon([this, session] {
            json remotes = backend_.remotes();
            net::post(io_, [session, remotes = std::move(remotes)] { session->replyJson(http::status::ok, remotes); });
        });
        return;
    }
    if (path == "/api/events" && method == http::verb::get) {
        return startEvents(session, *browser);
    }
    if (path == "/api/press" && method == http::verb::post) {
        return press(session, *browser, body);
    }
    if (path == "/api/hold" && method == http::verb::post) {
        return holdStart(session, *browser, body);
    }
    if (path == "/api/hold/renew" && method == http::verb::post) {
        return holdRenew(session, *browser, body);
    }
    if (path == "/api/hold/stop" && method == http::verb::post) {
        return holdStop(session, *browser, body);
    }
    if (path == "/api/rename" && method == http::verb::post) {
        return rename(session, *browser, body);
    }
    if (path == "/api/record" && method == http::verb::post) {
        return record(session, *browser, body);
    }
    if (path == "/api/record/keep" && method == http::verb::post) {
        return keep(session, *browser, body);
    }
    // A known path with the wrong method ends here as well: GET /api/press is a 404 that names
    // both.
    session->replyError(http::status::not_found,
                        "no such request: " + std::string(http::to_string(method)) + " " + path);
}

// Trades a code from a pairing link for a token, sent as a cookie. HttpOnly keeps it from the
// page's scripts and SameSite=Strict from requests that other sites start. Secure is added only
// with TLS, since a browser would not send such a cookie back over plain HTTP. Max-Age is 10 x 365
// x 86400 seconds.
void HttpService::pairBrowser(const std::shared_ptr<HttpSession> &session, const json &body)
{
    const json code = body.value("code", json());
    std::string name;
    std::string error;
    // Only a string may go through get_ref, which throws on other types. The name is filled in by
    // tokens_.pair; one sent in the body is not read.
    const std::optional<std::string> token
        = tokens_.pair(code.is_string() ? code.get_ref<const std::string &>() : std::string(), name, error);
    if (!token) {
        return session->replyError(http::status::forbidden, error);
    }
    log("paired a browser as " + name);
    http::response<http::string_body> response(http::status::ok, session->version_);
    response.set(http::field::content_type, "application/json");
    // Ten years: it lasts until revoked.
    response.set(http::field::set_cookie, std::string(kCookieName) + "=" + *token
                                              + "; Path=/; Max-Age=315360000; HttpOnly; SameSite=Strict"
                                              + (tls_ ? "; Secure" : ""));
    response.body() = json{{"name", name}}.dump();
    session->reply(std::move(response));
}

// Sends a button once or several times. The count is checked before takePress, so a malformed
// request does not use up the allowance.
void HttpService::press(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body)
{
    // Fetched as JSON rather than as a number, so that text or a fraction gets a 400 instead of an
    // exception. Left out, it counts as 1.
    const json count = body.value("count", json(1));
    if (!count.is_number_integer() || count.get<long long>() < 1 || count.get<long long>() > kMaxCount) {
        return session->replyError(http::status::bad_request,
                                   "count is a number of presses from 1 to " + std::to_string(kMaxCount));
    }
    if (!takePress(browser)) {
        return session->replyError(http::status::too_many_requests, "busy: more than "
                                                                        + std::to_string(settings_.pressesPerSecond)
                                                                        + " presses a second from this browser");
    }
    // The backend wants the presses beyond the first: a count of 3 gives 2, a count of 1 gives 0.
    const int extra = static_cast<int>(count.get<long long>()) - 1;
    onDaemon([this, session, body, extra, gone = session->goneCheck()] {
        const Answer answer = answerer(session);
        const auto [remote, button] = slotsOf(body, false, answer);
        // slotsOf has already sent the error, and a second reply must not follow.
        if (remote == 0) {
            return;
        }
        backend_.sendOnce(remote, button, extra, gone, [answer](const HttpOutcome &outcome) {
            answer(statusOf(outcome), outcome.ok ? json{{"ok", true}} : json{{"error", outcome.error}});
        });
    });
}

// Makes a reply function that may be called from the daemon's thread: it posts the reply to io_.
// It holds the session, so the connection's object lasts until the answer is out.
HttpService::Answer HttpService::answerer(const std::shared_ptr<HttpSession> &session)
{
    return [this, session](http::status status, json reply) {
        net::post(io_, [session, status, reply = std::move(reply)] { session->replyJson(status, reply); });
    };
}

// Finds the remote and button a body names, on the daemon's thread because the lookups ask the
// backend. {0, 0} means the error has been answered and the caller must just return. {remote, 0}
// comes only with buttonOptional, when button is missing or null.
std::pair<int, int> HttpService::slotsOf(const json &body, bool buttonOptional, const Answer &answer)
{
    const json remoteNamed = body.value("remote", json());
    // The remote comes first because button names are looked up within it. A missing field is a
    // JSON null, which matches no slot and shows as "unknown remote: null".
    const int remote
        = slotOf(remoteNamed, formats::kRemoteCount, [&](std::string_view name) { return backend_.findRemote(name); });
    if (remote == 0) {
        answer(http::status::not_found, {{"error", "unknown remote: " + remoteNamed.dump()}});
        return {0, 0};
    }
    const json buttonNamed = body.value("button", json());
    if (buttonOptional && buttonNamed.is_null()) {
        return {remote, 0};
    }
    const int button = slotOf(buttonNamed, formats::kButtonCount,
                              [&](std::string_view name) { return backend_.findButton(remote, name); });
    if (button == 0) {
        answer(http::status::not_found, {{"error", "unknown button: " + buttonNamed.dump()}});
        return {0, 0};
    }
    return {remote, button};
}

// Starts a hold and gives the page a lease on it. The page has to renew within
// settings_.holdLease, or the timer ends the hold; that way a closed page or a lost network does
// not leave a button repeating.
void HttpService::holdStart(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body)
{
    if (!takePress(browser)) {
        return session->replyError(http::status::too_many_requests, "busy: more than "
                                                                        + std::to_string(settings_.pressesPerSecond)
                                                                        + " presses a second from this browser");
    }
    const std::string id = randomHex(16);
    // The lease is made and its clock started before the daemon is asked, not when it answers.
    // With a lease of 1000 ms and an answer after 300 ms, the page has about 700 ms left for its
    // first renewal.
    Lease &lease = leases_[id];
    lease.browser = browser;
    lease.timer = std::make_unique<net::steady_timer>(io_);
    const auto arm = [this, id] {
        Lease &armed = leases_.at(id);
        armed.timer->expires_after(settings_.holdLease);
        armed.timer->async_wait([this, id](beast::error_code ec) {
            // A cancelled or moved timer also calls this, with an error set. Only a wait that ran
            // its full time may end the hold.
            if (!ec) {
                endLease(id, nullptr); // its page has gone quiet
            }
        });
    };
    arm();
    const std::chrono::milliseconds leaseTime = settings_.holdLease;
    onDaemon([this, session, body, id, leaseTime] {
        // Looked up here and not through slotsOf, because an unknown name must also take back the
        // lease made above.
        const int remote = slotOf(body.value("remote", json()), formats::kRemoteCount,
                                  [&](std::string_view name) { return backend_.findRemote(name); });
        const int button
            = remote == 0 ? 0 : slotOf(body.value("button", json()), formats::kButtonCount, [&](std::string_view name) {
                  return backend_.findButton(remote, name);
              });
        if (remote == 0 || button == 0) {
            const std::string what = remote == 0 ? "remote: " + body.value("remote", json()).dump()
                                                 : "button: " + body.value("button", json()).dump();
            net::post(io_, [this, session, id, what] {
                // Erasing destroys the timer, which cancels its wait, so no stopHold is sent for a
                // hold that was not started.
                leases_.erase(id);
                session->replyError(http::status::not_found, "unknown " + what);
            });
            return;
        }
        // Posted before startHold is called, so on the one server thread it runs ahead of the
        // reply posted below. By the time the page learns the lease's id, the lease knows which
        // button to stop.
        net::post(io_, [this, id, remote, button] {
            // Looked up with find because the lease may have ended meanwhile; operator[] would
            // bring it back without a timer.
            if (const auto lease = leases_.find(id); lease != leases_.end()) {
                lease->second.remote = remote;
                lease->second.button = button;
            }
        });
        backend_.startHold(remote, button, [this, session, id, leaseTime](const HttpOutcome &outcome) {
            net::post(io_, [this, session, id, leaseTime, outcome] {
                if (!outcome.ok) {
                    // The hold did not start, so the lease goes without a stopHold. It may be gone
                    // already, hence the lookup.
                    if (const auto lease = leases_.find(id); lease != leases_.end()) {
                        lease->second.timer->cancel();
                        leases_.erase(lease);
                    }
                    return session->replyJson(statusOf(outcome), {{"error", outcome.error}});
                }
                session->replyJson(http::status::ok, {{"lease", id}, {"leaseMs", leaseTime.count()}});
            });
        });
    });
}

// Gives the hold another full lease, counted from now. It takes nothing from the press allowance,
// so renewing often does not use up presses.
void HttpService::holdRenew(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body)
{
    const json id = body.value("lease", json());
    const auto lease = id.is_string() ? leases_.find(id.get<std::string>()) : leases_.end();
    // Another browser's lease gets the same answer as one that has ended, so the reply does not
    // tell whether the id exists.
    if (lease == leases_.end() || lease->second.browser != browser) {
        return session->replyError(http::status::gone, "the hold has ended");
    }
    const std::string key = lease->first;
    // Moving the expiry cancels the wait already pending, which then ends with an error and does
    // nothing. A new wait is therefore needed each time.
    lease->second.timer->expires_after(settings_.holdLease);
    lease->second.timer->async_wait([this, key](beast::error_code ec) {
        if (!ec) {
            endLease(key, nullptr);
        }
    });
    session->replyJson(http::status::ok, {{"ok", true}});
}

void HttpService::holdStop(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body)
{
    const json id = body.value("lease", json());
    const auto lease = id.is_string() ? leases_.find(id.get<std::string>()) : leases_.end();
    if (lease == leases_.end() || lease->second.browser != browser) {
        return session->replyError(http::status::gone, "the hold has ended");
    }
    // The lease was found just now on this same thread, so endLease will find it too and the reply
    // is sure to be asked for.
    endLease(lease->first, [session](const HttpOutcome &outcome) {
        session->replyJson(statusOf(outcome), outcome.ok ? json{{"ok", true}} : json{{"error", outcome.error}});
    });
}

// The one way a started hold is ended, whether by the page, by its timer or by revoking the
// browser. An unknown id returns without calling done, so a caller that owes a reply must look the
// lease up first, as holdStop does.
void HttpService::endLease(const std::string &id, std::function<void(HttpOutcome)> done)
{
    const auto lease = leases_.find(id);
    if (lease == leases_.end()) {
        return;
    }
    lease->second.timer->cancel();
    // Copied out before the erase. id may refer to the key inside this very entry, as it does from
    // holdStop, so it must not be read after the erase either.
    const int remote = lease->second.remote;
    const int button = lease->second.button;
    leases_.erase(lease);
    onDaemon([this, remote, button, done = std::move(done)] {
        backend_.stopHold(remote, button, [this, done](const HttpOutcome &outcome) {
            if (done) {
                // done runs on the server's thread, where it may use a session.
                net::post(io_, [done, outcome] { done(outcome); });
            }
        });
    });
}

// Renames a button, or the remote when no button is given. The caption is checked before the
// allowance is touched and before the daemon is bothered, so a bad one costs neither.
void HttpService::rename(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body)
{
    const json caption = body.value("caption", json());
    if (!caption.is_string()) {
        return session->replyError(http::status::bad_request, "caption is the new name, as text");
    }
    std::string error;
    if (!formats::storedCaption(caption.get_ref<const std::string &>(), &error)) {
        return session->replyError(http::status::bad_request, error);
    }
    // Bounded as presses are: each one writes the set file.
    if (!takePress(browser)) {
        return session->replyError(http::status::too_many_requests, "busy: more than "
                                                                        + std::to_string(settings_.pressesPerSecond)
                                                                        + " changes a second from this browser");
    }
    onDaemon([this, session, body] {
        const Answer answer = answerer(session);
        // No button: the remote itself is renamed.
        const auto [remote, button] = slotsOf(body, true, answer);
        if (remote == 0) {
            return;
        }
        std::string stored;
        // The backend fills stored with the caption as it now stands, and the reply carries that
        // text rather than the one sent. The at() cannot throw, since caption was found to be a
        // string above.
        const HttpOutcome outcome = backend_.rename(remote, button, body.at("caption").get<std::string>(), stored);
        if (!outcome.ok) {
            return answer(statusOf(outcome), {{"error", outcome.error}});
        }
        answer(http::status::ok, {{"ok", true}, {"caption", stored}});
        // Every open page shows it now, not at the next poll.
        net::post(io_, [this] { publishRemotes(nullptr); });
    });
}

// Records a button from IR without storing it. The page gets the backend's verdict and an id; the
// capture itself waits in captures_ until keep() is called with that id.
void HttpService::record(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body)
{
    if (!takePress(browser)) {
        return session->replyError(http::status::too_many_requests, "busy: more than "
                                                                        + std::to_string(settings_.pressesPerSecond)
                                                                        + " presses a second from this browser");
    }
    onDaemon([this, session, browser, body, gone = session->goneCheck()] {
        const Answer answer = answerer(session);
        const auto [remote, button] = slotsOf(body, false, answer);
        if (remote == 0) {
            return;
        }
        backend_.record(remote, button, gone, [this, session, browser, remote, button](HttpCapture made) {
            // mutable, so that the capture and the verdict can be moved out of made instead of
            // copied.
            net::post(io_, [this, session, browser, remote, button, made = std::move(made)]() mutable {
                if (!made.outcome.ok) {
                    return session->replyJson(statusOf(made.outcome), {{"error", made.outcome.error}});
                }
                // A new recording replaces the one this browser did not keep.
                dropCaptures(browser);
                const std::string id = randomHex(16);
                // The slots are kept with the capture, so keep() stores it for the button that was
                // recorded and takes no other from the request.
                captures_[id] = {browser, remote, button, std::move(made.capture), std::chrono::steady_clock::now()};
                json reply = std::move(made.verdict);
                reply["capture"] = id;
                session->replyJson(http::status::ok, reply);
            });
        });
    });
}

// Stores a recording made earlier by the same browser, then shows the changed remotes on the open
// pages.
void HttpService::keep(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body)
{
    // Called here for its age check: a recording past captureLife is gone before the lookup and
    // cannot be kept late.
    dropCaptures({});
    const json id = body.value("capture", json());
    const auto held = id.is_string() ? captures_.find(id.get<std::string>()) : captures_.end();
    if (held == captures_.end() || held->second.browser != browser) {
        return session->replyError(http::status::gone, "this recording is no longer held; record the button again");
    }
    // Moved out and erased before the daemon is asked, so a second request for the same id gets a
    // 410. It is not put back if storing fails; the button has to be recorded again. The
    // shared_ptr lets the lambda be copied without copying the capture.
    auto kept = std::make_shared<HeldCapture>(std::move(held->second));
    captures_.erase(held);
    onDaemon([this, session, kept] {
        const HttpOutcome outcome = backend_.keep(kept->remote, kept->button, kept->capture);
        net::post(io_, [this, session, outcome] {
            session->replyJson(statusOf(outcome), outcome.ok ? json{{"ok", true}} : json{{"error", outcome.error}});
            if (outcome.ok) {
                // No next step is passed: the poll arms its own timer, and handing it on here
                // would start a second chain beside it.
                publishRemotes(nullptr);
            }
        });
    });
}

// Drops this browser's recordings, and those of other browsers older than captureLife. No timer
// does this; age is looked at only when a recording is made or kept, or a browser is revoked.
void HttpService::dropCaptures(const std::string &browser)
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(captures_, [&](const auto &entry) {
        return entry.second.browser == browser || now - entry.second.made > settings_.captureLife;
    });
}

// Turns the request into a live stream and makes sure the poll is running.
void HttpService::startEvents(const std::shared_ptr<HttpSession> &session, const std::string &browser)
{
    if (streams_.size() >= settings_.eventStreams) {
        return session->replyError(http::status::service_unavailable, "busy: too many pages are open");
    }
    session->startStream(browser);
    streams_.insert(session);
    // Events go out only on a change, so a page joining later is given the last known state at
    // once. Before the first poll there is none, and that poll then counts as a change and reaches
    // this stream.
    if (!lastRemotes_.empty()) {
        session->sendEvent("event: remotes\ndata: " + lastRemotes_ + "\n\n");
    }
    // polling_ keeps it to one chain of polls, however many pages open.
    if (!polling_) {
        polling_ = true;
        pollEvents();
    }
}

// One round of the poll: drop ended streams, stop if none is left, else publish and come back
// after kEventPoll. With no page open the daemon is not asked at all, and the next startEvents
// begins anew.
void HttpService::pollEvents()
{
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (!(*it)->streaming()) {
            it = streams_.erase(it);
        } else {
            ++it;
        }
    }
    if (streams_.empty()) {
        polling_ = false;
        return;
    }
    // The timer is armed only once the publish is through, so a slow daemon makes the rounds
    // longer rather than letting them pile up.
    publishRemotes([this] {
        eventTimer_.expires_after(kEventPoll);
        eventTimer_.async_wait([this](beast::error_code ec) {
            if (!ec) {
                pollEvents();
            }
        });
    });
}

// Reads the remotes on the daemon's thread and, back on the server's, sends them to the streams if
// they differ from the last ones sent. next, if given, runs after that in either case.
void HttpService::publishRemotes(std::function<void()> next)
{
    onDaemon([this, next = std::move(next)] {
        // dump() without an indent gives one line, with line breaks inside strings escaped, so it
        // fits the single data: line of an event.
        std::string remotes = backend_.remotes().dump();
        net::post(io_, [this, remotes = std::move(remotes), next] {
            // Compared as text, which spares the pages an event when nothing changed.
            if (remotes != lastRemotes_) {
                lastRemotes_ = remotes;
                broadcast("event: remotes\ndata: " + remotes + "\n\n");
            } else if (std::chrono::steady_clock::now() - lastKeepAlive_ > kEventKeepAlive) {
                lastKeepAlive_ = std::chrono::steady_clock::now();
                // A line that starts with a colon is a comment in an event stream, and the page
                // sees no event. It keeps a quiet connection in use and lets a dead one show
                // itself when written to.
                broadcast(": still here\n\n");
            }
            if (next) {
                next();
            }
        });
    });
}

void HttpService::broadcast(const std::string &event)
{
    // Runs on the server's thread, like all that adds to or erases from streams_. A stream that
    // has ended may still be among them until the next poll.
    for (const auto &stream : streams_) {
        stream->sendEvent(event);
    }
}

} // namespace brelo::daemon
