#pragma once
// The package build: a builder directory builds a site with its own tools.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace kelvane {

// Writes the payload to the builder's input file, runs `npm install` when
// node_modules is missing, then the manifest's build command, all in the
// builder directory; answers the build output folder's path.
Result<std::string> build_site(const std::filesystem::path& data_dir, const std::string& builder_id,
                               const std::string& payload);

}  // namespace kelvane
