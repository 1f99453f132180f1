// Parsing what the host reads from outside: a 4 MiB object of ~380,000 small
// members (the agent endpoint's largest body) and a 4 MiB ordinary document
// of records, with the host's parser against plain nlohmann::json (members in
// a std::map, order not kept) on the same text in the same run. Best of N
// runs each; the host's parse and a compact re-serialisation are timed.
//   json_parse_bench [RUNS] [--old]   (--old adds nlohmann::ordered_json,
//                                      the host's former type: minutes on the wide body)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_parse.hpp"

using Clock = std::chrono::steady_clock;

namespace {

std::string wide_object() {
    std::string text = "{";
    const std::size_t members = 380000;
    for (std::size_t i = 0; i < members; ++i)
        text += (i ? ",\"" : "\"") + std::to_string((i * 7919) % members) + "\":" + std::to_string(i % 10);
    return text + "}";
}

std::string ordinary_document() {
    std::string text =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"update_items","arguments":{"items":[)";
    for (int i = 0; text.size() < 4 * 1024 * 1024 - 400; ++i) {
        if (i) text += ',';
        text += R"({"@id":"item-)" + std::to_string(i) + R"(","@type":"Post","title":{"en":"Title )" +
                std::to_string(i) +
                R"(","nl":"Titel"},"body":"Some text with \"quotes\" and \u00e9 in it.","tags":["a","b","c"],)" +
                R"("published":true,"order":)" + std::to_string(i) + R"(,"ratio":0.)" + std::to_string(i % 97) + "}";
    }
    return text + "]}}}";
}

double best_ms(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

void measure(const char* name, const std::string& text, int runs, bool old) {
    std::size_t members = 0;
    double host = best_ms(runs, [&] {
        auto parsed = kelvane::parse_json(text);
        if (!parsed) std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str()), std::exit(1);
        members = parsed->size();
    });
    auto parsed = *kelvane::parse_json(text);
    std::size_t written = 0;
    double dump = best_ms(runs, [&] { written = parsed.dump().size(); });
    double baseline = best_ms(runs, [&] {
        auto value = nlohmann::json::parse(text);
        members = value.size();
    });
    std::printf("%-18s %5.2f MiB  top-level size %zu, written again %zu bytes\n", name, text.size() / 1048576.0,
                parsed.size(), written);
    std::printf("  host parse (ordered, indexed)  %9.1f ms\n", host);
    std::printf("  host compact dump              %9.1f ms\n", dump);
    std::printf("  baseline nlohmann::json parse  %9.1f ms\n", baseline);
    std::printf("  ratio host / baseline          %9.2f\n", host / baseline);
    if (old) {
        double former = best_ms(1, [&] { members = nlohmann::ordered_json::parse(text).size(); });
        std::printf("  former nlohmann::ordered_json  %9.1f ms (ratio %.1f against baseline)\n", former,
                    former / baseline);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool old = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--old") == 0) old = true;
        else runs = std::max(1, std::atoi(argv[i]));
    }
    measure("wide object", wide_object(), runs, old);
    measure("ordinary document", ordinary_document(), runs, old);
}
