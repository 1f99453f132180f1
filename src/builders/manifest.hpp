#pragma once
// The builder manifest at the root of a builder directory.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kelvane::builders {

inline constexpr std::string_view kBuilderManifestFile = "driftmark.theme.json";

struct BuilderManifest {
    std::string id;
    std::string name;
    std::string description;
    std::string version;
    std::string ontology;
    std::string data_source = "file";
    std::string input_path;
    std::string build;
    std::string output_path;
    std::map<std::string, Json> other;  // members we do not name, by key in byte order
    std::filesystem::path path;         // the builder directory; never in the file
};

// Failure: the reason the text is not a builder manifest.
Result<BuilderManifest> parse_builder_manifest(std::string_view text);

// The members in their written order, without `path`.
Json manifest_json(const BuilderManifest& manifest);
// Two-space indent, no final line feed. Failure: the serialiser's reason.
Result<std::string> written_form(const BuilderManifest& manifest);

// The manifest of a directory, or nothing when it has none. Unreadable and
// invalid manifests are reported on standard error as "builders: …" lines.
std::optional<BuilderManifest> read_manifest_at(const std::filesystem::path& dir);

}  // namespace kelvane::builders
