#include "lib/update_settings.hpp"

#include <cstdlib>
#include <filesystem>

#include "lib/host.hpp"

namespace kelvane {

std::string update_signing_key() {
    const char* value = std::getenv(std::string(kUpdateSigningKeyEnv).c_str());
    return value && *value ? std::string(value) : std::string(kUpdateSigningKey);
}

std::string update_endpoint() { return Host::page_settings().at("updateEndpoint").get<std::string>(); }

UpdaterConfig updater_config() {
    UpdaterConfig config;
    config.endpoint = update_endpoint();
    config.signing_key = update_signing_key();
    std::error_code ec;
    config.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    config.platform = std::string(build_platform());
    config.current_version = KELVANE_VERSION;
    return config;
}

}  // namespace kelvane
