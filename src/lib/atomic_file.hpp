#pragma once
// Replacing a file so that a crash or a full disk never leaves it half written.
#include <filesystem>
#include <string_view>

#include "lib/result.hpp"

namespace kelvane {

// Writes `bytes` to `temp` (beside `target`), flushes data and metadata to the
// device, then renames it over `target`. Failures: "create <temp>: …",
// "write <temp>: …", "sync <temp>: …", "rename <temp> -> <target>: …"; the
// target is unchanged by any of them.
Result<void> replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                                     std::string_view bytes);

}  // namespace kelvane
