#include "server/config.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace kelvane;
using namespace kelvane::sync;

namespace {

using Env = std::map<std::string, std::string>;

Result<SyncConfig> read(std::vector<std::string> args, Env env = {}) {
    return read_sync_config(args, [&env](const char* name) {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    });
}

const Env kMinimal = {{"KELVANE_SYNC_ENGINE", "http://admin:s3cret@127.0.0.1:5984"},
                      {"KELVANE_SYNC_ISSUERS", "http://127.0.0.1:3000/  https://id.example/"}};

TEST(SyncConfig, SettingsComeFromVariablesAndFlagsWin) {
    auto config = read({}, kMinimal);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->gateway.engine.host, "127.0.0.1");
    EXPECT_EQ(config->gateway.engine.userinfo, "admin:s3cret");
    EXPECT_EQ(config->engine_shown, "http://127.0.0.1:5984");
    EXPECT_EQ(config->gateway.auth.issuers,
              (std::vector<std::string>{"http://127.0.0.1:3000/", "https://id.example/"}));
    EXPECT_EQ(config->listen_address, "127.0.0.1");
    EXPECT_EQ(config->port, 5985);
    EXPECT_EQ(config->gateway.auth.public_base, "http://127.0.0.1:5985");

    auto flags = read({"--listen", "[::]:7000", "--issuer=http://a/", "--issuer", "http://b/", "--public-url",
                       "https://sync.example/", "--threads", "8", "--max-body=1000", "--records-db", "sites",
                       "--max-buffered", "5000", "--replay-cache=77"},
                      kMinimal);
    ASSERT_TRUE(flags) << flags.error();
    EXPECT_EQ(flags->listen_address, "::");
    EXPECT_EQ(flags->port, 7000);
    EXPECT_EQ(flags->gateway.auth.issuers, (std::vector<std::string>{"http://a/", "http://b/"}));
    EXPECT_EQ(flags->gateway.auth.public_base, "https://sync.example");
    EXPECT_EQ(flags->threads, 8u);
    EXPECT_EQ(flags->max_body, 1000u);
    EXPECT_EQ(flags->max_buffered, 5000u);
    EXPECT_EQ(flags->gateway.auth.replay_cache, 77u);
    EXPECT_EQ(flags->gateway.records_database, "sites");
}

TEST(SyncConfig, MistakesAreNamedAndTheEngineSecretIsNeverRepeated) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        const char* error;
    };
    Env no_engine = kMinimal;
    no_engine.erase("KELVANE_SYNC_ENGINE");
    Env bad_engine = kMinimal;
    bad_engine["KELVANE_SYNC_ENGINE"] = "https://admin:s3cret@couch.example";
    Env no_issuer = kMinimal;
    no_issuer.erase("KELVANE_SYNC_ISSUERS");
    const Case cases[] = {
        {{}, no_engine, "no engine: set KELVANE_SYNC_ENGINE (or --engine)"},
        {{}, bad_engine, "--engine: not an http:// address with a host and port"},
        {{}, no_issuer, "no issuer: set KELVANE_SYNC_ISSUERS (or --issuer)"},
        {{"--issuer", "id.example"}, kMinimal, "--issuer: not a web address: id.example"},
        {{"--listen", "127.0.0.1"}, kMinimal, "--listen: HOST:PORT expected: 127.0.0.1"},
        {{"--listen", "127.0.0.1:0"}, kMinimal, "--listen: invalid port in 127.0.0.1:0"},
        {{"--listen", "127.0.0.1:70000"}, kMinimal, "--listen: invalid port in 127.0.0.1:70000"},
        {{"--threads", "0"}, kMinimal, "--threads: not a number of at least 1: 0"},
        {{"--threads"}, kMinimal, "--threads needs a value"},
        {{"--replay-cache", "0"}, kMinimal, "--replay-cache: not a number of at least 1: 0"},
        {{"--max-buffered", "1k"}, kMinimal, "--max-buffered: not a number of at least 1: 1k"},
        {{"--listen", "a:1", "--listen", "b:2"}, kMinimal, "--listen given twice"},
        {{"--verbose"}, kMinimal, "unknown flag --verbose"},
        {{"--ca-file", "/nonexistent/ca.pem"}, kMinimal, "certificate authorities: cannot read /nonexistent/ca.pem"},
    };
    for (auto& c : cases) {
        auto config = read(c.args, c.env);
        ASSERT_FALSE(config) << c.error;
        EXPECT_EQ(config.error(), c.error);
        EXPECT_EQ(config.error().find("s3cret"), std::string::npos);
    }
}

}  // namespace
