// The charstring interpreter on hand-built CFF and CFF2 tables: drawing
// operators, hints, subroutines, blend, and the bounds on points and work.
#include "lettra/parse/cff_charstring.h"

#include <gtest/gtest.h>

#include <ctime>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/lettra/parse/cff_builder.h"
#include "tests/lettra/test_alloc.h"

namespace parse {
namespace {

using cff_test::cs_text;

const Allocator heap = base::heap_allocator();

// The result of drawing one glyph, copied into plain vectors so that a test can read it after the
// Outline and the parsed table have been destroyed. Tests that expect an error may also look at
// the points, which are whatever was emitted before the failure.
struct Glyph_Run {
    Error err = Error::None;
    std::vector<std::pair<int, int>> points;
    std::vector<int> ends;
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// The callers pass the drawing call itself as the first argument. All arguments are evaluated
// before the body runs and `o` is a reference, so the outline is already filled when it is read
// here.
Glyph_Run collect(Error e, const Outline& o) {
    Glyph_Run r;
    r.err = e;
    for (const Outline_Point& p : o.points.span()) r.points.push_back({p.x, p.y});
    for (uint16_t e2 : o.contour_ends.span()) r.ends.push_back(e2);
    r.x_min = o.x_min, r.y_min = o.y_min, r.x_max = o.x_max, r.y_max = o.y_max;
    return r;
}

// Glyph `gid` of a CFF table made of these parts.
Glyph_Run run_cff(const cff_test::Cff_Parts& p, uint32_t gid = 0) {
    cff_test::Bytes t = cff_test::build_cff(p);
    auto cff = new_cff(Bytes(t.data(), t.size()), heap);
    // This has to be EXPECT and not ASSERT, because a fatal googletest assertion returns without a
    // value and so cannot be used in a function that returns a Glyph_Run.
    EXPECT_TRUE(cff.ok());
    Outline o = outline_make(heap);
    Glyph_Run r = collect(cff_glyph_outline(cff.value, gid, o), o);
    outline_destroy(o);
    cff_destroy(cff.value, heap);
    return r;
}

// Draws one charstring as glyph 0, with optional subroutines. A call operand is the subroutine's
// index minus a bias, which is 107 for lists this short, so "-107 callsubr" reaches entry 0 and
// "-106" reaches entry 1.
Glyph_Run run_glyph(const std::string& text, std::vector<std::string> local = {}, std::vector<std::string> global = {}) {
    cff_test::Cff_Parts p;
    p.charstrings = {cs_text(text)};
    for (auto& s : local) p.local_subrs.push_back(cs_text(s));
    for (auto& s : global) p.global_subrs.push_back(cs_text(s));
    return run_cff(p);
}

// Empty `coords` ask for the default instance; otherwise there is one normalized coordinate per
// axis.
Glyph_Run run_cff2(const cff_test::Cff2_Parts& p, uint32_t gid, std::vector<float> coords = {}) {
    cff_test::Bytes t = cff_test::build_cff2(p);
    auto cff2 = new_cff2(Bytes(t.data(), t.size()), heap);
    EXPECT_TRUE(cff2.ok());
    Outline o = outline_make(heap);
    Glyph_Run r = collect(cff2_glyph_outline(cff2.value, gid, base::Span<const float>(coords.data(), coords.size()), o), o);
    outline_destroy(o);
    cff2_destroy(cff2.value, heap);
    return r;
}

using Pts = std::vector<std::pair<int, int>>;

// Points are compared in order, together with the index of the last point of each contour. Most of
// the texts leave out endchar, so running off the end of a charstring must finish the glyph
// without an error and still close its last contour.
TEST(Charstring, MovesAndLines) {
    struct Case {
        const char* text;
        Pts points;
        std::vector<int> ends;
    };
    // Truncation applies only to the emitted point, not to the running position. In the "0.5
    // -1.75" case the line goes from x 0.5 to 2.0 and gives 2; adding 1.5 to an already truncated
    // 0 would give 1. The last flex case checks the same kind of state: the following line starts
    // from 0,0, so flex has left the current point alone.
    const Case cases[] = {
        {"10 20 rmoveto 30 0 rlineto 0 40 rlineto endchar", {{10, 20}, {40, 20}, {40, 60}}, {2}},
        {"99 10 20 rmoveto endchar", {{10, 20}}, {0}},  // a leading width is dropped
        {"99 10 hmoveto 5 vmoveto endchar", {{10, 0}, {10, 5}}, {0, 1}},
        {"0 0 rmoveto 10 20 30 hlineto", {{0, 0}, {10, 0}, {10, 20}, {40, 20}}, {3}},
        {"0 0 rmoveto 10 20 30 vlineto", {{0, 0}, {0, 10}, {20, 10}, {20, 40}}, {3}},
        {"0 0 rmoveto 1 2 3 rlineto", {{0, 0}, {1, 2}}, {1}},            // odd operand ignored
        {"0 0 rmoveto 7 rlineto hlineto vlineto", {{0, 0}}, {0}},       // too few: nothing
        {"0 0 rmoveto 5 5 rlineto 100 0 rmoveto 0 5 rlineto", {{0, 0}, {5, 5}, {105, 5}, {105, 10}}, {1, 3}},
        {"0.5 -1.75 rmoveto 1.5 0 rlineto", {{0, -1}, {2, -1}}, {1}},   // truncated toward zero
        {"10 20 #02 #00 #09 #0d #11 rmoveto", {{10, 20}}, {0}},         // reserved operators keep the stack
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 flex 5 0 rmoveto", {{5, 0}}, {0}},  // flex draws and moves nothing
        {"0 0 rmoveto 1 1 1 1 1 1 1 1 1 1 1 1 1 flex 10 0 rlineto", {{0, 0}, {10, 0}}, {1}},
    };
    for (const Case& c : cases) {
        Glyph_Run r = run_glyph(c.text);
        EXPECT_EQ(r.err, Error::None) << c.text;
        EXPECT_EQ(r.points, c.points) << c.text;
        EXPECT_EQ(r.ends, c.ends) << c.text;
    }
}

// Checks only the end point, since the points in between depend on the flattening. An end point
// adds up every delta, so an operand given to the wrong axis shows up.
TEST(Charstring, CurveOperatorsEndWhereTheyShould) {
    struct Case {
        const char* text;
        std::pair<int, int> end;  // the last point
        size_t curves;            // 0: the operator did nothing
    };
    // In the eight-operand hvcurveto the first curve starts horizontally and ends at x 10+20, y
    // 30+40, which is 30,70. The second starts vertically: x grows by 60+80 and y by 50+70, giving
    // 170,190. For hhcurveto, x is 10+20+40 = 70 and y is the middle 30, plus the leading 5 when
    // there is an odd operand.
    const Case cases[] = {
        {"0 0 rmoveto 10 0 10 10 0 10 rrcurveto", {20, 20}, 1},
        {"0 0 rmoveto 10 0 10 10 0 10 5 rrcurveto", {20, 20}, 1},  // leftover ignored
        {"0 0 rmoveto 10 0 10 10 0 rrcurveto", {0, 0}, 0},
        {"0 0 rmoveto 10 20 30 40 hhcurveto", {70, 30}, 1},
        {"0 0 rmoveto 5 10 20 30 40 hhcurveto", {70, 35}, 1},  // leading dy1
        {"0 0 rmoveto 10 20 30 40 vvcurveto", {20, 80}, 1},
        {"0 0 rmoveto 5 10 20 30 40 vvcurveto", {25, 80}, 1},  // leading dx1
        {"0 0 rmoveto 10 20 30 40 hvcurveto", {30, 70}, 1},
        {"0 0 rmoveto 10 20 30 40 7 hvcurveto", {37, 70}, 1},  // final dx
        {"0 0 rmoveto 10 20 30 40 50 60 70 80 hvcurveto", {170, 190}, 2},
        {"0 0 rmoveto 10 20 30 40 vhcurveto", {60, 40}, 1},
        {"0 0 rmoveto 10 20 30 40 7 vhcurveto", {60, 47}, 1},  // final dy
        {"0 0 rmoveto 10 20 30 hvcurveto", {0, 0}, 0},
        {"0 0 rmoveto 1 1 1 1 1 1 5 7 rcurveline", {8, 10}, 1},
        {"0 0 rmoveto 5 7 rcurveline", {5, 7}, 0},              // the line alone
        {"0 0 rmoveto 1 1 1 1 1 rcurveline", {0, 0}, 0},
        {"0 0 rmoveto 5 7 1 1 1 1 1 1 rlinecurve", {8, 10}, 1},
        {"0 0 rmoveto 1 1 1 1 1 1 rlinecurve", {3, 3}, 1},       // the curve alone
        {"0 0 rmoveto 1 1 1 1 1 1 1 rlinecurve", {0, 0}, 0},
    };
    for (const Case& c : cases) {
        Glyph_Run r = run_glyph(c.text);
        // A failed glyph may have no points, and back() on an empty vector is undefined, so the
        // test has to stop here.
        ASSERT_EQ(r.err, Error::None) << c.text;
        EXPECT_EQ(r.points.back(), c.end) << c.text;
        // Two points are allowed when no curve is drawn: the move, and the single line that
        // rcurveline still draws when it has only two operands.
        if (c.curves == 0) EXPECT_LE(r.points.size(), 2u) << c.text;
        else EXPECT_GT(r.points.size(), 1 + c.curves) << c.text;  // flattened into several points
    }
}

// A straight curve has nothing to gain from splitting for flatness, so the count shows that the
// length of a piece matters too. With evenly spaced control points each halving also halves the
// length: six give 300/64 = 4.69 units, seven give 300/128 = 2.34.
TEST(Charstring, FlatteningSplitsAStraightCubicIntoShortPieces) {
    // Control points on the chord at one third and two thirds.
    Glyph_Run r = run_glyph("0 0 rmoveto 100 0 100 0 100 0 rrcurveto");
    ASSERT_EQ(r.err, Error::None);
    EXPECT_EQ(r.points.back(), std::make_pair(300, 0));
    EXPECT_EQ(r.points.size(), 1u + 128u);  // halved 7 times: pieces of 2.34 units
    // Pieces of 2.34 units truncated to whole numbers advance by 2 or 3, so a step of more than 3
    // would mean a missing point.
    for (size_t i = 1; i < r.points.size(); i++) EXPECT_LE(r.points[i].first - r.points[i - 1].first, 3);
}

TEST(Charstring, BoundingBoxClampsWhilePointsKeepTheirValues) {
    // x 33000 is reached in two steps because the builder writes whole numbers as at most 16
    // signed bits, and 33000 would wrap in a single operand.
    Glyph_Run r = run_glyph("32000 -5 rmoveto 1000 0 rlineto");
    ASSERT_EQ(r.err, Error::None);
    EXPECT_EQ(r.points[1], std::make_pair(33000, -5));
    EXPECT_EQ(r.x_min, 32000);
    EXPECT_EQ(r.x_max, 32767);
    EXPECT_EQ(r.y_min, -5);
    EXPECT_EQ(r.y_max, -5);
}

// Blended coordinates can run past 32 bits; converting those is clamped,
// not undefined.
TEST(Charstring, EmittedPointsOutsideThirtyTwoBitsAreClamped) {
    Outline o = outline_make(heap);
    // emit_point is called directly, without a charstring; the state needs nothing but the outline
    // to write to.
    Cs_State st;
    st.out = &o;
    ASSERT_TRUE(emit_point(st, 3e9f, -3e9f));
    // These floats sit right at the limits. The first is the nearest one below -2^31 and must
    // clamp; the second, 2^31 - 128, is the largest one below 2^31 and must come through
    // unchanged.
    ASSERT_TRUE(emit_point(st, -2147483904.0f, 2147483520.0f));
    // NaN compares false with every bound, so it needs handling of its own and becomes 0. -0.9
    // truncates toward zero, not down to -1.
    ASSERT_TRUE(emit_point(st, std::nanf(""), -0.9f));
    EXPECT_EQ(o.points[0].x, INT32_MAX);
    EXPECT_EQ(o.points[0].y, INT32_MIN);
    EXPECT_EQ(o.points[1].x, INT32_MIN);
    EXPECT_EQ(o.points[1].y, 2147483520);
    EXPECT_EQ(o.points[2].x, 0);
    EXPECT_EQ(o.points[2].y, 0);
    outline_destroy(o);
}

// 48 operands make 24 lines of 1,1 each, so the path ends at 24,24. If all 50 were kept there
// would be a 25th line, ending at 25,25.
TEST(Charstring, FortyEightOperandsKeptTheRestDropped) {
    std::string ops;
    for (int i = 0; i < 50; i++) ops += "1 ";
    Glyph_Run r = run_glyph("0 0 rmoveto " + ops + "rlineto");
    ASSERT_EQ(r.err, Error::None);
    EXPECT_EQ(r.points.size(), 1u + 24u);
    EXPECT_EQ(r.points.back(), std::make_pair(24, 24));
}

TEST(Charstring, StemCountsSizeTheHintMasks) {
    // Sixteen operands are eight start and width pairs. A mask has one bit per stem, rounded up to
    // whole bytes: 8 stems take one byte, 9 or 10 take two. The interpreter must count stems
    // exactly, because mask bytes it fails to skip are run as operators.
    std::string eight_stems = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 ";
    struct Case {
        const char* what;
        std::string text;
        Error err;
        size_t points;
    };
    // A wrong count shows in the result. With too few bytes skipped, the second #0e ends the glyph
    // before the move, leaving no points. With too many skipped in the first case, the operand 10
    // is swallowed and rmoveto is left with a single operand, which is an error.
    const Case cases[] = {
        // A width before the stems: 17 operands are 8 stems, one mask byte.
        {"width and hstem", "99 " + eight_stems + "hstem hintmask #ff 10 20 rmoveto", Error::None, 1},
        // 9 stems: two mask bytes (0x0e would be endchar if only one were skipped).
        {"9 stems", eight_stems + "17 18 hstemhm hintmask #0e #0e 10 20 rmoveto", Error::None, 1},
        // 8 stems, then two implicit vstems before hintmask: 10 stems, two bytes.
        {"implicit vstems", eight_stems + "hstemhm 1 2 3 4 hintmask #0e #0e 10 20 rmoveto", Error::None, 1},
        {"cntrmask", eight_stems + "17 18 vstem cntrmask #0e #0e 10 20 rmoveto", Error::None, 1},
        {"mask past the end", eight_stems + "17 18 vstemhm hintmask #ff", Error::Malformed, 0},
    };
    for (const Case& c : cases) {
        Glyph_Run r = run_glyph(c.text);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.points.size(), c.points) << c.what;
    }
}

TEST(Charstring, SubroutineCallsAndTheirFailures) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> local, global;
        Error err;
    };
    // With one subroutine the only valid operand is -107: -106 gives index 1, equal to the count,
    // and -108 gives -1. In the cut-off cases #1c needs two more bytes, #ff needs four and #0c
    // needs one, but the charstring ends first.
    const Case cases[] = {
        {"local call", "-107 callsubr", {"10 20 rmoveto return"}, {}, Error::None},
        {"global call", "-106 callgsubr", {}, {"return", "10 20 rmoveto return"}, Error::None},
        {"no local subroutines", "-107 callsubr", {}, {"10 20 rmoveto"}, Error::Malformed},
        {"index past the count", "-106 callgsubr", {}, {"return"}, Error::Malformed},
        {"index below 0", "-108 callgsubr", {}, {"return"}, Error::Malformed},
        {"empty stack", "callsubr", {"return"}, {}, Error::Malformed},
        {"cut-off operand", "10 20 rmoveto #1c #01", {}, {}, Error::Malformed},
        {"cut-off fixed operand", "10 20 rmoveto #ff #00 #01", {}, {}, Error::Malformed},
        {"cut-off escape", "10 20 rmoveto #0c", {}, {}, Error::Malformed},
        {"rmoveto with one operand", "10 rmoveto", {}, {}, Error::Malformed},
        {"hmoveto without operands", "hmoveto", {}, {}, Error::Malformed},
        {"vsindex in CFF", "1 vsindex", {}, {}, Error::Malformed},
        {"blend in CFF", "1 2 3 1 blend", {}, {}, Error::Malformed},
    };
    for (const Case& c : cases) EXPECT_EQ(run_glyph(c.text, c.local, c.global).err, c.err) << c.what;
}

