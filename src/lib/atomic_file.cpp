/*
 * Replaces a file by writing the new bytes to a temporary path, forcing them to the device and
 * then renaming the temporary file over the target, so readers see either the old contents or the
 * new ones.
 */
#include "lib/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/file_io.hpp"

namespace kelvane {

namespace {
int full_flush(int fd) {
#ifdef __APPLE__
    // fsync on macOS leaves the data in the drive's cache.
    return ::fcntl(fd, F_FULLFSYNC);
#else
    return ::fsync(fd);
#endif
}
}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                                     std::string_view bytes) {
    auto failed = [&](std::string_view op) {
        return fail(std::string(op) + " " + temp.string() + ": " + errno_text(errno));
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failed("create");
    // write may store fewer bytes than asked, so the loop drops what was written and goes on;
    // EINTR retries the same call.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // The error text is built before close, so that close cannot change errno first.
            auto error = failed("write");
            ::close(fd);
            return error;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (full_flush(fd) != 0) {
        auto error = failed("sync");
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0) return failed("write");
    // The rename comes only after the flush, so the name never points at data that has not reached
    // the device.
    if (std::rename(temp.c_str(), target.c_str()) != 0)
        return fail("rename " + temp.string() + " -> " + target.string() + ": " + errno_text(errno));
    return {};
}

}  // namespace kelvane
