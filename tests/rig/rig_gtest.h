// rig::Sway_Test: a GoogleTest fixture whose every test runs against its own
// freshly started headless sway, torn down after the test whatever happened.
//
//   class Desktop : public rig::Sway_Test {};
//   TEST_F(Desktop, Starts) { ... rig::sway_env(sway) ... }
//
// rig::Sway_Pointer_Test adds the virtual pointer.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace rig
