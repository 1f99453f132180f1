/*
 * Keeps the registry as a JSON object whose "paths" member is an array of folder strings. read
 * feeds parse; add reads, appends an absent folder and rewrites through write_atomic. A missing
 * file and a missing "paths" both read as an empty list. Other members are ignored and are dropped
 * on the next write.
 */
#include "builders/local_registry.hpp"

#include <algorithm>

#include "base/atomic_file.hpp"
#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/json_parse.hpp"

namespace kelvane::builders::local_registry {

namespace {
Result<std::vector<std::string>> parse(std::string_view text) {
    auto json = parse_json_unique_members(text);
    if (!json) return fail(json.error());
    if (!json->is_object()) return fail("expected a JSON object");
    std::vector<std::string> paths;
    auto member = json->find("paths");
    // An object without "paths" reads as an empty list, not as an error.
    if (member == json->end()) return paths;
    if (!member->is_array()) return fail("member \"paths\" must be an array of strings");
    for (auto& p : *member) {
        // One non-string entry fails the whole read; no partial list is returned.
        if (!p.is_string()) return fail("member \"paths\" must be an array of strings");
        paths.push_back(p.get<std::string>());
    }
    return paths;
}
}  // namespace

Result<std::vector<std::string>> read(const std::filesystem::path& file) {
    if (!has_metadata(file)) return std::vector<std::string>{};
    auto text = read_utf8_file(file);
    if (!text) return fail("read " + file.string() + ": " + text.error());
    auto paths = parse(*text);
    if (!paths) return fail("parse " + file.string() + ": " + paths.error());
    return paths;
}

Result<void> add(const std::filesystem::path& file, const std::string& folder) {
    auto paths = read(file);
    if (!paths) return fail(paths.error());
    // Strings are compared exactly, so "/a/b" and "/a/b/" become two separate entries.
    if (std::find(paths->begin(), paths->end(), folder) != paths->end()) return {};
    paths->push_back(folder);
    return write_atomic(file, *paths);
}

Result<void> write_atomic(const std::filesystem::path& file, const std::vector<std::string>& paths) {
    // A bare file name has no parent, and this skips creating directories from an empty path.
    if (file.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return fail("mkdir " + file.parent_path().string() + ": " + reason_text(ec));
    }
    std::string bytes;
    try {
        // dump can throw; the exception becomes failure text instead of escaping.
        bytes = Json{{"paths", paths}}.dump(2);
    } catch (const Json::exception& e) {
        return fail(std::string("serialize: ") + e.what());
    }
    auto temp = file;
    // "local_builders.json" becomes "local_builders.json.tmp", in the same folder as the file.
    temp.replace_extension("json.tmp");
    return replace_file_atomically(file, temp, bytes);
}

}  // namespace kelvane::builders::local_registry
