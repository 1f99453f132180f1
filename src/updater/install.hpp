#pragma once
// Replacing the running executable with a verified update archive (the
// executable compressed with zstd).
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace kelvane {

enum class InstallRefusal { PackageManager, NotWritable };

// Why the executable cannot update itself, if it cannot: under /usr/ it
// belongs to the system's package manager (even for root), elsewhere it and
// its folder must be writable.
std::optional<InstallRefusal> install_refusal(const std::filesystem::path& executable, bool executable_writable,
                                              bool folder_writable);
// The same for the executable as it is on disk now.
std::optional<InstallRefusal> install_refusal(const std::filesystem::path& executable);
std::string refusal_text(InstallRefusal refusal, const std::filesystem::path& executable);

// Decompresses `archive` beside `executable`, flushes it, makes it executable
// and renames it over `executable`; the old file is kept as "<exe>.old" until
// the rename is done. On failure the executable is untouched and no file of
// ours is left behind.
Result<void> install_archive(const std::filesystem::path& archive, const std::filesystem::path& executable);

}  // namespace kelvane
