// A fixture HOME for tests of the desktop's files: a fresh folder made with
// mkdtemp, HOME pointing at it, the XDG variables unset, and the desktop's
// module state reset; everything is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "apps/vitral_desktop/outputs.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "conf/read.h"
#include "tests/apps/vitral_desktop/desk_state.h"
#include "tests/rig/fixture.h"
#include "wl/wayland.h"

namespace desk_test {

using rig::Env;

inline void write_text(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

inline std::string read_text(const std::string& path) {
    std::string s;
    (void)conf::read_file(path, &s);  // a missing file reads as empty
    return s;
}

inline desktop::Item item(const char* name, int64_t col, int64_t row, bool is_dir = false, const char* label = nullptr) {
    desktop::Item it;
    it.name = name;
    it.label = label ? label : name;
    it.is_dir = is_dir;
    it.col = col;
    it.row = row;
    return it;
}

// The fixture: a HOME of its own, an empty desktop state, a 1080-pixel
// surface at Medium size, a primary instance without output name.
struct Desk : ::testing::Test {
    Env env;
    std::string home;  // the fixture HOME (its real path)
    void SetUp() override {
        char t[] = "/tmp/kelta-home-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        home = t;
        env.set("HOME", t);
        env.set("XDG_CONFIG_HOME", nullptr);
        env.set("XDG_CACHE_HOME", nullptr);
        reset_desktop_state();
        wl::width = 1920;
    }
    void TearDown() override {
        system(("rm -rf '" + home + "'").c_str());
        desktop::state_reset();
        base::arena_reset(base::g_scratch);
    }
    std::string config_dir() const { return home + "/.config/kelta"; }
    std::string layout_file() const { return config_dir() + "/desktop-layout.conf"; }
    void make_config_dir() const {
        mkdir((home + "/.config").c_str(), 0755);
        mkdir(config_dir().c_str(), 0755);
    }
    void instance(const char* my_output, std::vector<std::string> present) {
        desktop::g_my_output = my_output;
        desktop::g_present = std::move(present);
        desktop::g_primary = desktop::is_primary(desktop::g_my_output, desktop::g_present);
    }
};

}  // namespace desk_test
