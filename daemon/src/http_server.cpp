/*
 * Forwards start and stop to the HttpService it owns, and works out where the pairing socket and
 * the page's files are.
 */
#include "http_server.h"

#include "http_service.h"

namespace brelo::daemon {

std::string pairSocketPath(const std::string &lircSocket)
{
    return lircSocket + ".pair";
}

HttpServer::HttpServer(HttpBackend &backend, TokenStore &tokens, HttpSettings settings)
    : impl_(std::make_unique<HttpService>(backend, tokens, std::move(settings)))
{}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(std::string &error)
{
    return impl_->start(error);
}

void HttpServer::stop()
{
    impl_->stop();
}

std::filesystem::path HttpServer::findWebRoot()
{
    std::error_code ec;
    // An executable at /usr/bin/brelod gives /usr/share/brelo/web: the first parent_path drops the
    // file name, the second drops bin.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed = self.parent_path().parent_path() / "share" / "brelo" / "web";
        if (std::filesystem::exists(installed / "index.html", ec)) {
            return installed;
        }
    }
    return BRELO_WEB_SOURCE_DIR;
}

} // namespace brelo::daemon
