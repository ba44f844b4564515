// A fixture HOME for the application-entry and icon tests: a fresh folder
// made with mkdtemp, HOME pointing at it, the icon lookup's state as a new
// process has it; environment and state are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "apps/appdb/appdb.h"
#include "apps/appdb/icons.h"
#include "base/arena.h"

namespace appdb_test {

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

inline void mkdirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); at++)
        if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
}

// Writes text to path, making the folders on the way.
inline bool put(const std::string& path, const std::string& text) {
    mkdirs(path.substr(0, path.rfind('/')));
    FILE* f = fopen(path.c_str(), "we");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

inline std::string slurp(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The standard output of a shell command.
inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// "WxH" of an image file by ImageMagick's identify.
inline std::string shell_word(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
inline std::string identify_size(const std::string& path) {
    return run("/usr/bin/identify -format '%wx%h' " + shell_word(path) + " 2>/dev/null");
}

inline const char* const SMALL_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
    "<rect width=\"16\" height=\"16\" fill=\"#08a\"/></svg>\n";

struct Home : ::testing::Test {
    Env env;
    std::string home;  // the fixture HOME
    void SetUp() override {
        char t[] = "/tmp/kelta-appdb-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        home = t;
        env.set("HOME", t);
        env.set("XDG_CACHE_HOME", nullptr);
        appdb::reset_icon_state();
        appdb::g_apps.clear();
        appdb::g_app_index.clear();
    }
    void TearDown() override {
        system(("rm -rf '" + home + "'").c_str());
        appdb::reset_icon_state();
        base::arena_reset(base::g_scratch);
    }
    std::string icons() const { return home + "/.local/share/icons"; }
    std::string svg_cache() const { return home + "/.cache/kelta/icons"; }
};

}  // namespace appdb_test
