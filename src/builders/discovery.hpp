#pragma once
// Every builder on disk: installed ones below the builders root, then the
// registered local folders. Nothing is cached; each call scans again.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "builders/manifest.hpp"
#include "base/json.hpp"

namespace kelvane::builders {

std::filesystem::path builders_root(const std::filesystem::path& data_dir);
std::filesystem::path registry_file(const std::filesystem::path& data_dir);

// Sorted by id (stable, byte order). Problems are reported on standard error
// as "builders: …" lines and never fail the scan.
std::vector<BuilderManifest> discover(const std::filesystem::path& data_dir);
// The first builder of `discover` with exactly this id.
std::optional<BuilderManifest> by_id(const std::filesystem::path& data_dir, std::string_view id);

// BuilderInfo records in discovery order.
Json list_builders(const std::filesystem::path& data_dir);

}  // namespace kelvane::builders
