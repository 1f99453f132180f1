#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "lib/update_settings.hpp"
#include "temp_data_dir.hpp"
#include "updater/feed.hpp"
#include "updater/minisign.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

const std::string kNotHttps =
    "The update feed's entry for linux-x86_64 has a url that is not https (plain http only for 127.0.0.1, [::1] and "
    "localhost).";
const std::string kSignature = base64_encode("untrusted comment: x\nRUQ=\ntrusted comment: y\nZ2xvYmFs\n");

Json feed(const std::string& url = "https://releases.example/kelvane-0.2.0-linux-x86_64.zst") {
    return {{"version", "0.2.0"},
            {"notes", "Faster builds"},
            {"pub_date", "2026-12-17T12:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", kSignature}}}}}};
}

TEST(UpdateFeed, ReadsTheReleaseForThisPlatform) {
    auto release = read_feed(feed().dump(), "linux-x86_64", "0.1.0");
    ASSERT_TRUE(release && *release) << (release ? "none" : release.error());
    EXPECT_EQ((*release)->version, "0.2.0");
    EXPECT_EQ((*release)->notes, "Faster builds");
    EXPECT_EQ((*release)->date, "2026-12-17T12:00:00Z");
    EXPECT_EQ((*release)->url, "https://releases.example/kelvane-0.2.0-linux-x86_64.zst");
    EXPECT_EQ((*release)->signature, "untrusted comment: x\nRUQ=\ntrusted comment: y\nZ2xvYmFs\n");
}

TEST(UpdateFeed, NotesAndDateMayBeLeftOut) {
    auto f = feed();
    f.erase("notes");
    f.erase("pub_date");
    auto release = read_feed(f.dump(), "linux-x86_64", "0.1.0");
    ASSERT_TRUE(release && *release);
    EXPECT_EQ((*release)->notes, "");
    EXPECT_EQ((*release)->date, "");
}

TEST(UpdateFeed, RefusesFeedsThatAreNotFeeds) {
    auto with = [](const std::function<void(Json&)>& change) {
        auto f = feed();
        change(f);
        return f.dump();
    };
    const std::pair<std::string, std::string> cases[] = {
        {"not json", "The update feed is not JSON: "},
        {"[]", "The update feed is not a JSON object."},
        {with([](Json& f) { f.erase("version"); }), "The update feed has no version."},
        {with([](Json& f) { f["version"] = "v0.2"; }), "The update feed's version \"v0.2\" is not a semantic version."},
        {with([](Json& f) { f.erase("platforms"); }), "The update feed has no platforms."},
        {with([](Json& f) { f["platforms"]["linux-x86_64"] = "x"; }),
         "The update feed's entry for linux-x86_64 is not an object."},
        {with([](Json& f) { f["platforms"]["linux-x86_64"].erase("url"); }),
         "The update feed's entry for linux-x86_64 has no url."},
        {feed("file:///etc/passwd").dump(), kNotHttps},
        {feed("ftp://releases.example/a.zst").dump(), kNotHttps},
        {feed("http://releases.example/a.zst").dump(), kNotHttps},
        {with([](Json& f) { f["platforms"]["linux-x86_64"]["signature"] = "not base64!"; }),
         "The update feed's entry for linux-x86_64 has a signature that is not Base64 text."},
        {with([](Json& f) { f["notes"] = 3; }), "The update feed's notes is not text."},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":)" + nested_arrays(20) + "}}",
         "The update feed is not JSON: "},
    };
    for (auto& [text, error] : cases) {
        auto release = read_feed(text, "linux-x86_64", "0.1.0");
        ASSERT_FALSE(release) << text;
        EXPECT_TRUE(release.error().starts_with(error)) << release.error();
    }
}

