#include "conf/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conf/limits.h"

namespace conf {

// Reads into any byte container. O_NONBLOCK: opening a FIFO must not wait
// for a writer before fstat can turn it away.
template <typename Buffer>
[[nodiscard]] static bool read_bounded(base::Str path, size_t max_bytes, Buffer* out) {
    out->clear();
    int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || (uint64_t)st.st_size > max_bytes) {
        close(fd);
        return false;
    }
    out->reserve((size_t)st.st_size);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            close(fd);
            return true;
        }
        // The file may grow while it is read: the cap holds for what is read.
        if (out->size() + (size_t)n > max_bytes) break;
        out->insert(out->end(), buf, buf + n);
    }
    close(fd);
    out->clear();
    return false;
}

bool read_regular_file(base::Str path, size_t max_bytes, std::string* out) {
    return read_bounded(path, max_bytes, out);
}

bool read_regular_file(base::Str path, size_t max_bytes, std::vector<uint8_t>* out) {
    return read_bounded(path, max_bytes, out);
}

bool read_file(base::Str path, std::string* out) { return read_bounded(path, CONF_FILE_MAX, out); }

bool make_private_dirs(base::Str path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st;
    if (stat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_private_dirs(base::Str(p).substr(0, slash))) return false;
    if (mkdir(p.c_str(), 0700) == 0) return true;
    // Another instance may have made it meanwhile.
    if (errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return false;
}

}  // namespace conf
