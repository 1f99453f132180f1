/*
 * Exercises the builder commands through a Host's command table, calling each one by name with
 * JSON arguments and checking either its text answer or its error message. The fixture registers
 * the commands on a Host built over the test shell, and invoke sends every call through the shared
 * call helper. The tests cover argument validation, a shell with no data folder, a local builder
 * from registration to uninstall, an installed builder that is built and read back, and site
 * output written under the data folder.
 */
#include <gtest/gtest.h>

#include "builders/integrity.hpp"
#include "call.hpp"
#include "base/base64.hpp"
#include "lib/host.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using kelvane::testing::builder_manifest;
using kelvane::testing::call;
using kelvane::testing::read_text;
using kelvane::testing::ScopedEnv;
using kelvane::testing::write_script;
using kelvane::testing::write_text;
namespace fs = std::filesystem;

namespace {

// The host is built over the inherited shell, and its commands are registered in the constructor,
// so every test can invoke them straight away.
struct BuilderCommands : kelvane::testing::DataDirTest {
    Host host{shell};
    BuilderCommands() { host.register_commands(); }
    // Looks up the command by name and passes it args, which defaults to an empty object so that
    // argument-free commands like list_builders need nothing. It answers with the command's JSON
    // text or its error.
    Result<std::string> invoke(std::string_view name, const Json& args = Json::object()) {
        return call(host.commands(), name, args);
    }
};

// Each malformed argument set fails with a message that starts with the command name. The data
// folder is never created, which shows that validation runs before any disk access.
TEST_F(BuilderCommands, ArgumentFaultsNameTheCommandAndTouchNothing) {
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    // The cases cover missing members, members of the wrong type, and a files entry whose base64
    // is a number. A null path counts as missing rather than as the wrong type.
    const Case cases[] = {
        {"dump_graph", {{"payload", "{}"}}, "command dump_graph: missing argument siteId"},
        {"dump_graph", {{"siteId", 42}, {"payload", "{}"}}, "command dump_graph: argument siteId must be text"},
        {"dump_graph",
         {{"siteId", "s"}, {"payload", Json::object()}},
         "command dump_graph: argument payload must be text"},
        {"write_site_build", {{"siteId", "s"}}, "command write_site_build: missing argument files"},
        {"write_site_build",
         {{"siteId", "s"}, {"files", {{{"relPath", "a"}, {"base64", 1}}}}},
         "command write_site_build: argument files must be a list of build files ({relPath, base64})"},
        {"read_build_output", {{"siteId", "s"}}, "command read_build_output: missing argument builderId"},
        {"build_site", {{"builderId", "b"}}, "command build_site: missing argument payload"},
        {"build_site", {{"builderId", true}, {"payload", "{}"}}, "command build_site: argument builderId must be text"},
        {"read_builder_package", Json::object(), "command read_builder_package: missing argument builderId"},
        {"install_builder", {{"address", "owner/repo"}}, "command install_builder: missing argument url"},
        {"register_local_builder", {{"path", nullptr}}, "command register_local_builder: missing argument path"},
        {"uninstall_builder", {{"id", 7}}, "command uninstall_builder: argument id must be text"},
    };
    for (auto& c : cases) {
        auto answer = invoke(c.command, c.args);
        // ASSERT ends the loop on an unexpected success and prints which command and arguments got
        // through.
        ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(data_dir));
}

// This shell's data-folder lookup always fails, so each command's answer shows how it reports that
// failure.
struct NoDataDirShell : kelvane::testing::FakeShell {
    Result<std::filesystem::path> app_data_dir_impl() const override { return fail("no per-user data folder"); }
};

// Every command that needs the data folder passes the shell's error text through unchanged,
// without adding a prefix of its own.
TEST(BuilderCommandsWithoutDataDir, EveryCommandFailsWithTheShellsText) {
    NoDataDirShell shell;
    Host host{shell};
    host.register_commands();
    const std::pair<const char*, Json> calls[] = {
        {"dump_graph", {{"siteId", "s"}, {"payload", "{}"}}},
        {"write_site_build", {{"siteId", "s"}, {"files", Json::array()}}},
        {"read_build_output", {{"builderId", "b"}}},
        {"build_site", {{"builderId", "b"}, {"payload", "{}"}}},
        {"list_builders", Json::object()},
        {"read_builder_package", {{"builderId", "b"}}},
        {"install_builder", {{"url", "owner/repo"}}},
        {"register_local_builder", {{"path", "/tmp"}}},
        {"uninstall_builder", {{"id", "github:o/r"}}},
    };
    for (auto& [name, args] : calls) {
        auto answer = call(host.commands(), name, args);
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), "no per-user data folder") << name;
    }
    // default_builders is kept out of the loop because it still succeeds here, answering with an
    // empty JSON array.
    EXPECT_EQ(call(host.commands(), "default_builders", Json::object()), "[]") << "it needs no data folder";
}

