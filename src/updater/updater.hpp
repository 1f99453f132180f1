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
    // A check answers while a download runs.
    Result<Json> check();
    // Installs the release the last check found (checking again when none is
    // kept). `event` gets the download's progress payloads. Refused while
    // another download runs.
    Result<void> download_and_install(const std::function<void(const Json& payload)>& event);

private:
    // The newest release for this platform, when it is newer than what runs
    // (or what this process installed).
    Result<std::optional<UpdateRelease>> find_release();

    UpdaterConfig config_;
    std::mutex downloading_;  // one download at a time; checks never wait for it
    std::mutex state_;        // found_ and installed_, held only to read or set them
    std::optional<UpdateRelease> found_;
    std::optional<std::string> installed_;  // the version installed by this process
};

}  // namespace kelvane
