#pragma once
// Replacing a file so that a crash or a full disk never leaves it half written.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace kelvane {

// Writes `bytes` to `temp` (beside `target`, never through a link there),
// flushes data and metadata to the device, renames it over `target` and
// flushes the folder, so that the rename itself survives a crash. Failures:
// "create <temp>: …", "write <temp>: …", "sync <temp>: …",
// "rename <temp> -> <target>: …", leaving the target unchanged and removing
// the temporary file; "sync <folder>: …" when the folder cannot be flushed
// after the rename.
Result<void> replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                                     std::string_view bytes);

}  // namespace kelvane
