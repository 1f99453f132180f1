#include "server/engine.hpp"

#include "base/json_parse.hpp"

namespace kelvane::sync {

void Engine::request(const boost::asio::any_io_executor& loop, std::string method, std::string path,
                     std::optional<Json> body, std::function<void(Result<EngineAnswer>)> done) {
    ClientRequest request{std::move(method), std::move(path), {{"Accept", "application/json"}}, ""};
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = json_text(*body);
    }
    clients_.for_loop(loop).fetch(origin_, std::move(request), kMaxEngineAnswer, [done](Result<ClientAnswer> answer) {
        if (!answer) return done(fail(answer.error()));
        EngineAnswer out;
        out.status = answer->head.status;
        if (auto parsed = parse_json(answer->body)) out.body = std::move(*parsed);
        done(std::move(out));
    });
}

std::shared_ptr<HttpClient::Call> Engine::stream(const boost::asio::any_io_executor& loop, ClientRequest request,
                                                 HttpClient::Reader reader) {
    return clients_.for_loop(loop).send(origin_, std::move(request), std::move(reader));
}

}  // namespace kelvane::sync
