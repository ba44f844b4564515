// The toolkit's input record helpers: the Linux button codes the platform
// bridge hands over, mapped to toolkit buttons.
#include <gtest/gtest.h>

#include "vitral/input.h"

TEST(Input, LinuxButtonCodesMapThroughTheFixedTable) {
    struct Case {
        uint32_t code;
        bool mapped;
        vitral::Mouse_Button want;
    };
    const Case cases[] = {
        {272, true, vitral::Mouse_Button::Left},   {273, true, vitral::Mouse_Button::Right},
        {274, true, vitral::Mouse_Button::Middle}, {275, false, {}},
        {271, false, {}},                          {0, false, {}},
        {0xFFFFFFFFu, false, {}},
    };
    for (const Case& c : cases) {
        vitral::Mouse_Button b{};
        EXPECT_EQ(vitral::map_button(c.code, &b), c.mapped) << c.code;
        if (c.mapped) {
            EXPECT_EQ(b, c.want) << c.code;
        }
    }
}
