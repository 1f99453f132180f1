#include "builders/installation.hpp"

#include <algorithm>
#include <cerrno>

#include "builders/canonicalize.hpp"
#include "builders/discovery.hpp"
#include "builders/local_registry.hpp"
#include "base/atomic_file.hpp"
#include "base/file_io.hpp"
#include "base/process.hpp"

namespace kelvane::builders {

namespace {
namespace fs = std::filesystem;

bool exists_here(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Whether `dir` is builders root / host / owner / repo with no link on the way.
bool is_installed_directory(const fs::path& data_dir, const fs::path& dir) {
    auto root = builders_root(data_dir);
    auto relative = dir.lexically_relative(root);
    if (relative.empty() || std::distance(relative.begin(), relative.end()) != 3) return false;
    for (auto& part : relative)
        if (part == "." || part == ".." || part.empty()) return false;
    std::error_code ec;
    auto real_root = fs::canonical(root, ec);
    if (ec) return false;
    auto real_dir = fs::canonical(dir, ec);
    return !ec && real_dir == real_root / relative;
}

// Replaces the manifest through a temporary file beside it, so that a crash
// or a full disk never leaves it half written. A manifest that is a link is
// refused or, when `last_link` says so, its target is replaced in its own
// folder, as a plain write through the link would have changed it.
Result<void> write_manifest(const fs::path& file, std::string_view bytes, LastLink last_link) {
    std::error_code ec;
    auto target = file;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        if (last_link == LastLink::Refuse) return fail(errno_text(ELOOP));
        target = fs::canonical(file, ec);
        if (ec) return fail(reason_text(ec));
    }
    auto temp = target;
    temp += ".tmp";
    // The user's permissions and ownership of the file stay as they were.
    return replace_file_atomically(target, temp, bytes, KeepAttributes::ModeAndOwner);
}
}  // namespace

Result<BuilderManifest> install_builder(const fs::path& data_dir, const std::string& address) {
    auto url = parse_builder_address(address);
    if (!url) return fail(url.error().message);
    auto dest = builders_root(data_dir) / url->service_host / url->owner / url->repo;
    if (exists_here(dest)) return fail("already installed: " + url->canonical);

    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail("mkdir " + dest.parent_path().string() + ": " + reason_text(ec));

    auto cleaned_up = [&](std::string message) {
        std::error_code removal;
        fs::remove_all(dest, removal);
        if (removal) message += "; cleanup also failed: " + reason_text(removal);
        return fail(std::move(message));
    };

    auto clone = run_program("npx", {"degit", url->typed, dest.string()});
    if (!clone) return fail("spawn npx degit: " + clone.error());
    if (!clone->success()) return cleaned_up("clone failed: npx degit exit " + exit_status_text(*clone));

    auto file = dest / kBuilderManifestFile;
    if (!has_metadata(file)) return cleaned_up("no driftmark.theme.json at repo root");
    auto text = read_utf8_file(file);
    if (!text) return cleaned_up("read manifest: " + text.error());
    auto manifest = parse_builder_manifest(*text);
    if (!manifest) return cleaned_up("invalid manifest: " + manifest.error());

    manifest->id = url->canonical;
    manifest->path = dest;
    auto bytes = written_form(*manifest);
    if (!bytes) return cleaned_up("serialize: " + bytes.error());
    // A cloned manifest that is a link could otherwise make us overwrite a
    // file outside the clone.
    auto written = write_manifest(file, *bytes, LastLink::Refuse);
    if (!written) return cleaned_up("write manifest: " + written.error());
    return manifest;
}

Result<BuilderManifest> register_local_builder(const fs::path& data_dir, const std::string& folder) {
    if (!folder.starts_with('/')) return fail("path must be absolute");
    // The system would cut a path at a NUL byte and find another folder.
    if (folder.find('\0') != std::string::npos || !has_metadata(folder)) return fail("path not found");
    auto file = fs::path(folder) / kBuilderManifestFile;
    if (!has_metadata(file)) return fail("not a builder (no manifest at " + file.string() + ")");
    auto text = read_utf8_file(file);
    if (!text) return fail("read manifest: " + text.error());
    auto manifest = parse_builder_manifest(*text);
    if (!manifest) return fail("invalid manifest: " + manifest.error());
    auto id = canonicalize_local_path(folder);
    if (!id) return fail("canonicalize path: " + id.error().message);

    manifest->id = *id;
    manifest->path = folder;
    auto bytes = written_form(*manifest);
    if (!bytes) return fail("serialize: " + bytes.error());
    auto written = write_manifest(file, *bytes, LastLink::Follow);
    if (!written) return fail("write manifest: " + written.error());
    auto added = local_registry::add(registry_file(data_dir), folder);
    if (!added) return fail(added.error());
    return manifest;
}

Result<void> uninstall_builder(const fs::path& data_dir, const std::string& id) {
    if (id.starts_with("file://")) {
        auto registry = registry_file(data_dir);
        auto paths = local_registry::read(registry);
        if (!paths) return fail(paths.error());
        auto match = std::find_if(paths->begin(), paths->end(), [&](const std::string& p) {
            auto address = canonicalize_local_path(p);
            return address && *address == id;
        });
        if (match == paths->end()) return fail("unknown builder: " + id);
        std::string folder = *match;
        auto again = local_registry::read(registry);
        if (!again) return fail(again.error());
        auto kept = *again;
        std::erase(kept, folder);
        if (kept.size() != again->size()) return local_registry::write_atomic(registry, kept);
        return {};
    }

    auto builder = by_id(data_dir, id);
    if (!builder) return fail("unknown builder: " + id);
    // Only clones below the builders root are ever removed: a registered folder
    // whose manifest was edited to carry such an id is the user's own.
    if (!is_installed_directory(data_dir, builder->path))
        return fail("remove " + builder->path.string() + ": not an installed builder");
    std::error_code ec;
    fs::remove_all(builder->path, ec);
    if (ec) return fail("remove " + builder->path.string() + ": " + reason_text(ec));
    return {};
}

}  // namespace kelvane::builders
