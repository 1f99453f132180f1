/*
 * Turns a builder directory's `dist` package into JSON records for the page. read_builder_package
 * loads the package manifest, checks each key of its `files` object with is_safe_package_path,
 * resolves that key on disk and embeds its bytes as base64. v2_info and builder_info describe the
 * package without reading the listed files. with_sorted_members gives the manifest a fixed member
 * order, so the same package yields the same record.
 */
#include "builders/package.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "base/base64.hpp"
#include "shell/command_surface.hpp"
#include "base/file_io.hpp"
#include "base/json_parse.hpp"
#include "base/path_safety.hpp"

namespace kelvane::builders {

namespace {
// Rebuilds the value with each object's members inserted in byte order of their keys, recursing
// through arrays and objects; arrays keep their element order and scalars are returned unchanged.
Json with_sorted_members(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (auto& v : value) out.push_back(with_sorted_members(v));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    for (auto& [k, v] : value.items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (auto& k : keys) out[k] = with_sorted_members(value.at(k));
    return out;
}

}  // namespace

bool is_safe_package_path(std::string_view key) {
    if (key.empty() || key.starts_with('/')) return false;
    // NUL as well: the system would read a shorter path than the one listed.
    if (key.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
    // Walks the key one '/'-separated segment at a time: "css/site.css" gives "css" then
    // "site.css" and is accepted, while "a//b", "a/" and "a/../b" each produce an empty or ".."
    // segment and are refused.
    for (std::size_t start = 0;;) {
        auto end = key.find('/', start);
        auto segment = key.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment.empty() || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

Result<Json> read_builder_package(const BuilderManifest& builder) {
    auto folder = builder.path / kPackageFolder;
    auto text = read_utf8_file(folder / kPackageManifestFile);
    if (!text) return fail("no v2 package in " + folder.string() + ": " + text.error());
    auto manifest = parse_json(*text);
    if (!manifest) return fail("invalid package manifest: " + manifest.error());
    auto files = manifest->find("files");
    if (!manifest->is_object() || files == manifest->end() || !files->is_object())
        return fail("package manifest has no files");

    std::error_code ec;
    // The canonical folder is the base for is_within below, so a listed file that is a symbolic
    // link leading out of `dist` is refused once its own canonical path is known.
    auto real_folder = std::filesystem::canonical(folder, ec);
    if (ec) return fail(folder.string() + ": " + reason_text(ec));

    std::vector<std::string> keys;
    for (auto& [key, integrity] : files->items()) keys.push_back(key);
    // Sorting fixes the order of the files list whatever order the manifest object iterates in.
    std::sort(keys.begin(), keys.end());

    Json list = Json::array();
    for (auto& key : keys) {
        if (!is_safe_package_path(key)) return fail("unsafe path in package manifest: " + json_text(Json(key)));
        auto real = std::filesystem::canonical(folder / key, ec);
        if (ec) return fail(key + ": " + reason_text(ec));
        if (!is_within(real, real_folder)) return fail(key + " resolves outside the package");
        auto bytes = read_file(real);
        if (!bytes) return fail("read " + key + ": " + bytes.error());
        list.push_back(to_json(BuildFile{key, base64_encode(*bytes)}));
    }
    return Json{{"manifest", with_sorted_members(*manifest)}, {"files", std::move(list)}};
}

Json v2_info(const std::filesystem::path& builder_dir) {
    auto file = builder_dir / kPackageFolder / kPackageManifestFile;
    auto text = read_utf8_file(file);
    if (!text) return nullptr;
    auto manifest = parse_json(*text);
    if (!manifest) return nullptr;
    // The version stays an empty string when the manifest is not an object or its version is
    // missing or not text.
    Json version = "";
    if (manifest->is_object()) {
        auto v = manifest->find("version");
        if (v != manifest->end() && v->is_string()) version = *v;
    }
    Json modified_at = nullptr;
    struct stat st;
    // modifiedAt is the manifest file's modification time in whole seconds; it stays null when
    // stat fails or reports a time before the epoch.
    if (::stat(file.c_str(), &st) == 0 && st.st_mtime >= 0) modified_at = static_cast<std::int64_t>(st.st_mtime);
    return Json{{"manifestPath", path_text(file)}, {"version", std::move(version)}, {"modifiedAt", modified_at}};
}

Json builder_info(const BuilderManifest& builder) {
    Json info = manifest_json(builder);
    info["path"] = path_text(builder.path);
    info["v2"] = v2_info(builder.path);
    return info;
}

}  // namespace kelvane::builders
