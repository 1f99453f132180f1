#pragma once
// Installing builders by cloning, registering local folders, removing both.
#include <filesystem>
#include <string>

#include "builders/manifest.hpp"
#include "base/result.hpp"

namespace kelvane::builders {

// Clones the address with `npx degit` into builders/<service host>/<owner>/<repo>
// and rewrites its manifest with the canonical id. Every failure after the
// clone started removes the destination again.
Result<BuilderManifest> install_builder(const std::filesystem::path& data_dir, const std::string& address);

// Rewrites the folder's manifest with its "file://" id and adds the folder,
// exactly as passed, to the registry.
Result<BuilderManifest> register_local_builder(const std::filesystem::path& data_dir, const std::string& folder);

// A "file://" id drops the folder from the registry and leaves the folder; any
// other id removes the installed builder's directory.
Result<void> uninstall_builder(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace kelvane::builders
