/*
 * Finds files packed into the executable by path and hands out their decompressed bytes. Lookups
 * binary-search the generated entry list. embedded_file decompresses an entry once under a mutex
 * and keeps the shared result in a process-wide cache, so later callers share the same string.
 */
#include "base/embedded_files.hpp"

#include <zstd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "base/content_type.hpp"

namespace kelvane {

namespace {
const EmbeddedEntry* find_entry(std::string_view path) {
    auto entries = embedded_entries();
    // lower_bound needs the entries sorted by the byte order of their paths.
    auto it = std::lower_bound(entries.begin(), entries.end(), path,
                               [](const EmbeddedEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
    if (it == entries.end() || std::string_view(it->path) != path) return nullptr;
    return &*it;
}
}  // namespace

bool embedded_file_exists(std::string_view path) { return find_entry(path) != nullptr; }

std::optional<EmbeddedFile> embedded_file(std::string_view path) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const std::string>, std::less<>> cache;

    const EmbeddedEntry* it = find_entry(path);
    if (!it) return std::nullopt;

    std::lock_guard guard(lock);
    // Creates an empty slot on first use. If decompression fails the slot stays empty, so the next
    // call tries again.
    auto& slot = cache[std::string(path)];
    if (!slot) {
        std::string bytes(it->size, '\0');
        std::size_t n = ZSTD_decompress(bytes.data(), bytes.size(), embedded_blob() + it->offset, it->packed_size);
        // A size mismatch counts as failure too, so a short block never reaches the cache.
        if (ZSTD_isError(n) || n != it->size) return std::nullopt;
        slot = std::make_shared<const std::string>(std::move(bytes));
    }
    return EmbeddedFile{std::string(content_type_for(path)), slot};
}

}  // namespace kelvane
