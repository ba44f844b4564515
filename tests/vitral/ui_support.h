// Shared set-up of the toolkit's headless tests: a glyph-atlas context with
// the generated test fonts (or the built-in faces) and a Text_Env over it,
// no renderer and no GPU.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "vitral/fontstash.h"
#include "vitral/text.h"

namespace vitral::test {

// The bytes of a generated test font ("mono.ttf", "wide.ttf"); they live
// for the whole test program.
base::Bytes test_font(const char* name);

// A context with mono (handle 0) and wide (handle 1) as its fallback;
// the env reads the default face 0 at scale 1, with a wrap memo slot that
// new_frame() empties.
struct Mono_Text : ::testing::Test {
    fons::Context* fs = nullptr;
    Text_Env env;
    Wrap_Cache* cache = nullptr;
    int mono = -1, wide = -1;

    void SetUp() override;
    void TearDown() override;
    void new_frame();
};

}  // namespace vitral::test
