#include "server/gateway.hpp"

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio/dispatch.hpp>

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/percent.hpp"
#include "server/database_names.hpp"
#include "server/document_ids.hpp"
#include "server/replication_paths.hpp"
#include "server/updates.hpp"

namespace kelvane::sync {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

HttpResponse json_answer(unsigned status, const Json& body) {
    HttpResponse answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = json_text(body) + "\n";
    return answer;
}

// Errors in the engine's own shape, so that replicating clients read them as theirs.
HttpResponse couch_error(unsigned status, const char* error, const std::string& reason) {
    return json_answer(status, {{"error", error}, {"reason", reason}});
}

HttpResponse engine_fault(const EngineFault& fault) {
    if (fault.unreachable) return couch_error(502, "bad_gateway", "the database engine cannot be reached");
    return couch_error(503, "unavailable", fault.text);
}

HttpResponse unauthorized(const AuthFailure& failure) {
    if (failure.retry_after.count() > 0) {
        auto answer = couch_error(503, "unavailable", failure.description);
        answer.headers.emplace_back("Retry-After", std::to_string(failure.retry_after.count()));
        return answer;
    }
    auto answer = couch_error(401, "unauthorized", failure.description);
    answer.headers.emplace_back("WWW-Authenticate", www_authenticate(failure));
    return answer;
}

bool named(std::string_view name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name.size() == std::strlen(n) && strncasecmp(name.data(), n, name.size()) == 0) return true;
    return false;
}

// Headers that belong to one hop, or that carry the caller's credentials.
// Accept-Encoding goes too: an engine that compresses (pouchdb-server) holds a
// change feed back until it has a block's worth, which stalls live replication.
// Origin too, so that the engine adds no cross-origin answer of its own.
Headers upstream_headers(const HttpRequest& request) {
    Headers out;
    for (auto& [name, value] : request.headers)
        if (!named(name, {"Host", "Authorization", "DPoP", "Cookie", "Connection", "Keep-Alive", "TE", "Trailer",
                          "Transfer-Encoding", "Upgrade", "Proxy-Authorization", "Proxy-Connection", "Content-Length",
                          "Expect", "Accept-Encoding", "Origin"}))
            out.emplace_back(name, value);
    return out;
}

// The engine's own address and session must not leak to the caller (the
// responder drops Connection, Keep-Alive and Transfer-Encoding itself), and
// which pages may read an answer is the gateway's to say, not the engine's.
Headers downstream_headers(const ClientHead& head) {
    Headers out;
    for (auto& [name, value] : head.headers)
        if (!named(name, {"Set-Cookie", "Location", "Server", "Proxy-Authenticate", "Upgrade", "Trailer"}) &&
            strncasecmp(name.c_str(), "Access-Control-", 15) != 0)
            out.emplace_back(name, value);
    return out;
}

std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

const std::string* header(const HttpRequest& request, const char* name) {
    for (auto& [n, v] : request.headers)
        if (named(n, {name})) return &v;
    return nullptr;
}

// The application's page calls from its own origin. Credentials travel in the
// Authorization and DPoP headers, never in cookies, so any origin may read the
// answers: without a valid token it reads nothing but refusals.
void add_cors(Headers& headers) {
    headers.emplace_back("Access-Control-Allow-Origin", "*");
    headers.emplace_back("Access-Control-Expose-Headers", "WWW-Authenticate, ETag");
}

HttpResponse preflight(const HttpRequest& request) {
    HttpResponse answer;
    answer.status = 204;
    answer.headers = {{"Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, DELETE"},
                      {"Access-Control-Max-Age", "600"}};
    if (auto asked = header(request, "Access-Control-Request-Headers"))
        answer.headers.emplace_back("Access-Control-Allow-Headers", *asked);
    return answer;
}

// Writes the access-log line once the request is over, whatever its end.
class LoggedResponder : public HttpResponder {
public:
    LoggedResponder(std::shared_ptr<HttpResponder> inner, const HttpRequest& request, AccessLog log)
        : inner_(std::move(inner)),
          method_(request.method),
          path_(path_of(request.target)),
          cors_(header(request, "Origin") != nullptr),
          log_(std::move(log)),
          started_(std::chrono::steady_clock::now()) {}
    ~LoggedResponder() override {
        if (!log_) return;
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_);
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1fms", took.count() / 1000.0);
        log_(method_ + " " + path_ + " " + std::to_string(status_.load()) + " " + ms +
             (who_.empty() ? "" : " " + who_));
    }
    void identify(std::string webid) { who_ = std::move(webid); }

    void send(HttpResponse response) override {
        status_ = response.status;
        if (cors_) add_cors(response.headers);
        inner_->send(std::move(response));
    }
    void begin(unsigned status, Headers headers) override {
        status_ = status;
        if (cors_) add_cors(headers);
        inner_->begin(status, std::move(headers));
    }
    void write(std::string piece, std::function<void(bool)> written) override {
        inner_->write(std::move(piece), std::move(written));
    }
    void end(bool complete) override { inner_->end(complete); }
    boost::asio::any_io_executor executor() const override { return inner_->executor(); }
    void read_body(std::function<void(bool)> done) override { inner_->read_body(std::move(done)); }
    void vouch() override { inner_->vouch(); }

