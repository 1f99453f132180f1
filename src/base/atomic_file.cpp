#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_io.hpp"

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

// The rename lives in the folder's entries: until they reach the device a
// crash can bring back the old file, or none at all.
Result<void> flush_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail("sync " + folder.string() + ": " + errno_text(errno));
#ifdef __APPLE__
    int flushed = ::fsync(fd);
#else
    int flushed = full_flush(fd);
#endif
    int error = errno;
    ::close(fd);
    if (flushed != 0) return fail("sync " + folder.string() + ": " + errno_text(error));
    return {};
}
}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                                     std::string_view bytes, KeepAttributes keep) {
    struct stat old {};
    bool keep_old = false;
    if (keep == KeepAttributes::ModeAndOwner) {
        if (::lstat(target.c_str(), &old) == 0) keep_old = S_ISREG(old.st_mode);
        else if (errno != ENOENT) return fail("stat " + target.string() + ": " + errno_text(errno));
    }
    // A link planted at the temporary name must not lead the write elsewhere.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return fail("create " + temp.string() + ": " + errno_text(errno));
    // Nothing half written is left beside the target.
    auto failed = [&](std::string_view op, int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return fail(std::string(op) + " " + temp.string() + ": " + errno_text(error));
    };
    if (keep_old) {
        // The owner first: changing it may clear set-id bits the mode restores.
        struct stat made {};
        if (::fstat(fd, &made) != 0) return failed("stat", errno);
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return failed("chown", errno);
        if (::fchmod(fd, old.st_mode & 07777) != 0) return failed("chmod", errno);
    }
    if (int error = write_all(fd, bytes)) return failed("write", error);
    if (full_flush(fd) != 0) return failed("sync", errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return failed("write", errno);
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail("rename " + temp.string() + " -> " + target.string() + ": " + errno_text(error));
    }
    return flush_folder(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
}

}  // namespace kelvane