// Global subroutine i calls i + 1; the last one draws.
std::vector<std::string> call_chain(int n) {
    std::vector<std::string> subrs;
    // Entry i pushes the biased number of entry i + 1; entry 0 pushes -106, for example. The last
    // entry is added after the loop, so n entries make a chain of n nested calls once the glyph
    // calls entry 0.
    for (int i = 0; i + 1 < n; i++) subrs.push_back(std::to_string(i + 1 - 107) + " callgsubr return");
    subrs.push_back("10 20 rmoveto return");
    return subrs;
}

// The glyph's own call counts as the first level, so a chain of ten is the deepest one accepted
// and the eleventh call fails.
TEST(Charstring, SubroutinesNestTenDeep) {
    Glyph_Run ten = run_glyph("-107 callgsubr", {}, call_chain(10));
    EXPECT_EQ(ten.err, Error::None);
    EXPECT_EQ(ten.points, (Pts{{10, 20}}));
    EXPECT_EQ(run_glyph("-107 callgsubr", {}, call_chain(11)).err, Error::Malformed);
}

// In a subroutine endchar acts like return, so the caller's second contour is still drawn,
// starting from 10,5 where the subroutine left the pen. If endchar stopped the whole glyph, only
// the first three points and one contour would remain.
TEST(Charstring, EndcharInASubroutineReturnsToTheCaller) {
    Glyph_Run r = run_glyph("0 0 rmoveto 10 0 rlineto -107 callsubr 20 20 rmoveto 5 0 rlineto endchar",
                      {"0 5 rlineto endchar"});
    ASSERT_EQ(r.err, Error::None);
    EXPECT_EQ(r.points, (Pts{{0, 0}, {10, 0}, {10, 5}, {30, 25}, {35, 25}}));
    EXPECT_EQ(r.ends, (std::vector<int>{2, 4}));
}

