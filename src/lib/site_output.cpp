/*
 * Keeps each site's graph and built files under sites/<site id>/ in the data directory, and reads
 * back a package builder's output. Site ids are checked as single path segments before any folder
 * is made, and each file's relative path goes through is_safe_relative_path. The output reader
 * checks that the manifest's folder exists and stays within the builder directory. It then walks
 * that folder recursively and base64-encodes each regular file.
 */
#include "lib/site_output.hpp"

#include <algorithm>

#include "builders/discovery.hpp"
#include "base/base64.hpp"
#include "base/file_io.hpp"
#include "base/path_safety.hpp"

namespace kelvane {

namespace {
namespace fs = std::filesystem;

fs::path site_folder(const fs::path& data_dir, const std::string& site_id) { return data_dir / "sites" / site_id; }
}  // namespace

bool is_safe_site_id(std::string_view site_id) {
    // The three-character view includes the NUL, which a plain literal would end on; "a/b", ".."
    // and "" are rejected, while "..." passes.
    return !site_id.empty() && site_id != "." && site_id != ".." &&
           site_id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<std::string> dump_graph(const fs::path& data_dir, const std::string& site_id, const std::string& payload) {
    if (!is_safe_site_id(site_id)) return fail("unsafe path: " + site_id);
    auto folder = site_folder(data_dir, site_id);
    std::error_code ec;
    // create_directories reports no error for a folder that already exists, so repeated dumps for
    // one site go on to write_file.
    fs::create_directories(folder, ec);
    if (ec) return fail(reason_text(ec));
    auto file = folder / "graph.json";
    auto written = write_file(file, payload);
    if (!written) return fail(written.error());
    return path_text(file);
}

Result<std::string> write_site_build(const fs::path& data_dir, const std::string& site_id,
                                     const std::vector<BuildFile>& files) {
    if (!is_safe_site_id(site_id)) return fail("unsafe path: " + site_id);
    auto build = site_folder(data_dir, site_id) / "build";
    std::error_code ec;
    // symlink_status sees a link named build as the link itself, so remove_all removes it and
    // doesn't follow it; any earlier entry is cleared so no stale file remains.
    if (fs::symlink_status(build, ec).type() != fs::file_type::not_found) {
        fs::remove_all(build, ec);
        if (ec) return fail("remove " + build.string() + ": " + reason_text(ec));
    }
    fs::create_directories(build, ec);
    if (ec) return fail(reason_text(ec));

    for (auto& file : files) {
        if (!is_safe_relative_path(file.rel_path)) return fail("unsafe path: " + file.rel_path);
        auto target = build / file.rel_path;
        // Folders are made before the base64 is decoded, so a file with bad base64 still leaves
        // its folder behind.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(reason_text(ec));
        auto bytes = base64_decode(file.base64);
        if (!bytes) return fail("decode " + file.rel_path + ": " + bytes.error());
        auto written = write_file(target, *bytes);
        if (!written) return fail("write " + target.string() + ": " + written.error());
    }
    return path_text(build);
}

Result<void> collect_build_files(const fs::path& folder, const fs::path& root, std::vector<BuildFile>& list) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail("read_dir " + folder.string() + ": " + reason_text(ec));
    // increment(ec) reports through ec instead of throwing; the check at the top catches an error
    // mid-listing, and the check after the loop catches one that ended it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(reason_text(ec));
        // symlink_status instead of status, so a link counts as neither a directory nor a regular
        // file and is skipped, never followed.
        auto type = it->symlink_status(ec).type();
        if (ec) return fail(reason_text(ec));
        if (type == fs::file_type::directory) {
            // Recursion keeps the same root so nested names stay relative to the top folder, and
            // the first failure below is passed up unchanged.
            auto inner = collect_build_files(it->path(), root, list);
            if (!inner) return inner;
        } else if (type == fs::file_type::regular) {
            auto bytes = read_file(it->path());
            if (!bytes) return fail("read " + it->path().string() + ": " + bytes.error());
            // With root out and file out/css/a.css this gives "css/a.css"; backslashes become '/'
            // so names look the same on every platform.
            std::string rel = path_text(it->path().lexically_relative(root));
            std::replace(rel.begin(), rel.end(), '\\', '/');
            list.push_back({std::move(rel), base64_encode(*bytes)});
        }
    }
    if (ec) return fail(reason_text(ec));
    return {};
}

Result<std::vector<BuildFile>> read_build_output(const fs::path& data_dir, const std::string& builder_id) {
    auto builder = builders::by_id(data_dir, builder_id);
    if (!builder) return fail("unknown builder: " + builder_id);
    // The manifest may come from a cloned repository: its output folder must
    // not name, or link to, files outside the builder directory.
    if (!is_safe_relative_path(builder->output_path)) return fail("unsafe path: " + builder->output_path);
    auto output = builder->path / builder->output_path;
    std::error_code ec;
    // An error from exists counts as missing and fails here with its own message, before the
    // containment check runs.
    if (!fs::exists(output, ec)) return fail("no build output at " + output.string());
    if (!resolves_within(output, builder->path)) return fail("unsafe path: " + builder->output_path);
    std::vector<BuildFile> list;
    // The output folder is both the start and the root, so names read "index.html" rather than
    // "dist/index.html".
    auto collected = collect_build_files(output, output, list);
    if (!collected) return fail(collected.error());
    return list;
}

}  // namespace kelvane
