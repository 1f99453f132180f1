#pragma once
// POST /me/updates: which of an account's databases moved past the sequences
// the caller names. A browser opens at most six connections to one server, so
// a page that held one change feed per site would stall past five sites; with
// this route it holds one request, and the gateway holds the engine's feeds.
//
// Asked:    {"settings": seq, "sites": {"<site id>": seq, …}, "timeout": ms}
// Answered: {"settings": true|false, "sites": ["<site id>", …]} as soon as one
//           moved, or with none moved at the time-out. A database the engine
//           cannot follow counts as moved: the caller's next pull meets the
//           real answer (gone, refused, unreachable) on the usual route.
// The answer starts at once and carries a newline now and then until it is
// complete, so that a caller that went away is noticed and its feeds let go.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/http_server.hpp"
#include "server/engine.hpp"

namespace kelvane::sync {

struct UpdatesAsk {
    struct Followed {
        std::optional<std::string> site_id;  // none: the settings database
        std::string database;
        std::string since;
    };
    std::vector<Followed> followed;
    std::chrono::milliseconds timeout;
};

inline constexpr std::size_t kMaxFollowedSites = 1000;
inline constexpr std::chrono::milliseconds kDefaultUpdatesTimeout{25'000};
inline constexpr std::chrono::milliseconds kMaxUpdatesTimeout{60'000};
// A caller that went away is noticed by the second write after it left.
inline constexpr std::chrono::milliseconds kUpdatesHeartbeat{5'000};

// The request body read for `webid`; a failure's text says what is wrong.
Result<UpdatesAsk> parse_updates_ask(std::string_view body, std::string_view webid);

// Answers `out` once a followed database moves or the time-out passes.
void wait_for_updates(Engine& engine, UpdatesAsk ask, std::shared_ptr<HttpResponder> out);

}  // namespace kelvane::sync