TEST(Charstring, GlyphEntries) {
    cff_test::Cff_Parts p;
    // The second charstring is empty, as for a space: it must succeed with no points and no
    // contours, unlike a glyph id out of range.
    p.charstrings = {cs_text("10 20 rmoveto"), {}};
    Glyph_Run space = run_cff(p, 1);
    EXPECT_EQ(space.err, Error::None);
    EXPECT_TRUE(space.points.empty());
    EXPECT_TRUE(space.ends.empty());
    EXPECT_EQ(run_cff(p, 2).err, Error::Not_Found);  // glyph id == glyph count

    // A CharStrings entry whose offsets decrease.
    cff_test::Bytes t = cff_test::build_cff(p);
    auto cff = new_cff(Bytes(t.data(), t.size()), heap);
    ASSERT_TRUE(cff.ok());
    // The index is altered after new_cff has accepted the table, so the error must come from the
    // offset check made when the glyph is drawn.
    cff.value.charstrings_index.offsets[1] = 0;
    Outline o = outline_make(heap);
    EXPECT_EQ(cff_glyph_outline(cff.value, 0, o), Error::Malformed);
    outline_destroy(o);
    cff_destroy(cff.value, heap);
}

TEST(Charstring, OutlineGrowthFailureIsOutOfMemory) {
    cff_test::Bytes t = cff_test::build_cff([] {
        cff_test::Cff_Parts p;
        p.charstrings = {cs_text("0 0 rmoveto 100 0 100 100 0 100 rrcurveto")};
        return p;
    }());
    // The table is parsed with the ordinary heap, so only the outline's own growth can run out of
    // memory.
    auto cff = new_cff(Bytes(t.data(), t.size()), heap);
    ASSERT_TRUE(cff.ok());
    for (long allow : {0L, 1L, 3L}) {
        test_alloc::Failing f{allow};
        Outline o = outline_make(test_alloc::failing_allocator(&f));
        EXPECT_EQ(cff_glyph_outline(cff.value, 0, o), Error::Out_Of_Memory) << allow;
        outline_destroy(o);
        // The count must be back at zero although growth failed, so outline_destroy has to release
        // a partly grown outline correctly.
        EXPECT_EQ(f.live, 0);
    }
    cff_destroy(cff.value, heap);
}

