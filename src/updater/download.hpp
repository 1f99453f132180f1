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
    // A whole download, redirects included, ends after this long, however
    // steadily bytes arrive: a 30 MB archive still comes in at 140 kbit/s.
    static constexpr std::chrono::seconds kDeadline{30 * 60};
    // The largest update archive: room for the executable to grow many times
    // over (its archive is about 1.2 MB, 30 MB would still be modest), and far
    // below what would fill the disk beside the executable.
    static constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{256} << 20;
    std::chrono::seconds connect{15};
    std::chrono::seconds stall = kStall;
    std::chrono::seconds deadline = kDeadline;
    std::uint64_t max_download = kMaxDownloadBytes;
};

// Update addresses (the endpoint, the archives and every redirect on the
// way) are https; plain http only for this computer's own 127.0.0.1, [::1]
// and localhost. Addresses with user names are refused.
bool update_url_allowed(std::string_view url);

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
// path; on any failure the partial file is gone. More bytes than announced
// (Content-Length), or than `limits.max_download`, fail.
Result<std::filesystem::path> download_to_folder(const std::string& url, const std::filesystem::path& folder,
                                                 std::string_view prefix, const DownloadHooks& hooks,
                                                 const TransferLimits& limits = {});

}  // namespace kelvane