private:
    std::shared_ptr<HttpResponder> inner_;
    std::string method_, path_;
    bool cors_;
    AccessLog log_;
    std::chrono::steady_clock::time_point started_;
    std::atomic<unsigned> status_ = 0;
    std::string who_;
};

}  // namespace

// Issuer documents are small; anything larger is no discovery document or key set.
constexpr std::size_t kMaxIssuerDocument = 256 * 1024;

Gateway::Gateway(GatewaySettings settings, AccessLog log)
    : clients_(HttpClient::Options{.trust = std::move(settings.trust)}),
      auth_(std::move(settings.auth)),
      keys_([this](const IssuerKeys::Loop& loop, const std::string& url,
                   std::function<void(Result<std::string>)> done) { fetch_document(loop, url, std::move(done)); }),
      engine_(std::move(settings.engine), clients_),
      records_(engine_, std::move(settings.records_database)),
      log_(std::move(log)) {}

void Gateway::fetch_document(const IssuerKeys::Loop& loop, const std::string& url,
                             std::function<void(Result<std::string>)> done) {
    auto scheme_end = url.find("://");
    auto at = url.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
    auto origin = HttpOrigin::parse(url.substr(0, at));
    if (!origin) return done(fail(origin.error()));
    ClientRequest request{"GET", at == std::string::npos ? "/" : url.substr(at), {{"Accept", "application/json"}}, ""};
    clients_.for_loop(loop).fetch(*origin, std::move(request), kMaxIssuerDocument,
                                  [url, done](Result<ClientAnswer> answer) {
                                      if (!answer) return done(fail(answer.error()));
                                      if (answer->head.status != 200)
                                          return done(fail(url + ": " + std::to_string(answer->head.status)));
                                      done(std::move(answer->body));
                                  });
}

void Gateway::handle(const HttpRequest& request, std::shared_ptr<HttpResponder> out) {
    auto logged = std::make_shared<LoggedResponder>(std::move(out), request, log_);
    std::string path = path_of(request.target);
    if (request.method == "GET" && path == "/_health") return logged->send(json_answer(200, {{"ok", true}}));
    if (request.method == "OPTIONS" && header(request, "Origin") && header(request, "Access-Control-Request-Method"))
        return logged->send(preflight(request));

    auto inspected = auth_.inspect(request, path, AuthClock::now());
    if (!inspected) return logged->send(unauthorized(inspected.error()));
    auto pending = std::make_shared<Inspected>(std::move(*inspected));
    auto loop = logged->executor();
    // The request stays valid until it is answered.
    const HttpRequest* asked = &request;
    keys_.keys_for(loop, pending->issuer, pending->kid, [this, loop, pending, asked, logged](Result<Json> keys) {
        boost::asio::dispatch(loop, [this, pending, asked, logged, keys = std::move(keys)] {
            if (!keys) return logged->send(couch_error(503, "unavailable", keys.error()));
            auto who = auth_.conclude(*pending, *keys, AuthClock::now());
            if (auth_.replay_cache_just_filled() && log_)
                log_("replay cache full: new proofs are refused (503) until the oldest age out");
            if (!who) return logged->send(unauthorized(who.error()));
            logged->identify(who->webid);
            logged->vouch();
            // Only now is the body read: a caller who is not let in sends none.
            logged->read_body([this, asked, who = std::move(*who), logged](bool read) {
                if (read) route(*asked, who, logged);
            });
        });
    });
}