// --- the bounds on points and work --------------------------------------------

TEST(Charstring, PointCapEndsTheGlyphWithMalformed) {
    // 1400 calls of a subroutine drawing 48 lines: 67,200 points.
    std::string lines;
    // 48 is as many operands as the stack keeps, so each call draws the most lines that one
    // hlineto can.
    for (int i = 0; i < 48; i++) lines += "1 ";
    std::string glyph = "0 0 rmoveto ";
    for (int i = 0; i < 1400; i++) glyph += "-107 callsubr ";
    cff_test::Cff_Parts p;
    p.charstrings = {cs_text(glyph)};
    p.local_subrs = {cs_text(lines + "hlineto return")};
    cff_test::Bytes t = cff_test::build_cff(p);
    auto cff = new_cff(Bytes(t.data(), t.size()), heap);
    ASSERT_TRUE(cff.ok());
    Outline o = outline_make(heap);
    EXPECT_EQ(cff_glyph_outline(cff.value, 0, o), Error::Malformed);
    // The outline is filled exactly to the cap: the point that would exceed it is refused, and
    // those already there stay.
    EXPECT_EQ(o.points.len, size_t(OUTLINE_MAX_POINTS));
    outline_destroy(o);
    cff_destroy(cff.value, heap);

    // Cubics far from flat: each is halved down to depth 17 almost everywhere.
    std::string huge = "0 0 rmoveto";
    // Each curve ends 32767 to the right of and 32767 below its start. Halved to depth 17
    // throughout, a single one would make 2^17 = 131,072 pieces.
    for (int i = 0; i < 4; i++) huge += " 32767 32767 32767 -32767 -32767 -32767 rrcurveto";
    Glyph_Run r = run_glyph(huge);
    EXPECT_EQ(r.err, Error::Malformed);
    EXPECT_EQ(r.points.size(), size_t(OUTLINE_MAX_POINTS));
}

