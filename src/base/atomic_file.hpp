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
// With `keep` ModeAndOwner the new file takes the permission bits, owner and
// group of the regular file it replaces (a missing target keeps the usual
// ones); "stat <target>: …", "chown <temp>: …" and "chmod <temp>: …" fail as
// above, leaving the target unchanged.
enum class KeepAttributes { None, ModeAndOwner };
Result<void> replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                                     std::string_view bytes, KeepAttributes keep = KeepAttributes::None);

}  // namespace kelvane