void Gateway::route(const HttpRequest& request, const Identity& who, std::shared_ptr<HttpResponder> out) {
    auto loop = out->executor();
    std::string path = path_of(request.target);
    const std::string& method = request.method;

    if (path == "/me/updates") {
        if (method != "POST") return out->send(couch_error(405, "method_not_allowed", "only POST"));
        auto ask = parse_updates_ask(request.body, who.webid);
        if (!ask) return out->send(couch_error(400, "bad_request", ask.error()));
        return wait_for_updates(engine_, std::move(*ask), out);
    }

    if (path == "/me") {
        if (method != "POST") return out->send(couch_error(405, "method_not_allowed", "only POST"));
        return records_.ensure_settings(loop, who.webid, [out](EngineResult<void> made) {
            out->send(made ? json_answer(200, {{"ok", true}}) : engine_fault(made.error()));
        });
    }

    constexpr std::string_view kSites = "/sites/";
    if (path.starts_with(kSites)) {
        std::string_view encoded = std::string_view(path).substr(kSites.size());
        if (encoded.empty() || encoded.find('/') != std::string_view::npos)
            return out->send(couch_error(404, "not_found", "no such route"));
        std::string site_id = percent_decode(encoded);
        if (method == "POST")
            return records_.claim(loop, who.webid, site_id, [out](EngineResult<Claim> claim) {
                if (!claim) return out->send(engine_fault(claim.error()));
                if (*claim == Claim::Deleted) return out->send(couch_error(410, "gone", "deleted"));
                out->send(json_answer(*claim == Claim::Created ? 201 : 200, {{"ok", true}, {"state", "live"}}));
            });
        if (method == "GET")
            return records_.state(loop, who.webid, site_id, [out](EngineResult<SiteState> state) {
                if (!state) return out->send(engine_fault(state.error()));
                if (*state == SiteState::Deleted) return out->send(couch_error(410, "gone", "deleted"));
                if (*state == SiteState::None) return out->send(couch_error(404, "not_found", "none"));
                out->send(json_answer(200, {{"state", "live"}}));
            });
        if (method == "DELETE")
            return records_.remove(loop, who.webid, site_id, [out](EngineResult<void> removed) {
                out->send(removed ? json_answer(200, {{"ok", true}}) : engine_fault(removed.error()));
            });
        return out->send(couch_error(405, "method_not_allowed", "only POST, GET and DELETE"));
    }

    if (auto target = split_db_target(request.target)) {
        auto refusal = refuse_db_request(method, *target);
        if (!refusal) refusal = refuse_written_ids(method, *target, request.body);
        if (refusal)
            return out->send(refusal->kind == Refusal::BadRequest ? couch_error(400, "bad_request", refusal->reason)
                                                                  : couch_error(403, "forbidden", refusal->reason));
        if (target->db == settings_database(who.webid)) return proxy(request, *target, out);
        if (!target->db.starts_with("s-"))
            return out->send(couch_error(403, "forbidden", "not this account's database"));
        return records_.state_of_database(
            loop, who.webid, target->db,
            [this, asked = &request, target = *target, out](EngineResult<SiteState> state) {
                if (!state) return out->send(engine_fault(state.error()));
                if (*state == SiteState::Deleted) return out->send(couch_error(410, "gone", "deleted"));
                if (*state == SiteState::None)
                    return out->send(couch_error(403, "forbidden", "not this account's database"));
                proxy(*asked, target, out);
            });
    }

    // The engine's own routes (_all_dbs, _replicate, _session, _config, …) are never reached.
    if (path.starts_with("/_")) return out->send(couch_error(403, "forbidden", "path not allowed"));
    out->send(couch_error(404, "not_found", "no such route"));
}

void Gateway::proxy(const HttpRequest& request, const DbTarget& target, std::shared_ptr<HttpResponder> out) {
    ClientRequest up;
    up.method = request.method;
    up.target = "/" + target.db + target.rest + (target.query.empty() ? "" : "?" + target.query);
    up.headers = upstream_headers(request);
    up.body = request.body;

    // The call is held by its own reader until it ends, and let go then.
    auto call = std::make_shared<std::shared_ptr<HttpClient::Call>>();
    HttpClient::Reader reader;
    reader.head = [out, call](Result<ClientHead> head) {
        if (!head) {
            call->reset();
            return out->send(couch_error(502, "bad_gateway", "the database engine cannot be reached"));
        }
        out->begin(head->status, downstream_headers(*head));
    };
    reader.piece = [out, call](std::string_view piece, std::function<void()> more) {
        // The engine is read no faster than the client takes it.
        out->write(std::string(piece), [call, more = std::move(more)](bool written) {
            if (written) return more();
            if (*call) (*call)->cancel();
            call->reset();
        });
    };
    reader.done = [out, call](Result<void> result) {
        out->end(result.has_value());
        call->reset();
    };
    *call = engine_.stream(out->executor(), std::move(up), std::move(reader));
}

}  // namespace kelvane::sync
