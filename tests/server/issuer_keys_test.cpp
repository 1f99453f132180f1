#include "server/issuer_keys.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace kelvane;
using namespace kelvane::sync;

namespace {

// Documents by URL, answered at once or held until `release`; counts requests.
// (The fetching itself is the HTTP client's; its tests run against real servers.)
struct Documents {
    std::map<std::string, std::string> texts;
    std::map<std::string, int> asked;
    bool hold = false;
    std::vector<std::function<void()>> held;

    IssuerKeys::Fetch fetch() {
        return [this](const IssuerKeys::Loop&, const std::string& url, std::function<void(Result<std::string>)> done) {
            ++asked[url];
            auto answer = [this, url, done] {
                auto it = texts.find(url);
                done(it == texts.end() ? Result<std::string>(fail("404")) : Result<std::string>(it->second));
            };
            if (hold) held.push_back(answer);
            else answer();
        };
    }
    void release() {
        hold = false;
        auto now = std::move(held);
        for (auto& f : now) f();
    }
};

constexpr const char* kIssuer = "http://127.0.0.1:3000/";
constexpr const char* kDiscovery = "http://127.0.0.1:3000/.well-known/openid-configuration";
constexpr const char* kJwks = "http://127.0.0.1:3000/.oidc/jwks";

void publish(Documents& docs, std::vector<std::string> kids, std::string issuer = kIssuer) {
    docs.texts[kDiscovery] = json_text(Json{{"issuer", issuer}, {"jwks_uri", kJwks}});
    Json keys = Json::array();
    for (auto& kid : kids) keys.push_back({{"kid", kid}, {"kty", "EC"}});
    docs.texts[kJwks] = json_text(Json{{"keys", keys}});
}

Result<Json> ask(IssuerKeys& keys, std::optional<std::string> kid) {
    std::optional<Result<Json>> got;
    keys.keys_for({}, kIssuer, kid, [&](Result<Json> r) { got = std::move(r); });
    return got ? std::move(*got) : fail("pending");
}

TEST(IssuerKeys, KeysAreFoundThroughDiscoveryAndKept) {
    Documents docs;
    publish(docs, {"k1"});
    IssuerKeys keys(docs.fetch());
    for (int i = 0; i < 3; ++i) {
        auto got = ask(keys, "k1");
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ((*got)[0]["kid"], "k1");
    }
    EXPECT_EQ(docs.asked[kDiscovery], 1);
    EXPECT_EQ(docs.asked[kJwks], 1);
}

TEST(IssuerKeys, AnUnknownKidFetchesAgainButNotMoreThanOncePerPause) {
    Documents docs;
    publish(docs, {"k1"});
    IssuerKeys::Options options;
    options.refetch_pause = std::chrono::seconds(0);
    IssuerKeys eager(docs.fetch(), options);
    ASSERT_TRUE(ask(eager, "k1"));
    publish(docs, {"k1", "k2"});  // the issuer rotated its keys
    auto got = ask(eager, "k2");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 2u);
    EXPECT_EQ(docs.asked[kJwks], 2);

    Documents other;
    publish(other, {"k1"});
    IssuerKeys paced(other.fetch());  // a pause of 30 s
    ASSERT_TRUE(ask(paced, "k1"));
    for (const char* kid : {"made-up-1", "made-up-2", "made-up-3"}) {
        auto set = ask(paced, kid);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->size(), 1u);  // the kept set, without the key
    }
    EXPECT_EQ(other.asked[kJwks], 1);
}

TEST(IssuerKeys, RequestsDuringAFetchWaitForIt) {
    Documents docs;
    publish(docs, {"k1"});
    docs.hold = true;
    IssuerKeys keys(docs.fetch());
    int answered = 0;
    for (int i = 0; i < 5; ++i) keys.keys_for({}, kIssuer, "k1", [&](Result<Json> r) { answered += r ? 1 : 0; });
    EXPECT_EQ(answered, 0);
    docs.release();  // discovery answered; the key set is now asked for
    docs.release();
    EXPECT_EQ(answered, 5);
    EXPECT_EQ(docs.asked[kDiscovery], 1);
}

TEST(IssuerKeys, BadDiscoveryIsReportedAndAKeptSetOutlivesAFailedRefetch) {
    struct Case {
        const char* what;
        std::string discovery;
        const char* error;
    };
    const Case cases[] = {
        {"missing", "", "discovery of http://127.0.0.1:3000/: 404"},
        {"not JSON", "<html>", "discovery of http://127.0.0.1:3000/: not a JSON object"},
        {"another issuer", json_text(Json{{"issuer", "http://evil/"}, {"jwks_uri", kJwks}}),
         "discovery of http://127.0.0.1:3000/: names another issuer"},
        {"no jwks_uri", json_text(Json{{"issuer", kIssuer}}), "discovery of http://127.0.0.1:3000/: no jwks_uri"},
    };
    for (auto& c : cases) {
        Documents docs;
        publish(docs, {"k1"});
        if (c.discovery.empty()) docs.texts.erase(kDiscovery);
        else docs.texts[kDiscovery] = c.discovery;
        IssuerKeys keys(docs.fetch());
        auto got = ask(keys, "k1");
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error(), c.error) << c.what;
    }

    Documents docs;
    publish(docs, {"k1"});
    IssuerKeys::Options options;
    options.refetch_pause = std::chrono::seconds(0);
    IssuerKeys keys(docs.fetch(), options);
    ASSERT_TRUE(ask(keys, "k1"));
    docs.texts.clear();  // the issuer is down
    auto kept = ask(keys, "k2");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ((*kept)[0]["kid"], "k1");
}

TEST(IssuerKeys, DiscoveryUrlHasOneSlash) {
    EXPECT_EQ(IssuerKeys::discovery_url("https://id.example/"), "https://id.example/.well-known/openid-configuration");
    EXPECT_EQ(IssuerKeys::discovery_url("https://id.example/realm"),
              "https://id.example/realm/.well-known/openid-configuration");
}

}  // namespace
