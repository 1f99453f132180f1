/*
 * Serves the long wait of the updates route. parse_updates_ask checks the request body and turns
 * it into a list of databases, each with the sequence to watch from. wait_for_updates hands that
 * list to a Wait, which starts the response at once, opens one longpoll _changes stream per
 * database, and writes a newline at every heartbeat. The first stream that reports a change, an
 * error or an unexpected answer, or else the deadline, ends the wait with the moved set. A failed
 * heartbeat write cancels everything and ends the response with no answer, and done_ lets only one
 * of these endings run.
 */
#include "server/updates.hpp"

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio/steady_timer.hpp>

#include <algorithm>

#include "base/json_parse.hpp"
#include "base/percent.hpp"
#include "server/database_names.hpp"

namespace kelvane::sync {

namespace {

// CouchDB's sequences are opaque strings, pouchdb-server's are numbers.
constexpr std::size_t kMaxSequence = 512;
// One change at most is asked for, so a real answer is small.
constexpr std::size_t kMaxChangesAnswer = 64 * 1024;

// Accepts a non-negative integer, written in decimal (7 becomes "7"), or a non-empty string of at
// most kMaxSequence bytes, passed on unchanged. Negatives, fractions, empty strings and other
// types fail.
Result<std::string> sequence(const Json& value, const std::string& what) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_string() && !value.get_ref<const std::string&>().empty() &&
        value.get_ref<const std::string&>().size() <= kMaxSequence)
        return value.get<std::string>();
    return fail(what + " must be a sequence the database gave");
}

// The timer handlers hold strong references, which keep the Wait alive until they run. The stream
// callbacks hold weak ones, so the streams alone do not keep a finished wait alive.
class Wait : public std::enable_shared_from_this<Wait> {
public:
    // moved_ and bodies_ get one slot per followed database, indexed like ask_.followed.
    Wait(Engine& engine, UpdatesAsk ask, std::shared_ptr<HttpResponder> out)
        : engine_(engine),
          ask_(std::move(ask)),
          out_(std::move(out)),
          deadline_(out_->executor()),
          heartbeat_(out_->executor()),
          moved_(ask_.followed.size(), false),
          bodies_(ask_.followed.size()) {}

    void start() {
        out_->begin(200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
        // The headers go out before any stream opens. The loop and the check after it stop early
        // if an answer was already given while the streams were opening.
        for (std::size_t i = 0; i < ask_.followed.size() && !done_; ++i) follow(i);
        if (done_) return;
        deadline_.expires_after(ask_.timeout);
        deadline_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (!error) self->finish();
        });
        beat();
    }