TEST(UpdateFeed, UpdateAddressesAreHttpsOrPlainHttpOnThisComputersOwnNames) {
    const std::pair<const char*, bool> cases[] = {
        {"https://releases.kelvane.app/latest.json", true},
        {"HTTPS://Releases.Kelvane.App:8443/latest.json?x=1#y", true},
        {"https://[2001:db8::1]/latest.json", true},
        {"HTTP://127.0.0.1:8080/latest.json", true},
        {"http://localhost/latest.json", true},
        {"http://LOCALHOST:5/latest.json", true},
        {"http://[::1]:8080/latest.json", true},
        {"http://127.0.0.1", true},
        // Plain http anywhere else, however close it looks.
        {"http://releases.kelvane.app/latest.json", false},
        {"http://0.0.0.0:8080/latest.json", false},
        {"http://127.0.0.2/latest.json", false},
        {"http://127.1/latest.json", false},
        {"http://[::ffff:127.0.0.1]/latest.json", false},
        {"http://localhost.releases.kelvane.app/latest.json", false},
        {"http://localhost./latest.json", false},
        {"http://127.0.0.1.nip.io/latest.json", false},
        // Names that parsers read differently.
        {"http://localhost@releases.kelvane.app/latest.json", false},
        {"http://127.0.0.1:80@releases.kelvane.app/", false},
        {"https://user:secret@releases.kelvane.app/latest.json", false},
        {"http://127.0.0.1\\@releases.kelvane.app/", false},
        {"http://127%2e0.0.1/latest.json", false},
        {"http://127.0.0.1 .releases.kelvane.app/", false},
        {"http://127.0.0.1:8o/latest.json", false},
        {"http://127.0.0.1:/latest.json", false},
        {"http://[::1/latest.json", false},
        // Not http at all.
        {"file:///latest.json", false},
        {"ftp://host/latest.json", false},
        {"https:///latest.json", false},
        {"https://:443/latest.json", false},
        {"https:", false},
        {"", false},
    };
    for (auto& [url, ok] : cases) EXPECT_EQ(update_url_allowed(url), ok) << url;
}

TEST(UpdateFeed, TheBuildKnowsItsPlatform) {
    auto platform = build_platform();
    EXPECT_TRUE(platform == "linux-x86_64" || platform == "linux-aarch64") << platform;
}

TEST(UpdateSigningKey, TheShippedKeyIsAMinisignPublicKey) {
    EXPECT_EQ(kUpdateSigningKey.size(), 152u);
    auto key = parse_public_key_setting(kUpdateSigningKey);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key_id_text(key->key_id), "6371642877B6A944");
}

TEST(UpdateSigningKey, KeyIdsArePrintedAsMinisignPrintsThem) {
    EXPECT_EQ(key_id_text({0xE9, 0x03, 0x8A, 0x45, 0x62, 0xC7, 0x93, 0x06}), "693C762458A03E9");
    EXPECT_EQ(key_id_text({0, 0, 0, 0, 0, 0, 0, 0}), "0");
}

TEST(UpdateSigningKey, TheEnvironmentChoosesTheKeyAndEndpointOnlyInBuildsForTests) {
    const UpdateSource shipped{"https://releases.kelvane.app/latest.json", std::string(kUpdateSigningKey)};
    auto same = [](const UpdateSource& a, const UpdateSource& b) {
        return a.endpoint == b.endpoint && a.signing_key == b.signing_key;
    };
    EXPECT_TRUE(same(update_source(false), shipped));
    EXPECT_TRUE(same(update_source(true), shipped));
    {
        ScopedEnv key("KELVANE_UPDATE_PUBKEY", "b3RoZXI=");
        ScopedEnv endpoint("KELVANE_UPDATE_ENDPOINT", "http://127.0.0.1:1/latest.json");
        EXPECT_TRUE(same(update_source(false), shipped));
        EXPECT_TRUE(same(update_source(true), UpdateSource{"http://127.0.0.1:1/latest.json", "b3RoZXI="}));

        auto config = updater_config(false);
        EXPECT_EQ(config.signing_key, shipped.signing_key);
        EXPECT_EQ(config.endpoint, shipped.endpoint);
        EXPECT_EQ(config.platform, build_platform());
        EXPECT_EQ(config.current_version, KELVANE_VERSION);
        EXPECT_TRUE(config.executable.is_absolute());
    }
    ScopedEnv empty("KELVANE_UPDATE_PUBKEY", "");
    EXPECT_TRUE(same(update_source(true), shipped));
}

}  // namespace
