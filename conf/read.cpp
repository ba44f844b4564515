#include "conf/read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace conf {

bool read_file(base::Str path, std::string* out) {
    out->clear();
    int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            out->clear();
            return false;
        }
        if (n == 0) break;
        out->append(buf, (size_t)n);
    }
    close(fd);
    return true;
}

}  // namespace conf
