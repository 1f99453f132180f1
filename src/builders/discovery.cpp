/*
 * Gathers builders by walking three directory levels below data_dir/builders (host, owner, repo)
 * for manifests, then reading each folder in the local registry, then sorting everything by id.
 * by_id and list_builders each run a full discover per call. Errors are logged or skipped at each
 * level and are never returned.
 */
#include "builders/discovery.hpp"

#include <algorithm>
#include <iostream>

#include "builders/local_registry.hpp"
#include "builders/package.hpp"
#include "base/file_io.hpp"

namespace kelvane::builders {

namespace {
namespace fs = std::filesystem;

// The sub-directories of `dir` in listing order. Links are not followed, so a
// link planted below the root can neither show a builder nor be removed as one.
std::vector<fs::path> sub_directories(const fs::path& dir, std::error_code& ec) {
    std::vector<fs::path> dirs;
    // The error_code overloads keep the walk from throwing. An error stops the loop with ec set,
    // and callers then discard the partial list.
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_error;
        // An entry whose type cannot be read simply does not count as a directory, so one bad
        // entry does not stop the listing.
        if (it->symlink_status(type_error).type() == fs::file_type::directory) dirs.push_back(it->path());
    }
    return dirs;
}
}  // namespace

fs::path builders_root(const fs::path& data_dir) { return data_dir / "builders"; }

fs::path registry_file(const fs::path& data_dir) { return data_dir / local_registry::kFileName; }

std::vector<BuilderManifest> discover(const fs::path& data_dir) {
    std::vector<BuilderManifest> found;
    auto root = builders_root(data_dir);
    // A missing root means no installed builders; the registered local folders are still read.
    if (has_metadata(root)) {
        std::error_code ec;
        auto hosts = sub_directories(root, ec);
        if (ec) {
            std::cerr << "builders: cannot read " << root.string() << ": " << reason_text(ec) << '\n';
        } else {
            // A folder that cannot be listed is passed over silently.
            for (auto& host : hosts) {
                std::error_code host_error;
                auto owners = sub_directories(host, host_error);
                if (host_error) continue;
                for (auto& owner : owners) {
                    std::error_code owner_error;
                    auto repos = sub_directories(owner, owner_error);
                    if (owner_error) continue;
                    // read_manifest_at drops folders without a manifest and logs unreadable or
                    // invalid ones.
                    for (auto& repo : repos)
                        if (auto m = read_manifest_at(repo)) found.push_back(std::move(*m));
                }
            }
        }
    }

    auto registered = local_registry::read(registry_file(data_dir));
    if (!registered) {
        std::cerr << "builders: cannot read local_builders.json: " << registered.error() << '\n';
    } else {
        for (auto& path : *registered) {
            // A vanished folder is logged and skipped but stays listed in the registry.
            if (!has_metadata(path)) {
                std::cerr << "builders: registered local path missing: " << path << '\n';
                continue;
            }
            if (auto m = read_manifest_at(path)) found.push_back(std::move(*m));
        }
    }

    // Being stable, the sort keeps installed builders ahead of local ones with an equal id, so
    // by_id returns the installed one.
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.id < b.id; });
    return found;
}

std::optional<BuilderManifest> by_id(const fs::path& data_dir, std::string_view id) {
    for (auto& builder : discover(data_dir))
        if (builder.id == id) return builder;
    return std::nullopt;
}

Json list_builders(const fs::path& data_dir) {
    Json list = Json::array();
    for (auto& builder : discover(data_dir)) list.push_back(builder_info(builder));
    return list;
}

}  // namespace kelvane::builders
