#pragma once
// Whole-file reads and writes whose failures carry the system's reason text.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace kelvane {

// The system's message for an error ("No such file or directory").
std::string reason_text(const std::error_code& error);
std::string errno_text(int error);

// A path as text for answers and messages; invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Whether the path's metadata can be obtained (links followed).
bool has_metadata(const std::filesystem::path& path);

// Failures are the reason text alone; callers add the operation and path.
Result<std::string> read_file(const std::filesystem::path& path);
// As read_file, and bytes that are not UTF-8 fail.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Writes every byte to `fd`, retrying interrupted writes: 0, or the errno of
// the write that failed.
int write_all(int fd, std::string_view bytes);

enum class LastLink { Follow, Refuse };
// Creates or truncates the file (read and write for everyone, less the umask).
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes,
                        LastLink last_link = LastLink::Follow);

}  // namespace kelvane
