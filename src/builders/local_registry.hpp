#pragma once
// local_builders.json: the folders registered as local builders, in order of
// registration, each once.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kelvane::builders::local_registry {

inline constexpr std::string_view kFileName = "local_builders.json";

// No file reads as the empty list. Failures: "read <file>: …", "parse <file>: …".
Result<std::vector<std::string>> read(const std::filesystem::path& file);
// Appends a path not yet listed; a listed one leaves the file untouched.
Result<void> add(const std::filesystem::path& file, const std::string& folder);
// Replaces the file through "<file>.tmp" beside it. Failures: "mkdir <parent>: …",
// "serialize: …", then those of replace_file_atomically.
Result<void> write_atomic(const std::filesystem::path& file, const std::vector<std::string>& paths);

}  // namespace kelvane::builders::local_registry
