// A fixture HOME for the application-entry and icon tests: a fresh folder
// made with mkdtemp, HOME pointing at it, the package's state as a new
// process has it; environment and state are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "apps/appdb/appdb.h"
#include "apps/appdb/icons.h"
#include "apps/appdb/state.h"
#include "base/arena.h"
#include "tests/rig/fixture.h"

namespace appdb_test {

using rig::Env;
using rig::exists;
using rig::list_dir;
using rig::read_file;

// Writes text to path, making the folders on the way.
inline bool put(const std::string& path, const std::string& text) {
    rig::make_dirs(path.substr(0, path.rfind('/')));
    return rig::write_file(path, text);
}

// "WxH" of an image file by ImageMagick's identify.
inline std::string shell_word(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
inline std::string identify_size(const std::string& path) {
    return rig::run_output("/usr/bin/identify -format '%wx%h' " + shell_word(path) + " 2>/dev/null");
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
        appdb::state_reset();
    }
    void TearDown() override {
        system(("rm -rf '" + home + "'").c_str());
        appdb::state_reset();
        base::arena_reset(base::g_scratch);
    }
    std::string icons() const { return home + "/.local/share/icons"; }
    std::string svg_cache() const { return home + "/.cache/kelta/icons"; }
};

}  // namespace appdb_test
