#pragma once
// A builder directory's package (manifest version 2) in its `dist` folder, and
// the records that carry builders to the page.
#include <filesystem>
#include <string_view>

#include "builders/manifest.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kelvane::builders {

inline constexpr std::string_view kPackageFolder = "dist";
inline constexpr std::string_view kPackageManifestFile = "driftmark.builder.json";

// BuilderPackage: {manifest (objects' members in byte order), files (BuildFile
// records in byte order of their keys)}. The first failure ends the reading.
Result<Json> read_builder_package(const BuilderManifest& builder);

// Whether a key of the package's `files` may be read from disk.
bool is_safe_package_path(std::string_view key);

// V2Info {manifestPath, version, modifiedAt}, or null without a readable package manifest.
Json v2_info(const std::filesystem::path& builder_dir);

// BuilderInfo: the manifest's members in written order, then path and v2.
Json builder_info(const BuilderManifest& builder);

}  // namespace kelvane::builders
