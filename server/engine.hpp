#pragma once
// The database engine as the gateway speaks to it, as its administrator,
// each loop's requests on that loop's client.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "net/http_client.hpp"
#include "server/loop_clients.hpp"

namespace kelvane::sync {

struct EngineAnswer {
    unsigned status = 0;
    Json body;  // null unless the engine answered JSON
};

class Engine {
public:
    Engine(HttpOrigin origin, LoopClients& clients) : origin_(std::move(origin)), clients_(clients) {}

    const HttpOrigin& origin() const { return origin_; }

    // A JSON request; `done` runs on the calling loop. Failures: no answer at all.
    void request(const boost::asio::any_io_executor& loop, std::string method, std::string path,
                 std::optional<Json> body, std::function<void(Result<EngineAnswer>)> done);
    // A request whose answer is passed on as it comes.
    std::shared_ptr<HttpClient::Call> stream(const boost::asio::any_io_executor& loop, ClientRequest request,
                                             HttpClient::Reader reader);

private:
    HttpOrigin origin_;
    LoopClients& clients_;
};

// The largest control answer read whole (records, database creation).
inline constexpr std::size_t kMaxEngineAnswer = 1 << 20;

}  // namespace kelvane::sync
