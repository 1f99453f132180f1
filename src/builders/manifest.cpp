/*
 * Maps a manifest's JSON object onto BuilderManifest through kMembers, a table of key, field
 * pointer and required flag. Parsing fills the known string fields and keeps every other member in
 * other. manifest_json writes the table's members, then the others; written_form serializes that
 * with an indent of 2. read_manifest_at loads one folder's manifest, logs failures and sets path
 * from the folder.
 */
#include "builders/manifest.hpp"

#include <array>
#include <iostream>

#include "base/file_io.hpp"
#include "base/json_parse.hpp"

namespace kelvane::builders {

namespace {
struct Member {
    std::string_view key;
    // A pointer to member lets a single loop read and write every string field.
    std::string BuilderManifest::*field;
    bool required;
};
// In written order.
constexpr std::array<Member, 9> kMembers{{
    {"id", &BuilderManifest::id, true},
    {"name", &BuilderManifest::name, true},
    {"description", &BuilderManifest::description, false},
    {"version", &BuilderManifest::version, false},
    {"ontology", &BuilderManifest::ontology, true},
    {"dataSource", &BuilderManifest::data_source, false},
    {"inputPath", &BuilderManifest::input_path, true},
    {"build", &BuilderManifest::build, true},
    {"outputPath", &BuilderManifest::output_path, true},
}};

const Member* known(std::string_view key) {
    for (auto& m : kMembers)
        if (m.key == key) return &m;
    return nullptr;
}
}  // namespace

Result<BuilderManifest> parse_builder_manifest(std::string_view text) {
    auto json = parse_json_unique_members(text);
    if (!json) return fail(json.error());
    if (!json->is_object()) return fail("expected a JSON object");
    BuilderManifest manifest;
    for (auto& [key, value] : json->items()) {
        const Member* m = known(key);
        if (!m) {
            // Unknown members keep their value whatever its JSON type.
            manifest.other[key] = value;
            continue;
        }
        // A known key with a non-string value, null included, fails, with the key quoted as JSON:
        // member "name" must be a string.
        if (!value.is_string()) return fail("member " + Json(key).dump() + " must be a string");
        manifest.*(m->field) = value.get<std::string>();
    }
    for (auto& m : kMembers)
        if (m.required && !json->contains(m.key)) return fail("missing member " + Json(m.key).dump());
    return manifest;
}

Json manifest_json(const BuilderManifest& manifest) {
    Json json = Json::object();
    // Optional members are written too, with whatever their field holds.
    for (auto& m : kMembers) json[std::string(m.key)] = manifest.*(m.field);
    // No key in other can overwrite a table member, because parsing sends every known key to its
    // field.
    for (auto& [key, value] : manifest.other) json[key] = value;
    return json;
}

Result<std::string> written_form(const BuilderManifest& manifest) {
    try {
        return manifest_json(manifest).dump(2);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

std::optional<BuilderManifest> read_manifest_at(const std::filesystem::path& dir) {
    auto file = dir / kBuilderManifestFile;
    // No manifest returns nullopt without logging; only read and parse failures are reported.
    if (!has_metadata(file)) return std::nullopt;
    auto text = read_utf8_file(file);
    if (!text) {
        std::cerr << "builders: cannot read " << file.string() << ": " << text.error() << '\n';
        return std::nullopt;
    }
    auto manifest = parse_builder_manifest(*text);
    if (!manifest) {
        std::cerr << "builders: invalid manifest " << file.string() << ": " << manifest.error() << '\n';
        return std::nullopt;
    }
    // path comes from the folder scanned, while id stays as stored in the file.
    manifest->path = dir;
    return std::move(*manifest);
}

}  // namespace kelvane::builders
