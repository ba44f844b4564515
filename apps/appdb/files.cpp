/*
 * Hands bounded reads on to conf and answers simple questions about paths, copying a path into a
 * std::string where a system call needs a terminating NUL.
 */
#include "apps/appdb/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conf/read.h"

namespace appdb {

bool read_regular_file(base::Str path, size_t max_bytes, std::string* out) {
    return conf::read_regular_file(path, max_bytes, out);
}

bool read_regular_file(base::Str path, size_t max_bytes, std::vector<uint8_t>* out) {
    return conf::read_regular_file(path, max_bytes, out);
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
    // Starts at 1 so that a leading '/' is not cut to an empty path. For "/a/b" the loop creates
    // "/a" and the call after it "/a/b"; a parent that already exists just makes mkdir fail.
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
