#pragma once
// The host's file side of builds: each site's last build graph and built
// files under sites/<site id>/, and the output a package build left behind.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_surface.hpp"
#include "base/result.hpp"

namespace kelvane {

// One non-empty path segment, neither "." nor "..", without "/", "\" or NUL.
bool is_safe_site_id(std::string_view site_id);

// Writes the payload to sites/<site id>/graph.json; answers its path.
Result<std::string> dump_graph(const std::filesystem::path& data_dir, const std::string& site_id,
                               const std::string& payload);

// Replaces sites/<site id>/build with exactly these files; answers its path.
// The first failing file ends the call, leaving the files before it.
Result<std::string> write_site_build(const std::filesystem::path& data_dir, const std::string& site_id,
                                     const std::vector<BuildFile>& files);

// Every regular file below the builder's output folder, depth first in listing order.
Result<std::vector<BuildFile>> read_build_output(const std::filesystem::path& data_dir, const std::string& builder_id);

// Appends one build file per regular file under `folder`, named relative to
// `root`. Links are neither followed nor returned.
Result<void> collect_build_files(const std::filesystem::path& folder, const std::filesystem::path& root,
                                 std::vector<BuildFile>& list);

}  // namespace kelvane
