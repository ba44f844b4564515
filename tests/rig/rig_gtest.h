// rig::Sway_Test: a GoogleTest fixture whose every test runs against its own
// freshly started headless sway, torn down after the test whatever happened.
//
//   class Desktop : public rig::Sway_Test {};
//   TEST_F(Desktop, Starts) { ... rig::sway_env(sway) ... }
//
// rig::Sway_Pointer_Test adds the virtual pointer. rig::Private_Home gives a
// whole test program a HOME of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/rig/rig.h"

namespace rig {

class Sway_Test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(sway_start(sway, &err)) << err;
    }
    void TearDown() override { sway_stop(sway); }

    Sway sway;
};

// A Sway_Test whose seat has a pointer: kelta-vpointer runs in vp from the
// start of each test, so sway's cursor commands reach the surfaces.
class Sway_Pointer_Test : public Sway_Test {
protected:
    void SetUp() override {
        Sway_Test::SetUp();
        if (HasFatalFailure()) return;
        std::string err;
        ASSERT_TRUE(vpointer_start(sway, vp.child, &err)) << err;
    }

    Child_Scope vp;
};

// A global test environment: for the whole program HOME is a fresh
// temporary folder and XDG_CONFIG_HOME / XDG_CACHE_HOME are unset, so every
// desktop a test starts creates its Desktop folder, layout file and caches
// there, never in the user's own HOME. Register it once per program:
//   static auto* const g_home = ::testing::AddGlobalTestEnvironment(new rig::Private_Home);
struct Private_Home : ::testing::Environment {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/kelta-home-XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
        setenv("HOME", dir.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
    }
    void TearDown() override {
        if (!dir.empty()) (void)!std::system(("rm -rf '" + dir + "'").c_str());
    }
};

}  // namespace rig