TEST(Charstring, OperationBudgetStopsRunawaySubroutines) {
    // Each of ten levels calls the next one 100 times: 10^20 calls unbounded.
    std::vector<std::string> subrs;
    for (int level = 0; level < 10; level++) {
        std::string s;
        for (int i = 0; i < 100; i++) s += std::to_string(level + 1 - 107) + " callgsubr ";
        subrs.push_back(s + "return");
    }
    subrs.push_back("return");
    // This thread's own CPU time: a descheduled test is not a slow one.
    timespec t0, t1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    Glyph_Run r = run_glyph("-107 callgsubr 10 20 rmoveto", {}, subrs);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    double ms = (double)(t1.tv_sec - t0.tv_sec) * 1e3 + (double)(t1.tv_nsec - t0.tv_nsec) / 1e6;
    EXPECT_EQ(r.err, Error::Malformed);
    // The move after the call must not run, because an error inside a subroutine ends the whole
    // glyph.
    EXPECT_TRUE(r.points.empty());
    EXPECT_LT(ms, 1000.0);  // generous: the budget is a few milliseconds of work
}

// --- CFF2 -----------------------------------------------------------------------

TEST(Charstring2, BlendWithoutVariationsKeepsTheDefaults) {
    cff_test::Cff2_Parts p;
    // One font DICT without a Private DICT, so these glyphs have no local subroutines.
    p.fd_subrs = {{}};
    // Blend takes n from the top of the stack, then n defaults followed by one delta per region
    // for each of them. With n = 2 and one region that is four operands: 10 and 20 stay, the
    // deltas 1 and 1 are removed.
    p.charstrings = {cs_text("10 20 1 1 2 blend rmoveto"),       // no vstore: one region
                     cs_text("10 20 1 2 blend rmoveto"),         // 4 operands with n: too few
                     cs_text("10 -1 blend rmoveto"),              // negative n
                     cs_text("blend"),                            // empty stack
                     cs_text("5 7 0 blend rmoveto")};             // n = 0: nothing removed
    EXPECT_EQ(run_cff2(p, 0).points, (Pts{{10, 20}}));
    EXPECT_EQ(run_cff2(p, 1).err, Error::Malformed);
    EXPECT_EQ(run_cff2(p, 2).err, Error::Malformed);
    EXPECT_EQ(run_cff2(p, 3).err, Error::Malformed);
    EXPECT_EQ(run_cff2(p, 4).points, (Pts{{5, 7}}));
    EXPECT_EQ(run_cff2(p, 5).err, Error::Not_Found);
    // Coordinates given but no store: scalars are empty, blend keeps defaults.
    EXPECT_EQ(run_cff2(p, 0, {0.5f}).points, (Pts{{10, 20}}));
}