TEST_F(BuilderCommands, ALocalBuilderFromRegistrationToItsPackage) {
    // The id passed here is discarded by registration, while the extra x-theme member survives
    // into the answer.
    auto dir = local_fixture("site", builder_manifest("ignored", {{"x-theme", "dark"}}));
    write_text(dir / "dist" / "builder.js", "export function build() {}");
    // A second, versioned manifest under dist. Its files map pairs builder.js with its integrity
    // string, so list_builders reports a v2 record and read_builder_package can return the file.
    write_text(dir / "dist" / "driftmark.builder.json",
               Json{{"manifest", 2},
                    {"name", "Site"},
                    {"version", "0.1.0"},
                    {"ontology", "https://vocab.kelvane.app/microblog#"},
                    {"entry", "builder.js"},
                    {"files", {{"builder.js", builders::integrity_string("export function build() {}")}}}}
                   .dump(2));
    std::string id = "file://" + dir.string();

    auto registered = invoke("register_local_builder", {{"path", dir.string()}});
    ASSERT_TRUE(registered) << registered.error();
    // The literal is parsed and dumped again, so its spacing does not matter and only the compact
    // text is compared.
    EXPECT_EQ(*registered, Json::parse(R"({"id": ")" + id + R"(", "name": "Fixture", "description": "", "version": "",
        "ontology": "https://vocab.kelvane.app/microblog#", "dataSource": "file", "inputPath": "data/site.json",
        "build": "node build.mjs", "outputPath": "out", "x-theme": "dark"})")
                               .dump());

    auto list = invoke("list_builders");
    ASSERT_TRUE(list) << list.error();
    auto listed = Json::parse(*list);
    // Exactly one builder is listed: the registered folder, with path pointing at it and v2 taken
    // from the version in the dist manifest.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["path"], dir.string());
    EXPECT_EQ(listed[0]["v2"]["version"], "0.1.0");

    auto package = invoke("read_builder_package", {{"builderId", id}});
    ASSERT_TRUE(package) << package.error();
    auto parsed = Json::parse(*package);
    // Package files come back as relPath and base64 pairs, with the file contents encoded.
    EXPECT_EQ(parsed["files"], Json::parse(R"([{"relPath": "builder.js", "base64": ")" +
                                           base64_encode("export function build() {}") + R"("}])"));
    // Checked as raw text: the answer opens with a manifest object whose first members are entry
    // and files.
    EXPECT_TRUE(package->starts_with(R"({"manifest":{"entry":"builder.js","files":)")) << *package;

    EXPECT_EQ(invoke("default_builders"), "[]") << "no suggestions, even with builders present";
    // An id that no builder on disk carries fails as an unknown builder.
    EXPECT_EQ(invoke("read_builder_package", {{"builderId", "github:o/none"}}).error(),
              "unknown builder: github:o/none");

    // Uninstalling answers JSON null, and afterwards nothing is listed.
    EXPECT_EQ(invoke("uninstall_builder", {{"id", id}}), "null");
    EXPECT_EQ(invoke("list_builders"), "[]");
}

