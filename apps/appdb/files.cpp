#include "apps/appdb/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace appdb {

// Reads into any byte container; O_NONBLOCK keeps the open itself from
// waiting on a FIFO before fstat can turn it away.
template <typename Buffer>
static bool read_bounded(base::Str path, size_t max_bytes, Buffer* out) {
    out->clear();
    int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        (uint64_t)st.st_size > max_bytes) {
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

bool regular_file_exists(base::Str path) {
    struct stat st;
    return stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(base::Str path) {
    struct stat st;
    return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_dirs(base::Str path) {
    std::string p(path);
    base::Span<char> c(p.data(), p.size());
    for (size_t at = 1; at < c.size(); at++) {
        if (c[at] != '/') continue;
        c[at] = '\0';
        mkdir(p.c_str(), 0777);
        c[at] = '/';
    }
    if (!p.empty()) mkdir(p.c_str(), 0777);
}

bool is_plain_name(base::Str name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name)
        if (ch == '/' || ch == '\0') return false;
    return true;
}

}  // namespace appdb
