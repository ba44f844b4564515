// Small helpers for the tests' fixtures on disk and in the environment:
// variables set for one test and put back after it, files written and read
// whole, folder listings, a shell command's output. Header-only, so that a
// test which does not link the rig can use them too. Failures are values
// (false, an empty string or list); nothing here throws.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rig {

// Sets or unsets environment variables; restores them when destroyed.
struct Env {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_names;
    void set(const char* name, const char* value) {
        const char* v = getenv(name);
        if (v) saved.push_back({name, v});
        else unset_names.push_back(name);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Env() {
        for (auto& n : unset_names) unsetenv(n.c_str());
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) setenv(it->first.c_str(), it->second.c_str(), 1);
    }
};

// mkdir -p (mode 0755 before the umask); failures are left for the next
// step to find.
inline void make_dirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); at++)
        if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
}

// Writes text to path, replacing what was there. False when the file
// cannot be opened or the bytes do not all reach it.
inline bool write_file(const std::string& path, std::string_view text) {
    FILE* f = fopen(path.c_str(), "we");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// The same, then the file's mode set to mode.
inline bool write_file(const std::string& path, std::string_view text, mode_t mode) {
    return write_file(path, text) && chmod(path.c_str(), mode) == 0;
}

// Everything left to read from f (a file or a pipe).
inline std::string read_all(FILE* f) {
    std::string s;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// The whole content of the file at path; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return std::string();
    std::string s = read_all(f);
    fclose(f);
    return s;
}

// Something is at path (a dangling symbolic link counts).
inline bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The names in a folder but "." and "..", sorted; empty when it cannot be
// opened.
inline std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The standard output of a shell command.
inline std::string run_output(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::string();
    std::string out = read_all(p);
    pclose(p);
    return out;
}

}  // namespace rig
