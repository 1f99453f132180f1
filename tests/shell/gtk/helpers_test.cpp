#include <gtest/gtest.h>

#include "shell/gtk/helpers.hpp"

using namespace kelvane::gtk;

namespace {

TEST(GtkHelpers, OnlySchemeShapedArgumentsCountAsLinks) {
    const std::pair<const char*, bool> cases[] = {
        {"kelvane://install?builder=a/b", true},
        {"https://x.example/", true},
        {"a+b-c.d:rest", true},
        {"C:\\Users\\x", false},
        {"--automation", false},
        {"1abc:x", false},
        {"no colon", false},
        {"ab c:x", false},
        {"", false},
    };
    for (auto [arg, expected] : cases) EXPECT_EQ(looks_like_uri(arg), expected) << arg;
}

TEST(GtkHelpers, FilePatternsMatchEitherCase) {
    EXPECT_EQ(file_pattern_for("md"), "*.[mM][dD]");
    EXPECT_EQ(file_pattern_for("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    EXPECT_EQ(file_pattern_for("mp4"), "*.[mM][pP]4");
}

TEST(GtkHelpers, DesktopEntryQuotesTheExecutableAndNamesTheLinkScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/kelvane", "Exec=/usr/bin/kelvane %u\n"},
        {"/opt/My Apps/kelvane", "Exec=\"/opt/My Apps/kelvane\" %u\n"},
        {"/opt/100%/k$x", "Exec=\"/opt/100%%/k\\\\$x\" %u\n"},
    };
    for (auto [exe, exec_line] : cases) {
        auto text = desktop_entry_text(exe);
        EXPECT_NE(text.find(exec_line), std::string::npos) << text;
        EXPECT_NE(text.find("MimeType=x-scheme-handler/kelvane;\n"), std::string::npos);
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    }
}

TEST(GtkHelpers, OnlyTheAppsOwnOriginIsAnAppPage) {
    EXPECT_TRUE(is_app_page("app://kelvane/"));
    EXPECT_TRUE(is_app_page("app://kelvane/settings"));
    for (auto uri : {"app://kelvane.evil/", "app://kelvanex/", "http://127.0.0.1:5000/", "app://other/", ""})
        EXPECT_FALSE(is_app_page(uri)) << uri;
}

TEST(GtkHelpers, ClientRoutesFallBackToTheIndexButMissingFilesDoNot) {
    EXPECT_EQ(app_file_for("/"), "index.html");
    EXPECT_EQ(app_file_for(""), "index.html");
    EXPECT_EQ(app_file_for("/login"), "index.html");
    EXPECT_EQ(app_file_for("/site/abc/items"), "index.html");
    EXPECT_EQ(app_file_for("/ontologies/index.json"), "ontologies/index.json");
    EXPECT_EQ(app_file_for("//ontologies/index.json"), "ontologies/index.json");
    EXPECT_EQ(app_file_for("/missing.js"), std::nullopt);
    EXPECT_EQ(app_file_for("/assets/missing.css"), std::nullopt);
}

TEST(GtkHelpers, TextTypesCarryACharset) {
    EXPECT_EQ(app_content_type("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(app_content_type("ontologies/index.json"), "application/json; charset=utf-8");
    EXPECT_EQ(app_content_type("a/b.WASM"), "application/wasm");
    EXPECT_EQ(app_content_type("app.js.map"), "application/json; charset=utf-8");
    EXPECT_EQ(app_content_type("logo.png"), "image/png");
}

TEST(GtkHelpers, TheAppSchemeIsRecognisedWhateverItsSpelling) {
    for (auto uri : {"app://kelvane/", "APP://kelvane/x", "App:kelvane", "app://other/", " \tapp://kelvane/", "app:"})
        EXPECT_TRUE(is_app_scheme(uri)) << uri;
    for (auto uri : {"apps://kelvane/", "ap://kelvane/", "http://127.0.0.1:5000/app://kelvane/", "app", "",
                     "xapp:", "about:blank"})
        EXPECT_FALSE(is_app_scheme(uri)) << uri;
}

}  // namespace
