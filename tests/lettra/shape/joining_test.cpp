// Joining_Type against the generator's map of every code point.
#include <gtest/gtest.h>

#include "lettra/shape/joining.h"
#include "tests/lettra/ucd_dump.h"

using namespace shape;

TEST(Joining_Type, EveryCodePointAsTheGeneratorsMap) {
    std::vector<uint8_t> map = read_ucd_dump("joining_type.bin");
    ASSERT_EQ(map.size(), size_t(UCD_CODE_POINTS));
    std::string first;
    EXPECT_EQ(count_differences(map, joining_type, &first), 0) << first;
}

TEST(Joining_Type, TheListWinsOverTheCategoryRule) {
    EXPECT_EQ(joining_type(0x0600), Joining_Type::U);  // Cf, but listed U
    EXPECT_EQ(joining_type(0x0300), Joining_Type::T);  // Mn, unlisted
    EXPECT_EQ(joining_type(0x20DD), Joining_Type::T);  // Me
    EXPECT_EQ(joining_type(0x200B), Joining_Type::T);  // Cf
    EXPECT_EQ(joining_type(0x0041), Joining_Type::None);
    EXPECT_EQ(joining_type(0x0621), Joining_Type::U);  // HAMZA: listed U
    EXPECT_EQ(joining_type(0x0628), Joining_Type::D);
    EXPECT_EQ(joining_type(0x0627), Joining_Type::R);
    EXPECT_EQ(joining_type(0x200D), Joining_Type::C);
    // The lines 17.0 added to ArabicShaping.txt.
    EXPECT_EQ(joining_type(0x088F), Joining_Type::D);
    EXPECT_EQ(joining_type(0x10EC6), Joining_Type::D);
    EXPECT_EQ(joining_type(0x10EC7), Joining_Type::D);
    for (int32_t cp : OUTSIDE_CODE_SPACE) EXPECT_EQ(joining_type(cp), Joining_Type::None) << cp;
}