private:
    void follow(std::size_t i) {
        const auto& followed = ask_.followed[i];
        // With limit=1 the engine answers at the first change. Its own longpoll timeout is ours in
        // milliseconds, so a quiet database gets an empty answer near the deadline.
        ClientRequest request{"GET",
                              "/" + followed.database +
                                  "/_changes?feed=longpoll&limit=1&since=" + percent_encode(followed.since, true) +
                                  "&timeout=" + std::to_string(ask_.timeout.count()),
                              {{"Accept", "application/json"}},
                              ""};
        std::weak_ptr<Wait> weak = weak_from_this();
        HttpClient::Reader reader;
        reader.head = [weak, i](Result<ClientHead> head) {
            auto self = weak.lock();
            if (self && (!head || head->status != 200)) self->moved(i);
        };
        reader.piece = [weak, i](std::string_view piece, std::function<void()> more) {
            auto self = weak.lock();
            if (!self || self->done_) return;
            auto& body = self->bodies_[i];
            // Over kMaxChangesAnswer bytes counts as moved, and more() is not called, so no
            // further pieces are asked for.
            if (body.size() + piece.size() > kMaxChangesAnswer) return self->moved(i);
            body.append(piece);
            more();
        };
        reader.done = [weak, i](Result<void> ended) {
            auto self = weak.lock();
            if (!self || self->done_) return;
            auto answer = ended ? parse_json(self->bodies_[i]) : Result<Json>(fail("broke off"));
            // An empty answer is the engine's own time-out: nothing moved there.
            bool quiet = answer && answer->is_object() && answer->contains("results") &&
                         (*answer)["results"].is_array() && (*answer)["results"].empty();
            // Anything other than an empty results array counts as moved: a change, a body that is
            // not JSON, or a stream that broke off.
            if (!quiet) self->moved(i);
        };
        calls_.push_back(engine_.stream(out_->executor(), std::move(request), std::move(reader)));
    }

    // Only the first call answers. Marks set after done_ are not reported.
    void moved(std::size_t i) {
        moved_[i] = true;
        finish();
    }

    // Each tick schedules the next one, until let_go cancels the timer.
    void beat() {
        heartbeat_.expires_after(kUpdatesHeartbeat);
        heartbeat_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (error || self->done_) return;
            self->out_->write("\n", [weak = self->weak_from_this()](bool written) {
                auto self = weak.lock();
                if (!written && self) self->abandon();
            });
            self->beat();
        });
    }

    void let_go() {
        // done_ is set first, so handlers run by the cancellations return at once.
        done_ = true;
        deadline_.cancel();
        heartbeat_.cancel();
        for (auto& call : calls_)
            if (call) call->cancel();
        calls_.clear();
    }

    void finish() {
        if (done_) return;
        let_go();
        Json sites = Json::array();
        bool settings = false;
        // With settings and site "a" followed and only "a" moved, the line is
        // {"settings":false,"sites":["a"]}. At the deadline it is {"settings":false,"sites":[]}.
        for (std::size_t i = 0; i < moved_.size(); ++i) {
            if (!moved_[i]) continue;
            if (ask_.followed[i].site_id) sites.push_back(*ask_.followed[i].site_id);
            else settings = true;
        }
        out_->write(json_text(Json{{"settings", settings}, {"sites", std::move(sites)}}) + "\n", [](bool) {});
        out_->end(true);
    }

    // The caller went away.
    void abandon() {
        if (done_) return;
        let_go();
        out_->end(false);
    }

    Engine& engine_;
    UpdatesAsk ask_;
    std::shared_ptr<HttpResponder> out_;
    boost::asio::steady_timer deadline_, heartbeat_;
    std::vector<bool> moved_;
    std::vector<std::string> bodies_;
    std::vector<std::shared_ptr<HttpClient::Call>> calls_;
    bool done_ = false;
};

}  // namespace

Result<UpdatesAsk> parse_updates_ask(std::string_view body, std::string_view webid) {
    auto parsed = parse_json_unique_members(body);
    if (!parsed || !parsed->is_object()) return fail("the body must be a JSON object");
    const Json& asked = *parsed;
    UpdatesAsk ask{{}, kDefaultUpdatesTimeout};
    // Every member is checked before any is used, so an unknown one fails even beside valid ones.
    for (auto& [member, value] : asked.items())
        if (member != "settings" && member != "sites" && member != "timeout")
            return fail("unknown member \"" + member + "\"");
    if (asked.contains("timeout")) {
        if (!asked["timeout"].is_number_unsigned()) return fail("timeout must be a number of milliseconds");
        // A larger value is capped, not refused: 90000 becomes 60000, and 0 is accepted.
        ask.timeout = std::min(std::chrono::milliseconds(asked["timeout"].get<std::uint64_t>()), kMaxUpdatesTimeout);
    }
    if (asked.contains("settings")) {
        auto since = sequence(asked["settings"], "settings");
        if (!since) return fail(since.error());
        // Settings comes first in followed, then the sites in the object's iteration order. Wait
        // uses these indices throughout.
        ask.followed.push_back({std::nullopt, settings_database(webid), std::move(*since)});
    }
    if (asked.contains("sites")) {
        const Json& sites = asked["sites"];
        if (!sites.is_object()) return fail("sites must map site ids to sequences");
        if (sites.size() > kMaxFollowedSites)
            return fail("at most " + std::to_string(kMaxFollowedSites) + " sites can be followed at once");
        for (auto& [site_id, value] : sites.items()) {
            if (site_id.empty()) return fail("a site id must not be empty");
            auto since = sequence(value, "the sequence of site \"" + site_id + "\"");
            if (!since) return fail(since.error());
            ask.followed.push_back({site_id, site_database(webid, site_id), std::move(*since)});
        }
    }
    // An empty sites object with no settings ends here.
    if (ask.followed.empty()) return fail("nothing to follow");
    return ask;
}

void wait_for_updates(Engine& engine, UpdatesAsk ask, std::shared_ptr<HttpResponder> out) {
    // make_shared is required because start calls shared_from_this.
    std::make_shared<Wait>(engine, std::move(ask), std::move(out))->start();
}

}  // namespace kelvane::sync
