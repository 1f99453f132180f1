// Every command the page invokes by name must exist in the host's table, so a
// renamed or forgotten command fails here instead of at a user's click.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "fake_shell.hpp"
#include "lib/host.hpp"

using namespace kelvane;

namespace {

std::set<std::string> commands_the_page_invokes(const std::filesystem::path& web) {
    // invoke("name" … or invoke<Type>("name" …, the only way the page reaches the host.
    static const std::regex kCall(R"re(\binvoke\s*(?:<[^()]*>)?\s*\(\s*["']([A-Za-z0-9_]+)["'])re");
    std::set<std::string> names;
    for (auto it = std::filesystem::recursive_directory_iterator(web); it != decltype(it)(); ++it) {
        auto name = it->path().filename().string();
        if (it->is_directory() && (name == "node_modules" || name == "dist" || name == "tests")) {
            it.disable_recursion_pending();
            continue;
        }
        auto ext = it->path().extension();
        if (!it->is_regular_file() || (ext != ".ts" && ext != ".tsx") || name.find(".test.") != std::string::npos)
            continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        std::string source = text.str();
        for (std::sregex_iterator m(source.begin(), source.end(), kCall), end; m != end; ++m)
            names.insert((*m)[1].str());
    }
    return names;
}

TEST(PageCommands, EveryCommandThePageInvokesIsRegistered) {
    kelvane::testing::FakeShell shell;
    Host host{shell};
    host.register_services();
    host.register_commands();
    auto names = commands_the_page_invokes(std::filesystem::path(KELVANE_SOURCE_DIR) / "web");
    ASSERT_TRUE(names.contains("open_preview")) << "the scan no longer finds the page's calls";
    for (auto& name : names) EXPECT_TRUE(host.commands().has(name)) << "the page invokes " << name;
}

}  // namespace
