#pragma once
// The updater service: asks the update endpoint for a newer release, then
// downloads it, checks its minisign signature against the update signing key
// and installs it over the executable.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "updater/download.hpp"
#include "updater/feed.hpp"

namespace kelvane {

inline constexpr std::string_view kUpdaterDownloadEvent = "updater://download";

struct UpdaterConfig {
    std::string endpoint;
    std::string signing_key;  // Base64 of the whole minisign `.pub` file
    std::filesystem::path executable;
    std::string platform;
    std::string current_version;
    TransferLimits limits;
    // Progress events are gathered for this long at most.
    std::chrono::milliseconds progress_interval{50};
};

// The trusted comment a release's signature carries: "kelvane 0.2.0 linux-x86_64".
std::string release_comment(std::string_view version, std::string_view platform);

class Updater {
public:
    explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

    // Null when nothing newer is offered, else {version, currentVersion,
    // notes, date, installable}. The release found is kept for the install.
    Result<Json> check();
    // Installs the release the last check found (checking again when none is
    // kept). `event` gets the download's progress payloads.
    Result<void> download_and_install(const std::function<void(const Json& payload)>& event);

private:
    Result<std::optional<UpdateRelease>> find_release();

    UpdaterConfig config_;
    std::mutex busy_;  // one check or install at a time
    std::optional<UpdateRelease> found_;
    std::optional<std::string> installed_;  // the version installed by this process
};

}  // namespace kelvane
