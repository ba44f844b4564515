#include "conf/atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace conf {

// The folder part of a path ("." when it has none), for the directory sync.
static std::string folder_of(base::Str path) {
    size_t slash = path.rfind('/');
    if (slash == base::Str::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

static mode_t current_umask() {
    // umask can only be read by setting it; the process has one thread.
    mode_t m = umask(0);
    umask(m);
    return m;
}

[[nodiscard]] static bool write_all(int fd, base::Str data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

Write_Result write_atomic(base::Str path, base::Str data, uint32_t mode) {
    // Unique per writer, in the same folder so the rename stays on one file
    // system; mkostemp opens it exclusively, so no two writers share it.
    std::string tmp(path);
    tmp += ".tmp-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return {Write_Step::Open, errno};

    Write_Result r;
    auto fail = [&](Write_Step step) {
        if (r.ok()) r = {step, errno};
    };
    // mkostemp makes the file 0600; give it the mode an ordinary create would.
    if (fchmod(fd, (mode_t)(mode & 0777) & ~current_umask()) != 0) fail(Write_Step::Open);
    if (r.ok() && !write_all(fd, data)) fail(Write_Step::Write);
    if (r.ok()) {
        int s;
        do s = fsync(fd);
        while (s != 0 && errno == EINTR);
        if (s != 0) fail(Write_Step::Sync);
    }
    struct stat st;
    if (r.ok() && fstat(fd, &st) == 0) r.mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    // close is checked even after a failure: a delayed write error shows here.
    if (close(fd) != 0 && errno != EINTR) fail(Write_Step::Close);
    if (r.ok() && rename(tmp.c_str(), std::string(path).c_str()) != 0) fail(Write_Step::Rename);
    if (!r.ok()) {
        unlink(tmp.c_str());  // our own name: nobody else ever uses it
        r.mtime_ns = 0;
        return r;
    }
    // Make the rename itself durable; the new text is already in place, so a
    // failure here changes nothing a reader can see.
    int dfd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return r;
}

}  // namespace conf
