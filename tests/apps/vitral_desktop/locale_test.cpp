#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/rig/rig.h"

static std::string build() { return getenv("KELTA_BUILD_DIR"); }

// Linked exactly as kelta-desktop links it, the constructor runs before main
// and sets the time and character-type categories, nothing else.
TEST(Locale, ConstructorRunsInTheLinkedExecutable) {
    rig::Child_Result r = rig::run_child({build() + "/tests/apps/vitral_desktop/locale_probe"},
                                         {"LANG=C.UTF-8"}, {"LC_ALL", "LC_CTYPE", "LC_TIME", "LC_NUMERIC"});
    EXPECT_EQ(r.out, "C.UTF-8 C.UTF-8 C\n") << r.err;
}

TEST(Locale, ConstructorIsInTheDesktopExecutable) {
    rig::Child_Result r = rig::run_child({"nm", "-C", build() + "/apps/kelta-desktop"});
    EXPECT_NE(r.out.find("kl_locale_init"), std::string::npos);
}