// A script named npx, placed first on PATH, copies the folder named by NPX_FIXTURE into its third
// argument. The install passes the destination in that position.
TEST_F(BuilderCommands, AnInstalledBuilderThroughTheCommands) {
    auto repo = tmp.path() / "repo";
    write_text(repo / "driftmark.theme.json", builder_manifest("x", {{"build", "true"}}).dump());
    write_script(tmp.path() / "bin" / "npx",
                 "PATH=/usr/bin:/bin\nmkdir -p \"$3\" && cp -R \"$NPX_FIXTURE/.\" \"$3\"\n");
    ScopedEnv path("PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH"));
    ScopedEnv fixture("NPX_FIXTURE", repo.string());

    // An https gitlab URL maps to the id gitlab:team/site and to a gitlab.com host folder under
    // the builders root.
    auto installed = invoke("install_builder", {{"url", "https://gitlab.com/team/site.git"}});
    ASSERT_TRUE(installed) << installed.error();
    auto manifest = Json::parse(*installed);
    EXPECT_EQ(manifest["id"], "gitlab:team/site");
    // The install answer carries no path member, unlike the records from list_builders.
    EXPECT_FALSE(manifest.contains("path"));
    EXPECT_EQ(invoke("default_builders"), "[]");

    auto dir = builders_root() / "gitlab.com" / "team" / "site";
    // The manifest's build command is true, which exits 0 immediately, so out/index.html written
    // by hand here is what the build leaves behind. node_modules is created beforehand as well.
    fs::create_directories(dir / "node_modules");
    write_text(dir / "out" / "index.html", "hi");
    auto built = invoke("build_site", {{"builderId", "gitlab:team/site"}, {"payload", "{\"@graph\": []}"}});
    ASSERT_TRUE(built) << built.error();
    // build_site writes the payload to the manifest's inputPath, data/site.json, and answers with
    // the output folder's path as a JSON string.
    EXPECT_EQ(*built, Json((dir / "out").string()).dump());
    EXPECT_EQ(read_text(dir / "data" / "site.json"), "{\"@graph\": []}");
    // read_build_output lists the files in out as relPath and base64 pairs, compared as compact
    // text.
    EXPECT_EQ(invoke("read_build_output", {{"builderId", "gitlab:team/site"}}),
              R"([{"relPath":"index.html","base64":")" + base64_encode("hi") + R"("}])");

    // Uninstall deletes the install folder, so a second attempt no longer finds the builder.
    EXPECT_EQ(invoke("uninstall_builder", {{"id", "gitlab:team/site"}}), "null");
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(invoke("uninstall_builder", {{"id", "gitlab:team/site"}}).error(), "unknown builder: gitlab:team/site");
}

// Site commands store their files under sites/<siteId> in the data folder. dump_graph answers with
// the path of graph.json and write_site_build with the path of the build folder.
TEST_F(BuilderCommands, SiteOutputThroughTheCommands) {
    auto graph = invoke("dump_graph", {{"siteId", "blog-0a1b2c"}, {"payload", "{}"}});
    ASSERT_TRUE(graph) << graph.error();
    EXPECT_EQ(*graph, Json((data_dir / "sites" / "blog-0a1b2c" / "graph.json").string()).dump());
    auto built = invoke("write_site_build", {{"siteId", "blog-0a1b2c"},
                                             {"files", {{{"relPath", "index.html"}, {"base64", base64_encode("x")}}}}});
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(*built, Json((data_dir / "sites" / "blog-0a1b2c" / "build").string()).dump());
    // A siteId of .. is refused as an unsafe path, even when there are no files to write.
    EXPECT_EQ(invoke("write_site_build", {{"siteId", ".."}, {"files", Json::array()}}).error(), "unsafe path: ..");
    // read_build_output looks up builders, not sites, so a site id is unknown to it.
    EXPECT_EQ(invoke("read_build_output", {{"builderId", "blog-0a1b2c"}}).error(), "unknown builder: blog-0a1b2c");
}

}  // namespace
