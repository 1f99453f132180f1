/*
 * Chooses the updater's release endpoint and signing key from the compiled-in page settings table
 * and key constant. When overrides are allowed, non-empty environment variables replace either
 * one. It then fills an UpdaterConfig with them, plus the running executable, platform and
 * version.
 */
#include "lib/update_settings.hpp"

#include <cstdlib>
#include <filesystem>

#include "base/json.hpp"
#include "lib/page_settings_table.hpp"

namespace kelvane {

namespace {

std::string from_env(std::string_view name, std::string fallback) {
    const char* value = std::getenv(std::string(name).c_str());
    // An unset or empty variable keeps the fallback, so KELVANE_UPDATE_ENDPOINT= set to nothing
    // leaves the shipped endpoint.
    return value && *value ? std::string(value) : std::move(fallback);
}

}  // namespace

UpdateSource update_source(bool overrides_allowed) {
    // Parsed once, on the first call; at() throws if updateEndpoint or its value is absent.
    static const Json kTable = Json::parse(kPageSettingsTable);
    UpdateSource source{.endpoint = kTable.at("updateEndpoint").at("value").get<std::string>(),
                        .signing_key = std::string(kUpdateSigningKey)};
    if (!overrides_allowed) return source;
    source.endpoint = from_env(kUpdateEndpointEnv, std::move(source.endpoint));
    source.signing_key = from_env(kUpdateSigningKeyEnv, std::move(source.signing_key));
    return source;
}

UpdaterConfig updater_config(bool overrides_allowed) {
    auto source = update_source(overrides_allowed);
    UpdaterConfig config;
    config.endpoint = std::move(source.endpoint);
    config.signing_key = std::move(source.signing_key);
    std::error_code ec;
    // On failure ec is set and executable is left as an empty path, with no error reported.
    config.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    config.platform = std::string(build_platform());
    config.current_version = KELVANE_VERSION;
    return config;
}

}  // namespace kelvane
