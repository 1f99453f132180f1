#include "server/config.hpp"

#include <charconv>
#include <map>

#include "net/tls_trust.hpp"

namespace kelvane::sync {

const char* const kSyncUsage =
    "usage: kelvane-sync [flags]    (each flag may come from its variable instead)\n"
    "  --engine URL           KELVANE_SYNC_ENGINE       the database engine, with admin credentials:\n"
    "                                                   http://admin:password@127.0.0.1:5984 (required;\n"
    "                                                   give it through the variable, it holds a secret)\n"
    "  --issuer URL           KELVANE_SYNC_ISSUERS      an accepted token issuer; repeat the flag, or\n"
    "                                                   separate them with spaces (at least one)\n"
    "  --listen HOST:PORT     KELVANE_SYNC_LISTEN       where to listen (127.0.0.1:5985)\n"
    "  --public-url URL       KELVANE_SYNC_PUBLIC_URL   this server's address as clients write it, for\n"
    "                                                   DPoP proofs (http://HOST:PORT of --listen)\n"
    "  --threads N            KELVANE_SYNC_THREADS      event loops (4)\n"
    "  --max-connections N    KELVANE_SYNC_MAX_CONNECTIONS  open connections at most (1024)\n"
    "  --max-body BYTES       KELVANE_SYNC_MAX_BODY     largest request body (67108864)\n"
    "  --max-buffered BYTES   KELVANE_SYNC_MAX_BUFFERED request bodies held at once, all requests\n"
    "                                                   together; 503 beyond (268435456)\n"
    "  --replay-cache N       KELVANE_SYNC_REPLAY_CACHE proof ids remembered for replay checks; when\n"
    "                                                   full, new requests get 503 (100000)\n"
    "  --records-db NAME      KELVANE_SYNC_RECORDS_DB   the engine database of site records (kelvane_sites)\n"
    "  --ca-file PATH         KELVANE_SYNC_CA_FILE      more certificate authorities for issuers' HTTPS,\n"
    "                                                   beside the system's (PEM)\n";

namespace {

struct Flag {
    const char* variable;
    bool repeats;
};
const std::map<std::string, Flag> kFlags = {
    {"--engine", {"KELVANE_SYNC_ENGINE", false}},
    {"--issuer", {"KELVANE_SYNC_ISSUERS", true}},
    {"--listen", {"KELVANE_SYNC_LISTEN", false}},
    {"--public-url", {"KELVANE_SYNC_PUBLIC_URL", false}},
    {"--threads", {"KELVANE_SYNC_THREADS", false}},
    {"--max-connections", {"KELVANE_SYNC_MAX_CONNECTIONS", false}},
    {"--max-body", {"KELVANE_SYNC_MAX_BODY", false}},
    {"--records-db", {"KELVANE_SYNC_RECORDS_DB", false}},
    {"--ca-file", {"KELVANE_SYNC_CA_FILE", false}},
    {"--max-buffered", {"KELVANE_SYNC_MAX_BUFFERED", false}},
    {"--replay-cache", {"KELVANE_SYNC_REPLAY_CACHE", false}},
};

template <class T>
Result<T> number(const std::string& flag, const std::string& text, T least) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < least)
        return fail(flag + ": not a number of at least " + std::to_string(least) + ": " + text);
    return value;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto start = text.find_first_not_of(" \t\n", at);
        if (start == std::string::npos) break;
        auto end = text.find_first_of(" \t\n", start);
        out.push_back(text.substr(start, end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return out;
}

}  // namespace

Result<SyncConfig> read_sync_config(const std::vector<std::string>& args,
                                    const std::function<std::string(const char*)>& env) {
    std::map<std::string, std::vector<std::string>> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (kFlags.contains(name)) {
            if (i + 1 == args.size()) return fail(name + " needs a value");
            value = args[++i];
        }
        auto flag = kFlags.find(name);
        if (flag == kFlags.end()) return fail("unknown flag " + name);
        if (!flag->second.repeats && given.contains(name)) return fail(name + " given twice");
        given[name].push_back(value);
    }
    auto values = [&](const std::string& name) {
        if (given.contains(name)) return given[name];
        std::string from_env = env(kFlags.at(name).variable);
        if (from_env.empty()) return std::vector<std::string>{};
        return kFlags.at(name).repeats ? words(from_env) : std::vector<std::string>{from_env};
    };
    auto one = [&](const std::string& name) -> std::optional<std::string> {
        auto v = values(name);
        return v.empty() ? std::nullopt : std::optional(v.front());
    };

    SyncConfig config;
    auto engine = one("--engine");
    if (!engine) return fail("no engine: set KELVANE_SYNC_ENGINE (or --engine)");
    auto origin = HttpOrigin::parse(*engine);
    // The address may hold a password: it is never repeated in a message.
    if (!origin || origin->tls) return fail("--engine: not an http:// address with a host and port");
    config.gateway.engine = *origin;
    config.engine_shown = "http://" + origin->host_header() + origin->base_path;

    config.gateway.auth.issuers = values("--issuer");
    if (config.gateway.auth.issuers.empty()) return fail("no issuer: set KELVANE_SYNC_ISSUERS (or --issuer)");
    for (auto& issuer : config.gateway.auth.issuers)
        if (!issuer.starts_with("https://") && !issuer.starts_with("http://"))
            return fail("--issuer: not a web address: " + issuer);

    if (auto listen = one("--listen")) {
        auto colon = listen->rfind(':');
        if (colon == std::string::npos) return fail("--listen: HOST:PORT expected: " + *listen);
        // A port the system picks could not be named in the proofs' htu.
        auto port = number<unsigned>("--listen", listen->substr(colon + 1), 1);
        if (!port || *port > 65535) return fail("--listen: invalid port in " + *listen);
        config.port = static_cast<std::uint16_t>(*port);
        config.listen_address = listen->substr(0, colon);
        if (config.listen_address.starts_with('[') && config.listen_address.ends_with(']'))
            config.listen_address = config.listen_address.substr(1, config.listen_address.size() - 2);
    }
    // A whole number of at least 1 into `into`, when the flag is given.
    auto count = [&](const std::string& name, auto& into) -> Result<void> {
        auto text = one(name);
        if (!text) return {};
        auto n = number<std::remove_reference_t<decltype(into)>>(name, *text, 1);
        if (!n) return fail(n.error());
        into = *n;
        return {};
    };
    for (auto read : {count("--threads", config.threads), count("--max-connections", config.max_connections),
                      count("--max-body", config.max_body), count("--max-buffered", config.max_buffered),
                      count("--replay-cache", config.gateway.auth.replay_cache)})
        if (!read) return fail(read.error());
    if (auto db = one("--records-db")) config.gateway.records_database = *db;
    auto trust = TlsTrust::make(one("--ca-file").value_or(""));
    if (!trust) return fail(trust.error());
    config.gateway.trust = std::move(*trust);
    std::string shown_host = config.listen_address.find(':') != std::string::npos ? "[" + config.listen_address + "]"
                                                                                  : config.listen_address;
    config.gateway.auth.public_base =
        one("--public-url").value_or("http://" + shown_host + ":" + std::to_string(config.port));
    while (config.gateway.auth.public_base.ends_with('/')) config.gateway.auth.public_base.pop_back();
    return config;
}

}  // namespace kelvane::sync
