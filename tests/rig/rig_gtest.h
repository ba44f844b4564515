// rig::Sway_Test: a GoogleTest fixture whose every test runs against its own
// freshly started headless sway, torn down after the test whatever happened.
//
//   class Desktop : public rig::Sway_Test {};
//   TEST_F(Desktop, Starts) { ... rig::sway_env(sway) ... }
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

}  // namespace rig
