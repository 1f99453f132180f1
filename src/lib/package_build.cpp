/*
 * Builds a site with the builder found by id under the data directory, running each step in that
 * builder's directory. Each step's failure ends the call with a message naming that step, leaving
 * in place whatever the earlier steps wrote or installed.
 */
#include "lib/package_build.hpp"

#include "builders/discovery.hpp"
#include "base/file_io.hpp"
#include "base/path_safety.hpp"
#include "base/process.hpp"
#include "base/white_space.hpp"

namespace kelvane {

namespace fs = std::filesystem;

Result<std::string> build_site(const fs::path& data_dir, const std::string& builder_id, const std::string& payload) {
    auto builder = builders::by_id(data_dir, builder_id);
    if (!builder) return fail("unknown builder: " + builder_id);
    const fs::path& dir = builder->path;

    // The manifest may come from a cloned repository: the payload must not
    // land outside the builder directory.
    auto input = dir / builder->input_path;
    // Both checks come before any folder is created, so a rejected input path leaves the disk
    // untouched.
    if (!is_safe_relative_path(builder->input_path) || !resolves_within(input, dir))
        return fail("unsafe path: " + builder->input_path);
    std::error_code ec;
    fs::create_directories(input.parent_path(), ec);
    if (ec) return fail("create " + input.parent_path().string() + ": " + reason_text(ec));
    auto written = write_file(input, payload);
    if (!written) return fail("write " + input.string() + ": " + written.error());

    // An error from exists sets ec and counts as absent, so npm install runs in that case too.
    if (!fs::exists(dir / "node_modules", ec)) {
        auto npm = run_program("npm", {"install"}, dir);
        if (!npm) return fail("spawn npm install: " + npm.error());
        if (!npm->success()) return fail("npm install failed: " + exit_status_text(*npm));
    }

    // The first word names the program and the rest become its arguments, e.g. "npm run build"
    // runs npm with run and build.
    auto words = split_white_space(builder->build);
    if (words.empty()) return fail("empty build command");
    std::string program = words.front();
    words.erase(words.begin());
    auto run = run_program(program, words, dir);
    if (!run) return fail("spawn `" + builder->build + "`: " + run.error());
    if (!run->success()) return fail("`" + builder->build + "` failed: " + exit_status_text(*run));

    // The path is joined and answered as text; read_build_output checks that it exists and stays
    // within the builder directory when the files are read.
    return path_text(dir / builder->output_path);
}

}  // namespace kelvane
