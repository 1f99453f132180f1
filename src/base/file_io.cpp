/*
 * Wraps POSIX open, read, write and close into whole-file operations that return the system's
 * reason text on failure. Reads loop in 64 KiB chunks until end of file, and writes loop until
 * every byte is accepted. Both retry calls that a signal interrupted. The UTF-8 check reuses
 * utf8_lossy: text is valid exactly when the replacement pass leaves it unchanged.
 */
#include "base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/percent.hpp"

namespace kelvane {

std::string reason_text(const std::error_code& error) { return error.message(); }

std::string errno_text(int error) { return std::generic_category().message(error); }

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

bool has_metadata(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_text(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, which may overwrite it.
            int error = errno;
            ::close(fd);
            return fail(errno_text(error));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return bytes;
    // Every invalid sequence becomes U+FFFD, so any difference means the bytes were not UTF-8.
    if (utf8_lossy(*bytes) != *bytes) return fail("stream did not contain valid UTF-8");
    return bytes;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A short write advances the view, and the loop writes the remainder.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, LastLink last_link) {
    // O_NOFOLLOW makes open fail when the last component is a symbolic link; links earlier in the
    // path are still followed.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (last_link == LastLink::Refuse ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return fail(errno_text(errno));
    if (int error = write_all(fd, bytes)) {
        ::close(fd);
        return fail(errno_text(error));
    }
    // close can report a delayed write error, so its result is checked too.
    if (::close(fd) != 0) return fail(errno_text(errno));
    return {};
}

}  // namespace kelvane
