#pragma once
// Fetching over HTTP(S) with libcurl: small documents into memory, updates
// into a temporary file that is removed again on any failure.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kelvane {

struct TransferLimits {
    // A transfer that receives nothing for this long fails.
    static constexpr std::chrono::seconds kStall{30};
    std::chrono::seconds connect{15};
    std::chrono::seconds stall = kStall;
};

// Only http and https URLs are fetched (redirects included).
bool fetchable_url(std::string_view url);

// The body of a GET; `what` names the document in failure texts ("the update
// feed"). Bodies over `max_bytes` fail.
Result<std::string> fetch_text(const std::string& url, std::string_view what, std::size_t max_bytes,
                               const TransferLimits& limits = {});

struct DownloadHooks {
    // Once, before the first piece: the announced length, when there is one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Each piece as it is written.
    std::function<void(std::string_view piece)> piece;
};

// Downloads into a new file in `folder` (named from `prefix`) and answers its
// path; on any failure the partial file is gone.
Result<std::filesystem::path> download_to_folder(const std::string& url, const std::filesystem::path& folder,
                                                 std::string_view prefix, const DownloadHooks& hooks,
                                                 const TransferLimits& limits = {});

}  // namespace kelvane
