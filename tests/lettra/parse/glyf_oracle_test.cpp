// Every glyph of the real TrueType fonts against FreeType's unscaled,
// unhinted outline: the same points, on-curve flags, contour ends and
// bounding box. Components scaled by a fraction may differ by one unit:
// FreeType rounds the scaled coordinates in 16.16 fixed point, this reader
// truncates its float products.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/bench/oracle.h"

#ifndef LETTRA_FT_ORACLE
#error "LETTRA_FT_ORACLE names the FreeType oracle program"
#endif

namespace bench {
void PrintTo(const Real_Font& f, std::ostream* os) { *os << f.name; }
}  // namespace bench

namespace parse {
namespace {

struct Outline_Case {
    bench::Real_Font font;
    int tolerance;  // units a coordinate may differ by
};

void PrintTo(const Outline_Case& c, std::ostream* os) { *os << c.font.name; }

struct Tally {
    size_t glyphs = 0, points = 0, composites_scaled = 0;
    size_t errors = 0, counts = 0, ends = 0, flags = 0, coords = 0, boxes = 0, within_tolerance = 0;
    size_t loose_headers = 0;  // header boxes that differ from the glyph's own points
    size_t mismatched() const { return errors + counts + ends + flags + coords + boxes; }
};

// The glyph's left side bearing from hmtx.
int16_t left_bearing(const Hmtx_Table& h, uint32_t g) {
    uint64_t off = g < h.number_of_h_metrics ? 4 * uint64_t(g) + 2
                                             : 4 * uint64_t(h.number_of_h_metrics) + 2 * (g - h.number_of_h_metrics);
    int16_t v = 0;
    (void)load_i16(h.data, off, &v);  // outside the table: 0, as the engine reads it
    return v;
}

// The glyph whose metrics FreeType takes for g: a composite hands them to
// its last component flagged USE_MY_METRICS, level by level.
uint32_t metrics_glyph(const bench::Test_Font& f, uint32_t g) {
    for (int depth = 0; depth < 16; depth++) {
        if (g + 1 >= f.loca.offsets.len) return g;
        Bytes data;
        uint32_t start = f.loca.offsets[g], end = f.loca.offsets[g + 1];
        int16_t contours;
        if (end <= start || !sub_bytes(f.glyf.data, start, end - start, &data) || !load_i16(data, 0, &contours) ||
            contours != -1)
            return g;
        uint64_t pos = 10;
        uint32_t next = g;
        for (uint16_t flags = 0x20; flags & 0x20;) {
            uint16_t index;
            if (!load_u16(data, pos, &flags) || !load_u16(data, pos + 2, &index)) return g;
            if (flags & 0x200) next = index;
            pos += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
        }
        if (next == g) return g;
        g = next;
    }
    return g;
}

int16_t header_x_min(const bench::Test_Font& f, uint32_t g) {
    int16_t v = 0;
    if (g + 1 < f.loca.offsets.len) (void)load_i16(f.glyf.data, uint64_t(f.loca.offsets[g]) + 2, &v);  // outside: 0
    return v;
}

class Real_Glyf : public testing::TestWithParam<Outline_Case> {};

TEST_P(Real_Glyf, EveryGlyphEqualsFreeType) {
    const Outline_Case& c = GetParam();
    bench::Test_Font font;
    bench::open_font_file(font, c.font.path);
    ASSERT_FALSE(font.bytes.empty()) << c.font.path << " missing";
    ASSERT_TRUE(font.ok()) << c.font.name << ": " << font.failed;

    auto ft = bench::run_command(bench::shell_word(LETTRA_FT_ORACLE) + " " + bench::shell_word(c.font.path) + " 0");
    ASSERT_TRUE(ft.ok) << "the FreeType oracle failed on " << c.font.path;
    bench::Numbers n(ft.text);
    ASSERT_TRUE(n.word('N'));
    long num_glyphs = n.next();
    ASSERT_EQ(num_glyphs, font.maxp.num_glyphs);

    Tally t;
    Outline o = outline_make(base::heap_allocator());
    auto report = [&](size_t& counter, long g, const std::string& what) {
        if (++counter <= 5) ADD_FAILURE() << c.font.name << " glyph " << g << ": " << what;
    };
    for (long g = 0; g < num_glyphs; g++) {
        ASSERT_TRUE(n.word('G'));
        long fg = n.next(), ft_err = n.next(), np = n.next(), nc = n.next();
        long box[4] = {n.next(), n.next(), n.next(), n.next()};
        n.line();  // the end of the G line
        bench::Numbers ends = n.line();
        bench::Numbers pts = n.line();
        ASSERT_TRUE(n.ok && fg == g);
        t.glyphs++;

        outline_destroy(o);
        Error err = glyf_outline(font.glyf, font.loca, uint32_t(g), o);
        if ((err == Error::None) != (ft_err == 0)) {
            report(t.errors, g, "error " + std::to_string(int(err)) + ", FreeType " + std::to_string(ft_err));
            continue;
        }
        if (err != Error::None) continue;
        if (long(o.points.len) != np || long(o.contour_ends.len) != nc) {
            report(t.counts, g, std::to_string(o.points.len) + " points " + std::to_string(o.contour_ends.len) +
                                    " contours, FreeType " + std::to_string(np) + " " + std::to_string(nc));
            continue;
        }
        t.points += size_t(np);
        bool ends_ok = true, flags_ok = true, coords_ok = true, tolerated = false;
        // FreeType moves the outline so that the glyph's origin lies at its
        // left side bearing from xMin: x - (xMin - lsb).
        uint32_t mg = metrics_glyph(font, uint32_t(g));
        long shift = long(header_x_min(font, mg)) - left_bearing(font.hmtx, mg);
        for (long i = 0; i < nc; i++) ends_ok &= ends.next() == o.contour_ends[size_t(i)];
        long x_min = 0, y_min = 0, x_max = 0, y_max = 0;
        for (long i = 0; i < np; i++) {
            long x = pts.next(), y = pts.next(), on = pts.next();
            const Outline_Point& p = o.points[size_t(i)];
            flags_ok &= on == p.on_curve;
            long dx = labs(x + shift - p.x), dy = labs(y - p.y);
            if (dx > c.tolerance || dy > c.tolerance) coords_ok = false;
            else if (dx || dy) tolerated = true;
            x_min = i ? std::min(x_min, long(p.x)) : p.x;
            x_max = i ? std::max(x_max, long(p.x)) : p.x;
            y_min = i ? std::min(y_min, long(p.y)) : p.y;
            y_max = i ? std::max(y_max, long(p.y)) : p.y;
        }
        if (!ends_ok) report(t.ends, g, "contour ends differ");
        if (!flags_ok) report(t.flags, g, "on-curve flags differ");
        if (!coords_ok) report(t.coords, g, "coordinates differ by more than " + std::to_string(c.tolerance));
        t.within_tolerance += tolerated;
        // The glyph header's box against the box of FreeType's points.
        // The box is the glyph header's; FreeType gives the extent of the
        // points it loaded. They must agree wherever the font's header agrees
        // with its own points; a header that does not (rounded or stale in
        // the font) is counted, not failed.
        box[0] += shift, box[2] += shift;
        long tol = c.tolerance;
        auto near = [tol](long a, long b) { return labs(a - b) <= tol; };
        bool box_ok = np == 0 || (near(o.x_min, box[0]) && near(o.y_min, box[1]) && near(o.x_max, box[2]) &&
                                  near(o.y_max, box[3]));
        bool header_tight = x_min == o.x_min && y_min == o.y_min && x_max == o.x_max && y_max == o.y_max;
        if (!box_ok && !header_tight) {
            t.loose_headers++;
        } else if (!box_ok) {
            report(t.boxes, g, std::string("box ") + std::to_string(o.x_min) + " " + std::to_string(o.y_min) + " " +
                                   std::to_string(o.x_max) + " " + std::to_string(o.y_max) + ", FreeType " +
                                   std::to_string(box[0]) + " " + std::to_string(box[1]) + " " +
                                   std::to_string(box[2]) + " " + std::to_string(box[3]));
        }
    }
    outline_destroy(o);
    printf("%s: %zu glyphs, %zu points; mismatches: %zu (errors %zu, counts %zu, ends %zu, flags %zu, coordinates %zu, "
           "boxes %zu); glyphs within %d unit: %zu; header boxes not matching their points: %zu\n",
           c.font.name, t.glyphs, t.points, t.mismatched(), t.errors, t.counts, t.ends, t.flags, t.coords, t.boxes,
           c.tolerance, t.within_tolerance, t.loose_headers);
    EXPECT_EQ(t.mismatched(), 0u);
    if (c.tolerance == 0) {
        EXPECT_EQ(t.within_tolerance, 0u);
    }
}

std::vector<Outline_Case> outline_cases() {
    std::vector<Outline_Case> out;
    for (const bench::Real_Font& f : bench::real_fonts()) {
        if (!f.truetype) continue;
        std::string name = f.name;
        out.push_back({f, name.rfind("Wqy", 0) == 0 || name == "NotoNaskhArabic" ? 1 : 0});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Fonts, Real_Glyf, testing::ValuesIn(outline_cases()),
                         [](const testing::TestParamInfo<Outline_Case>& i) { return std::string(i.param.font.name); });

}  // namespace
}  // namespace parse
