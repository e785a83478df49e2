#include "http_front.h"

#include <asio/post.hpp>

#include "brelo/formats/file_io.h"
#include "brelo/formats/remote_set_store.h"
#include "brelo/formats/signal_file.h"
#include "brelo/formats/windows1252.h"
#include "brelo/signal/capture_check.h"
#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/signal_report.h"
#include "listeners.h"

namespace brelo::daemon {

namespace {

DeviceQueue::Done toQueue(HttpBackend::Done done)
{
    return [done = std::move(done)](const Outcome &outcome) { done(HttpOutcome{outcome.ok, outcome.error}); };
}

} // namespace

HttpFront::HttpFront(asio::io_context &io, DeviceQueue &queue, SetFollower &set, TokenStore &tokens,
                     HttpSettings settings, Log log)
    : io_(io), queue_(queue), set_(set), log_(std::move(log)), pairSocket_(settings.pairSocket),
      recordTime_(settings.recordTime), server_(*this, tokens, std::move(settings))
{}

HttpFront::~HttpFront()
{
    server_.stop();
}

bool HttpFront::start(std::string &error)
{
    return freeSocketPath(pairSocket_, error) && server_.start(error);
}

void HttpFront::stop()
{
    server_.stop();
}

void HttpFront::onDaemon(std::function<void()> work)
{
    asio::post(io_, std::move(work));
}

void HttpFront::log(const std::string &text)
{
    asio::post(io_, [this, text] { log_(text); });
}

nlohmann::json HttpFront::remotes()
{
    const RemoteCatalog &catalog = set_.current();
    // The catalog holds the names; the captions as written come from the file itself.
    std::string error;
    const std::optional<formats::RemoteSetCaptions> captions = signal::readRemoteSetCaptions(set_.setFile(), &error);
    nlohmann::json remotes = nlohmann::json::array();
    for (int r = 1; r <= formats::kRemoteCount; ++r) {
        nlohmann::json buttons = nlohmann::json::array();
        for (int b = 1; b <= formats::kButtonCount; ++b) {
            const std::optional<std::string> path = catalog.signalPath(r, b);
            std::error_code ec;
            buttons.push_back({{"name", catalog.buttonName(r, b)},
                               {"caption", captions ? captions->buttons[r - 1][b - 1] : ""},
                               {"recorded", path && std::filesystem::is_regular_file(*path, ec)}});
        }
        remotes.push_back({{"name", catalog.remoteName(r)},
                           {"caption", captions ? captions->remotes[r - 1] : ""},
                           {"buttons", std::move(buttons)}});
    }
    return nlohmann::json{{"remotes", std::move(remotes)}};
}

int HttpFront::findRemote(std::string_view name)
{
    return set_.current().findRemote(name);
}

int HttpFront::findButton(int remote, std::string_view name)
{
    return set_.current().findButton(remote, name);
}

void HttpFront::sendOnce(int remote, int button, int extraSends, Gone gone, Done done)
{
    // The queue asks first at the press's turn, then before each further
    // play: only that first answer counts, so a press that began plays whole.
    auto asked = std::make_shared<bool>(false);
    DeviceQueue::Gone beforeTurn = [gone = std::move(gone), asked] {
        if (*asked) {
            return false;
        }
        *asked = true;
        return gone();
    };
    queue_.sendOnce(remote, button, extraSends, toQueue(std::move(done)), std::move(beforeTurn));
}

void HttpFront::startHold(int remote, int button, Done done)
{
    queue_.startHold(remote, button, toQueue(std::move(done)));
}

void HttpFront::stopHold(int remote, int button, Done done)
{
    queue_.stopHold(remote, button, toQueue(std::move(done)));
}

HttpOutcome HttpFront::rename(int remote, int button, const std::string &caption, std::string &stored)
{
    const std::string path = set_.setFile().string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(set_.setFile(), ec)) {
        // Written here, a caption would make a set without a number: one made in Brelo comes first.
        return {false, "there is no remote set at " + path + "; make one in Brelo (or with brelo-signal set new) first",
                409};
    }
    std::string error;
    if (!formats::writeCaption(path, remote, button, caption, &error)) {
        log_("cannot save a caption from the web page: " + error);
        return {false, error, 500};
    }
    stored = formats::windows1252ToUtf8(*formats::storedCaption(caption, &error));
    return {true, {}, 0};
}

std::optional<std::string> HttpFront::signalFile(int remote, int button, HttpOutcome &why)
{
    const std::optional<std::string> path = set_.current().signalPath(remote, button);
    if (!path) {
        why = {false,
               "the remote set " + set_.setFile().string()
                   + " has no set number, so it has no folder for signals; make the set in Brelo (or with "
                     "brelo-signal set new)",
               409};
        return std::nullopt;
    }
    std::error_code ec;
    const std::string folder = formats::folderOf(*path);
    if (!std::filesystem::is_directory(folder, ec)) {
        why = {false,
               "the set folder " + folder + " does not exist: the remote set was made in another folder; create "
                   + folder + " or serve the set from where it was made",
               409};
        return std::nullopt;
    }
    return path;
}

void HttpFront::record(int remote, int button, Gone gone, std::function<void(HttpCapture)> done)
{
    HttpOutcome why;
    if (!signalFile(remote, button, why)) {
        HttpCapture refused;
        refused.outcome = why;
        asio::post(io_, [done = std::move(done), refused = std::move(refused)]() mutable { done(std::move(refused)); });
        return;
    }
    queue_.record(
        recordTime_,
        [done = std::move(done)](const Outcome &outcome, signal::Capture capture) {
            HttpCapture made;
            made.outcome = {outcome.ok, outcome.error};
            if (outcome.ok) {
                const signal::CaptureVerdict verdict
                    = signal::checkCapture(signal::inspect(signal::loadedCapture(capture)));
                made.verdict = {{"clean", verdict.isClean()}, {"problem", signal::problemName(verdict.problem)},
                                {"learned", verdict.learned}, {"cause", verdict.cause},
                                {"remedy", verdict.remedy},   {"words", signal::verdictLine(verdict)}};
                made.capture = std::move(capture);
            } else if (outcome.error.starts_with("no IR signal")) {
                // The device waited and heard nothing (408 would invite the browser to send the request again).
                made.outcome.status = 504;
            }
            done(std::move(made));
        },
        std::move(gone));
}

HttpOutcome HttpFront::keep(int remote, int button, const signal::Capture &capture)
{
    HttpOutcome why;
    const std::optional<std::string> path = signalFile(remote, button, why);
    if (!path) {
        return why;
    }
    std::string error;
    switch (signal::keepCapture(*path, capture, "sample timing of the signal file beside this one, measured by brelod",
                                &error)) {
    case formats::SignalWriteStatus::Written:
        break;
    case formats::SignalWriteStatus::SignalOnly:
        // As the recorder keeps it: the signal plays on the device it was recorded on.
        log_("warning: " + error + "; the signal recorded from the web page has no timing information");
        break;
    case formats::SignalWriteStatus::NameTaken:
    case formats::SignalWriteStatus::Failed:
        log_("cannot keep a recording from the web page: " + error);
        return {false, error, 500};
    }
    log_("recorded " + set_.current().buttonName(remote, button) + " of " + set_.current().remoteName(remote)
         + " from the web page");
    return {true, {}, 0};
}

} // namespace brelo::daemon
