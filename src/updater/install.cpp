/*
 * Decides whether the executable may replace itself, and when it may, unpacks a zstd archive into
 * a hidden temporary file beside it and renames that file over the executable. install_archive
 * streams the archive through decompress into the temporary file, marks it executable and flushes
 * it to disk. It keeps a hard link to the old executable, named with .old, while the rename
 * happens, then flushes the folder and removes the link. Any failure before the rename removes the
 * temporary file, so the executable is left as it was.
 */
#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/file_io.hpp"

namespace kelvane {

namespace {

// Owns one descriptor and closes it when destroyed, with -1 meaning none; copying is deleted so
// the same descriptor is never closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return fd_; }
    // Returns close's status so callers can catch write errors that only show up at close;
    // resetting to -1 stops the destructor from closing it again.
    int close() {
        int status = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return status;
    }

private:
    int fd_;
};

// Streams the archive's frames into `out`.
Result<void> decompress(int in, int out) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (!context) return fail("out of memory");
    std::vector<char> input(ZSTD_DStreamInSize()), output(ZSTD_DStreamOutSize());
    // ZSTD_decompressStream returns 0 only when a frame has been fully decoded and flushed, so a
    // nonzero value after the last read means the archive ended mid-frame; several frames in a row
    // are accepted.
    std::size_t pending = 0;  // what the decoder still wants for the current frame
    bool any_input = false;
    for (;;) {
        ssize_t n = ::read(in, input.data(), input.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        if (n == 0) break;
        any_input = true;
        ZSTD_inBuffer source{input.data(), static_cast<std::size_t>(n), 0};
        // One read may need several calls, because each call decodes until the output buffer is
        // full or the input is used up, and only sink.pos bytes are written.
        while (source.pos < source.size) {
            ZSTD_outBuffer sink{output.data(), output.size(), 0};
            pending = ZSTD_decompressStream(context.get(), &sink, &source);
            if (ZSTD_isError(pending)) return fail(std::string("not a zstd archive: ") + ZSTD_getErrorName(pending));
            if (int error = write_all(out, std::string_view(output.data(), sink.pos))) return fail(errno_text(error));
        }
    }
    // Without this check an empty file would pass, because pending starts at 0.
    if (!any_input) return fail("the archive is empty");
    if (pending != 0) return fail("the archive is truncated");
    return {};
}

}  // namespace

std::optional<InstallRefusal> install_refusal(const std::filesystem::path& executable, bool executable_writable,
                                              bool folder_writable) {
    auto normal = executable.lexically_normal();
    auto first = normal.begin();
    // For /usr/bin/kelvane the components are "/", "usr", and so on. The check looks at the second
    // one, so any absolute path under /usr is refused this way before writability is considered.
    if (normal.is_absolute() && first != normal.end() && ++first != normal.end() && *first == "usr")
        return InstallRefusal::PackageManager;
    if (!executable_writable || !folder_writable) return InstallRefusal::NotWritable;
    return std::nullopt;
}

std::optional<InstallRefusal> install_refusal(const std::filesystem::path& executable) {
    // access checks against the real user id. The folder needs write and search permission so that
    // entries can be created, linked and renamed in it.
    bool exe_writable = ::access(executable.c_str(), W_OK) == 0;
    bool folder_writable = ::access(executable.parent_path().c_str(), W_OK | X_OK) == 0;
    return install_refusal(executable, exe_writable, folder_writable);
}

std::string refusal_text(InstallRefusal refusal, const std::filesystem::path& executable) {
    if (refusal == InstallRefusal::PackageManager)
        return "Kelvane was installed by the system's package manager; update it there.";
    return "Kelvane can't update itself: " + path_text(executable) + " or its folder is not writable.";
}

Result<void> install_archive(const std::filesystem::path& archive, const std::filesystem::path& executable) {
    auto folder = executable.parent_path();
    auto failed = [&](std::string what) {
        return fail("Couldn't install the update: " + std::move(what) + "; nothing was changed.");
    };
    Fd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return failed("read " + path_text(archive) + ": " + errno_text(errno));

    // mkostemp fills in the XXXXXX in place, so pattern holds the real name afterwards; creating
    // the file in the executable's own folder keeps the later rename on one filesystem.
    std::string pattern = (folder / ("." + executable.filename().string() + ".new-XXXXXX")).string();
    Fd out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.get() < 0) return failed("create a file in " + path_text(folder) + ": " + errno_text(errno));
    std::filesystem::path fresh = pattern;
    auto discard = [&](std::string what) {
        out.close();
        ::unlink(fresh.c_str());
        return failed(std::move(what));
    };
    if (auto done = decompress(in.get(), out.get()); !done) return discard("unpack the update: " + done.error());
    if (::fchmod(out.get(), 0755) != 0) return discard("chmod " + path_text(fresh) + ": " + errno_text(errno));
    if (::fsync(out.get()) != 0) return discard("sync " + path_text(fresh) + ": " + errno_text(errno));
    // Permissions, flushing and close all happen before the rename, so the executable's name never
    // points at an incomplete or non-executable file; close's status is checked because write
    // errors can surface there.
    if (out.close() != 0) return discard("write " + path_text(fresh) + ": " + errno_text(errno));

    // The old executable stays reachable under a second name until the new
    // one is in place.
    auto old = executable;
    old += ".old";
    // A leftover .old from an earlier run would make link fail, so it is removed first, and its
    // absence is not an error.
    if (::unlink(old.c_str()) != 0 && errno != ENOENT)
        return discard("remove " + path_text(old) + ": " + errno_text(errno));
    if (::link(executable.c_str(), old.c_str()) != 0)
        return discard("keep " + path_text(executable) + " as " + path_text(old) + ": " + errno_text(errno));
    // rename swaps the name in one step. If it fails, the hard link is dropped and the executable
    // keeps its old contents.
    if (::rename(fresh.c_str(), executable.c_str()) != 0) {
        int error = errno;
        ::unlink(old.c_str());
        return discard("rename " + path_text(fresh) + " -> " + path_text(executable) + ": " + errno_text(error));
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushing the folder records the rename on disk; a failure here is ignored because the
    // executable has already been replaced.
    if (dir.get() >= 0) ::fsync(dir.get());
    ::unlink(old.c_str());
    return {};
}

}  // namespace kelvane
