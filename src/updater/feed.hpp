#pragma once
// The update feed (`latest.json` at the update endpoint): the newest release
// and, per platform, where its archive is and the archive's minisign signature.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "updater/download.hpp"

namespace kelvane {

struct UpdateRelease {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;  // the `.minisig` file's text
};

// The platform key of this build ("linux-x86_64").
std::string_view build_platform();

// The release a feed offers to `platform`, when it is newer than `current`.
// A feed without the platform offers nothing.
Result<std::optional<UpdateRelease>> read_feed(std::string_view text, std::string_view platform,
                                               std::string_view current);

// Fetches the feed and reads it.
Result<std::optional<UpdateRelease>> fetch_feed(const std::string& endpoint, std::string_view platform,
                                                std::string_view current, const TransferLimits& limits = {});

}  // namespace kelvane