TEST(Charstring2, BlendAppliesScalarsAtAnInstance) {
    using R = cff_test::Region;
    cff_test::Cff2_Parts p;
    p.fd_subrs = {{}};
    // IVD 0: regions 0 (peak +1) and 1 (peak -1); IVD 1: region 0 only.
    p.vstore = cff_test::item_variation_store({R{{0}, {1}, {1}}, R{{-1}, {-1}, {0}}}, 1, {{0, 1}, {0}});
    // Deltas are grouped by value, not by region: 4 and 40 belong to 10, 6 and 60 to 20. At 0.5
    // region 0 counts half, giving 10+2 and 20+3. At -1 region 1 counts in full, giving 10+40 and
    // 20+60.
    p.charstrings = {cs_text("10 20 4 40 6 60 2 blend rmoveto"),
                     cs_text("1 vsindex 10 20 4 6 2 blend rmoveto"),
                     cs_text("10 20 4 40 2 blend rmoveto")};  // needs 6 operands with two regions
    EXPECT_EQ(run_cff2(p, 0).points, (Pts{{10, 20}}));         // default instance
    EXPECT_EQ(run_cff2(p, 0, {0}).points, (Pts{{10, 20}}));
    EXPECT_EQ(run_cff2(p, 0, {0.5f}).points, (Pts{{12, 23}}));   // region 0 at half
    EXPECT_EQ(run_cff2(p, 0, {-1}).points, (Pts{{50, 80}}));     // region 1 in full
    // After vsindex 1 each value has one delta, so the same defaults become 10+4 and 20+6 at the
    // end of the axis.
    EXPECT_EQ(run_cff2(p, 1, {1}).points, (Pts{{14, 26}}));      // vsindex 1: one region
    EXPECT_EQ(run_cff2(p, 2, {1}).err, Error::Malformed);
}

