#pragma once
// The page's files and the shipped assets, compressed into the executable.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvane {

struct EmbeddedEntry {
    const char* path;  // "index.html", "assets/app.js", "ontologies/index.json"
    std::size_t offset;
    std::size_t packed_size;
    std::size_t size;
};

// Provided by the generated index.
std::span<const EmbeddedEntry> embedded_entries();
const unsigned char* embedded_blob();

struct EmbeddedFile {
    std::string content_type;
    std::shared_ptr<const std::string> bytes;
};

// Looks a file up by its path without the leading "/"; decompressed once, then cached.
std::optional<EmbeddedFile> embedded_file(std::string_view path);
// Whether such a file exists, without decompressing it.
bool embedded_file_exists(std::string_view path);

}  // namespace kelvane
