/*
 * Checks which hmtx tables are accepted for the counts that hhea and maxp declare, and which
 * advance a glyph index then gets. The declared metric count and the one used to build the bytes
 * are separate, so a refusal can be tied to the counts or to the length.
 */
#include "lettra/parse/hmtx.h"

#include <gtest/gtest.h>

#include "tests/lettra/bench/bytes.h"

namespace parse {
namespace {

// metrics long metrics with advances 100, 110, ...; then bearings up to glyphs.
std::vector<uint8_t> hmtx_bytes(int metrics, int glyphs) {
    // Three metrics and five glyphs give 3 * 4 + 2 * 2 = 16 bytes. With more metrics than glyphs
    // the second loop adds nothing.
    bench::Be b;
    for (int i = 0; i < metrics; i++) b.u16(100 + 10 * i).i16(-i);
    for (int i = metrics; i < glyphs; i++) b.i16(7);
    return b.b;
}

TEST(Hmtx, AcceptanceNeedsOneToNumGlyphsMetricsAndTheirBytes) {
    struct Row {
        const char* what;
        int metrics, glyphs;  // in hhea and maxp
        int table_metrics;    // what the table really holds
        size_t short_by;      // bytes cut from its end
        Error err;
    } rows[] = {
        {"metrics below glyphs", 3, 5, 3, 0, Error::None},
        {"metrics equal glyphs, no bearing array", 5, 5, 5, 0, Error::None},
        {"no long metric", 0, 5, 0, 0, Error::Malformed},
        {"no glyphs", 0, 0, 0, 0, Error::Malformed},
        {"more metrics than glyphs", 6, 5, 6, 0, Error::Malformed},
        {"last bearing cut by a byte", 3, 6, 3, 1, Error::Malformed},
        {"last metric cut by a byte", 5, 5, 5, 1, Error::Malformed},
    };
    for (const Row& row : rows) {
        auto bytes = hmtx_bytes(row.table_metrics, row.glyphs);
        // For 3 metrics and 6 glyphs this leaves 17 of the 18 bytes needed.
        bytes.resize(bytes.size() - row.short_by);
        auto h = parse_hmtx(bench::span_of(bytes), uint16_t(row.metrics), uint16_t(row.glyphs));
        EXPECT_EQ(h.err, row.err) << row.what;
        if (!h.ok()) {
            EXPECT_TRUE(h.value.data.empty()) << row.what;
        }
    }
}

TEST(Hmtx, AdvancesPastTheLongMetricsRepeatTheLastAndEndAtTheGlyphCount) {
    auto bytes = hmtx_bytes(3, 5);
    auto h = parse_hmtx(bench::span_of(bytes), 3, 5);
    ASSERT_TRUE(h.ok());
    // Glyphs 3 and 4 reuse the 120 of metric 2; 5 and 6 lie outside the glyph count.
    const uint16_t want[] = {100, 110, 120, 120, 120, 0, 0};
    for (uint32_t g = 0; g < 7; g++) EXPECT_EQ(hmtx_advance(h.value, g), want[g]) << g;
    EXPECT_EQ(hmtx_advance(h.value, 0xFFFFFFFF), 0);
    // A record never accepted gives 0 for everything.
    EXPECT_EQ(hmtx_advance(Hmtx_Table{}, 0), 0);
}

}  // namespace
}  // namespace parse