// A table without any font DICT still loads. Only a glyph that calls a local subroutine fails; one
// that draws by itself is unaffected.
TEST(Charstring2, EmptyFdArrayMeansNoLocalSubroutines) {
    cff_test::Cff2_Parts p;
    p.charstrings = {cs_text("-107 callsubr"), cs_text("10 10 rmoveto")};
    EXPECT_EQ(run_cff2(p, 0).err, Error::Malformed);
    EXPECT_EQ(run_cff2(p, 1).points, (Pts{{10, 10}}));
}

TEST(Charstring2, FontDictChosenByFdSelect) {
    cff_test::Cff2_Parts p;
    // Each font DICT's one subroutine moves somewhere of its own.
    p.fd_subrs = {{cs_text("10 10 rmoveto")}, {cs_text("20 20 rmoveto")}, {cs_text("30 30 rmoveto")}};
    // All four glyphs have the same charstring, so the point drawn depends only on which font DICT
    // supplies the subroutine.
    p.charstrings.assign(4, cs_text("-107 callsubr"));
    // Format 3: glyph 0 -> 1, glyph 1 -> 7 (no such font DICT: 0), glyph 2 -> 2; glyph 3 uncovered.
    p.fdselect = {3, 0, 3, 0, 0, 1, 0, 1, 7, 0, 2, 2, 0, 3};
    EXPECT_EQ(run_cff2(p, 0).points, (Pts{{20, 20}}));
    EXPECT_EQ(run_cff2(p, 1).points, (Pts{{10, 10}}));
    EXPECT_EQ(run_cff2(p, 2).points, (Pts{{30, 30}}));
    EXPECT_EQ(run_cff2(p, 3).points, (Pts{{10, 10}}));
}

}  // namespace
}  // namespace parse
