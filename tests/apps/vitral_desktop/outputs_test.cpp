/*
 * Runs a table of raw output lists through parse_outputs, then passes each parsed list with the
 * own output name to is_primary.
 */
#include <gtest/gtest.h>

#include "apps/vitral_desktop/outputs.h"


using namespace desktop;

TEST(Outputs, ListAndPrimaryRule) {
    struct Case {
        const char* name;
        const char* outputs;     // KELTA_DESKTOP_OUTPUTS, null when unset
        const char* my;          // KELTA_DESKTOP_OUTPUT ("" when unset or empty)
        // Blanks and tabs around a piece are dropped and empty pieces vanish, so ",,," gives an
        // empty list.
        std::vector<std::string> present;
        // True when the list is empty or its first entry equals the own name exactly; "
        // HEADLESS-1" fails because only list pieces are trimmed.
        bool primary;
    };
    const Case cases[] = {
        {"unset list", nullptr, "HEADLESS-1", {}, true},
        {"unset list, no own name", nullptr, "", {}, true},
        {"empty list", "", "HEADLESS-2", {}, true},
        {"only commas", ",,,", "HEADLESS-2", {}, true},
        {"blanks, empty piece, trailing comma", "  HEADLESS-1 ,, HEADLESS-2\t,", "HEADLESS-1",
         {"HEADLESS-1", "HEADLESS-2"}, true},
        {"second in list", "HEADLESS-1,HEADLESS-2", "HEADLESS-2", {"HEADLESS-1", "HEADLESS-2"}, false},
        {"own name with a leading blank", " HEADLESS-1 ,HEADLESS-2", " HEADLESS-1",
         {"HEADLESS-1", "HEADLESS-2"}, false},
        {"no own name with a list", "HEADLESS-1", "", {"HEADLESS-1"}, false},
        {"own name not listed", "A,B", "C", {"A", "B"}, false},
        {"inner blank kept", "DP 1,DP-2", "DP 1", {"DP 1", "DP-2"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> present = parse_outputs(c.outputs);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(present, c.present) << c.name;
        EXPECT_EQ(is_primary(c.my, present), c.primary) << c.name;
    }
}
