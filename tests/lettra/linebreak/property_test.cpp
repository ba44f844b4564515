// Line_Break and the two fixed sets against the generator's maps of every
// code point.
#include <gtest/gtest.h>

#include "lettra/linebreak/property.h"
#include "tests/lettra/ucd_dump.h"

using namespace linebreak;

TEST(Line_Break, EveryCodePointAsTheGeneratorsMap) {
    struct Map {
        const char* file;
        unsigned (*lookup)(int32_t);
    };
    const Map maps[] = {
        {"line_break.bin", [](int32_t cp) { return unsigned(line_break_class(cp)); }},
        {"sa_marks.bin", [](int32_t cp) { return unsigned(is_sa_mark(cp)); }},
        {"reserved_pictographic.bin",
         [](int32_t cp) { return unsigned(is_reserved_pictographic(cp)); }},
    };
    for (const Map& m : maps) {
        std::vector<uint8_t> map = read_ucd_dump(m.file);
        ASSERT_EQ(map.size(), size_t(UCD_CODE_POINTS)) << m.file;
        std::string first;
        EXPECT_EQ(count_differences(map, m.lookup, &first), 0) << m.file << ": " << first;
    }
}

TEST(Line_Break, ClassesAsStored) {
    EXPECT_EQ(line_break_class('a'), Break_Class::AL);
    EXPECT_EQ(line_break_class(' '), Break_Class::SP);
    EXPECT_EQ(line_break_class(0x0E01), Break_Class::SA);  // Thai: resolved by the breaker
    EXPECT_EQ(line_break_class(0x3041), Break_Class::CJ);
    EXPECT_EQ(line_break_class(0x1F02C), Break_Class::ID);  // reserved, listed as ID
    EXPECT_EQ(line_break_class(0x16FE4), Break_Class::GL);
    EXPECT_EQ(line_break_class(0xE01F0), Break_Class::XX);  // unlisted
    for (int32_t cp : OUTSIDE_CODE_SPACE) EXPECT_EQ(line_break_class(cp), Break_Class::XX) << cp;
}

// The unassigned Extended_Pictographic code points of 17.0: 36 ranges,
// 1,453 code points, U+1F02C..U+1F02F among them.
TEST(Line_Break, ReservedPictographicIsTheWholeSet) {
    int count = 0;
    for (int32_t cp = 0; cp < UCD_CODE_POINTS; cp++) count += is_reserved_pictographic(cp);
    EXPECT_EQ(count, 1453);
    EXPECT_TRUE(is_reserved_pictographic(0x1F02C));
    EXPECT_TRUE(is_reserved_pictographic(0x1F80C));
    EXPECT_TRUE(is_reserved_pictographic(0x1FFFD));
    EXPECT_FALSE(is_reserved_pictographic(0x1F600));
    EXPECT_FALSE(is_reserved_pictographic(0x1FFFE));
    EXPECT_TRUE(is_sa_mark(0x0E31));   // THAI CHARACTER MAI HAN-AKAT, Mn
    EXPECT_FALSE(is_sa_mark(0x0E01));  // a Thai letter
    EXPECT_FALSE(is_sa_mark(0x0300));  // Mn but CM, not SA
}
