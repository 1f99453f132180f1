#pragma once
// The sync server's requests: who asks (a DPoP-bound token), then the site
// lifecycle routes or the account's databases, streamed to the engine.
// Holds no state of its own beyond caches: any number can run side by side.
#include <functional>
#include <memory>
#include <string>

#include "net/http_server.hpp"
#include "server/auth.hpp"
#include "server/engine.hpp"
#include "server/issuer_keys.hpp"
#include "server/loop_clients.hpp"
#include "server/replication_paths.hpp"
#include "server/site_records.hpp"

namespace kelvane::sync {

struct GatewaySettings {
    AuthSettings auth;
    HttpOrigin engine;
    std::string records_database = "kelvane_sites";
    // What issuers' HTTPS certificates are checked against.
    std::shared_ptr<TlsTrust> trust;
};

// One line per request, with no token and no body.
using AccessLog = std::function<void(const std::string& line)>;

class Gateway {
public:
    Gateway(GatewaySettings settings, AccessLog log);

    // The server's handler.
    void handle(const HttpRequest& request, std::shared_ptr<HttpResponder> out);

    Engine& engine() { return engine_; }
    SiteRecords& records() { return records_; }

private:
    void fetch_document(const IssuerKeys::Loop& loop, const std::string& url,
                        std::function<void(Result<std::string>)> done);
    void route(const HttpRequest& request, const Identity& who, std::shared_ptr<HttpResponder> out);
    void proxy(const HttpRequest& request, const DbTarget& target, std::shared_ptr<HttpResponder> out);

    LoopClients clients_;
    Authenticator auth_;
    IssuerKeys keys_;
    Engine engine_;
    SiteRecords records_;
    AccessLog log_;
};

}  // namespace kelvane::sync
