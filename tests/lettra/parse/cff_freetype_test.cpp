// CFF outlines of real fonts against FreeType's (unscaled, unhinted), on
// every glyph. Our cubics arrive flattened, so FreeType's on-curve points
// must appear in order among ours within one unit; contour counts must be
// equal and bounding boxes within one unit. Also: the CID-keyed Noto CJK
// collection must never crash the interpreter.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lettra/parse/cff.h"
#include "lettra/parse/cff_charstring.h"
#include "lettra/parse/reader.h"
#include "lettra/parse/sfnt.h"

namespace parse {
namespace {

// Runs two checks on installed fonts. The Cff_Freetype tests pass a list of font files to
// run_fonts, which has compare_font read each one with both our parser and FreeType; for each
// glyph ft_glyph collects FreeType's on-curve points and exact box, and compare holds our
// flattened outline against them. The Cff_Robustness test walks a font collection by hand and
// looks at error codes alone. Both sides work in font units, so coordinates are compared without
// scaling. The file bytes read here must outlive the views and the FreeType face built on them.
std::vector<uint8_t> read_whole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Starts inverted, so the first point added sets all four sides. A box that never got a point
// keeps its 1e30 values and must not be compared.
struct Box {
    double x_min = 1e30, y_min = 1e30, x_max = -1e30, y_max = -1e30;
    void add(double x, double y) {
        x_min = std::min(x_min, x), x_max = std::max(x_max, x);
        y_min = std::min(y_min, y), y_max = std::max(y_max, y);
    }
};

// Where a cubic's coordinate (one axis) has its extremes inside (0, 1): the
// roots of the derivative.
void cubic_extremes(double p0, double p1, double p2, double p3, double* t, int* n) {
    // The derivative divided by 3 is a*t^2 + b*t + c. For p = 0, 100, 100, 0 this gives a = 0, b =
    // -200, c = 100, so the one extreme is at t = 0.5, where the curve reaches 75 although its
    // controls lie at 100.
    double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    *n = 0;
    // t = 0 and t = 1 are left out because the end points are on-curve points, which ft_glyph adds
    // to the box itself. At most two roots are kept, so the caller's array needs room for two.
    auto keep = [&](double r) {
        if (r > 0 && r < 1) t[(*n)++] = r;
    };
    // With a near zero the quadratic formula would divide by nearly nothing, so the derivative is
    // solved as a line. With b near zero as well it is constant and has no root to offer.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) keep(-c / b);
        return;
    }
    double disc = b * b - 4 * a * c;
    // No real root means that the coordinate only rises or only falls along the curve, so its
    // extremes are the end points.
    if (disc < 0) return;
    keep((-b + std::sqrt(disc)) / (2 * a));
    keep((-b - std::sqrt(disc)) / (2 * a));
}

struct Ft_Glyph {
    std::vector<std::vector<FT_Vector>> on_points;  // per contour
    Box bbox;  // exact, of FreeType's curves (its own FT_Outline_Get_BBox is off by units at times)
};

bool ft_glyph(FT_Face face, unsigned gid, Ft_Glyph* out) {
    // FreeType returns non-zero on failure. FT_LOAD_NO_SCALE keeps the coordinates as integers in
    // font units, the same units as our outline.
    if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    const FT_Outline& o = face->glyph->outline;
    // Replaces whatever the last glyph left, so one Ft_Glyph can serve a whole font. A contour
    // without on-curve points still gets its empty list, which keeps the contour count right.
    out->on_points.assign(size_t(o.n_contours), {});
    int first = 0;
    for (int c = 0; c < o.n_contours; c++) {
        for (int i = first; i <= o.contours[c]; i++)
            if (FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON) out->on_points[size_t(c)].push_back(o.points[i]);
        // FreeType stores the index of each contour's last point, so the next contour begins one
        // further on.
        first = o.contours[c] + 1;
    }
    // CFF outlines hold cubic control pairs only: on, off, off, on.
    out->bbox = Box{};
    // The second pass walks the same contours again, this time for the box. On-curve points go in
    // directly; control points only serve to find the extremes of their curve, since they may lie
    // outside it.
    first = 0;
    for (int c = 0; c < o.n_contours; c++) {
        int last = o.contours[c];
        for (int i = first; i <= last; i++) {
            const FT_Vector& p = o.points[i];
            if (FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON) {
                out->bbox.add(double(p.x), double(p.y));
                continue;
            }
            // i, i + 1 are the controls of the curve from i - 1 to i + 2 (wrapping).
            int prev = i - 1, c2 = i + 1, end = i + 2 > last ? first + (i + 2 - last - 1) : i + 2;
            // In a contour of points 0 to 5 (on, off, off, on, off, off), i = 4 gives prev = 3, c2
            // = 5 and end = 0 + (6 - 5 - 1) = 0: the last curve closes on the contour's first
            // point.
            const FT_Vector &q0 = o.points[prev], &q1 = p, &q2 = o.points[c2], &q3 = o.points[end];
            double ts[2];
            int n = 0;
            // x and y have their extremes at different t, so each axis is solved on its own. The
            // whole point at that t is added; it lies on the curve, so its other coordinate cannot
            // widen the box wrongly.
            for (int axis = 0; axis < 2; axis++) {
                auto get = [&](const FT_Vector& v) { return double(axis ? v.y : v.x); };
                cubic_extremes(get(q0), get(q1), get(q2), get(q3), ts, &n);
                for (int k = 0; k < n; k++) {
                    double t = ts[k], u = 1 - t;
                    double x = u * u * u * q0.x + 3 * u * u * t * q1.x + 3 * u * t * t * q2.x + t * t * t * q3.x;
                    double y = u * u * u * q0.y + 3 * u * u * t * q1.y + 3 * u * t * t * q2.y + t * t * t * q3.y;
                    out->bbox.add(x, y);
                }
            }
            // Steps over the second control. Together with the loop's own i++ this lands on the
            // curve's end point, or past the contour when the curve wraps.
            i += 1;
        }
        first = last + 1;
    }
    return true;
}

// The long form compares outline points, the double form bounding boxes. A difference of exactly
// one unit still passes in both.
bool near(long a, long b) { return std::labs(a - b) <= 1; }
bool near(double a, double b) { return std::fabs(a - b) <= 1.0; }

// Empty string when the outlines agree, else what differs.
std::string compare(const Outline& ours, const Ft_Glyph& ft) {
    // Must come first: the loop below indexes our contour_ends by FreeType's contour number.
    if (ours.contour_ends.len != ft.on_points.size())
        return "contours " + std::to_string(ours.contour_ends.len) + " vs " + std::to_string(ft.on_points.size());
    size_t start = 0;
    for (size_t c = 0; c < ft.on_points.size(); c++) {
        // contour_ends holds the index of a contour's last point, so end is one past it. The
        // search stops there, and a point can't be matched by one from the next contour.
        size_t end = size_t(ours.contour_ends[c]) + 1;
        size_t j = start;
        // Takes the earliest of our points that fits and goes on from there, which leaves the most
        // points for the rest. Points of ours in between come from flattening and are passed over.
        for (const FT_Vector& p : ft.on_points[c]) {
            while (j < end && !(near(ours.points[j].x, p.x) && near(ours.points[j].y, p.y))) j++;
            if (j == end)
                return "contour " + std::to_string(c) + ": point (" + std::to_string(p.x) + "," +
                       std::to_string(p.y) + ") missing";
            // Each of our points may answer for one FreeType point only; without this step two
            // neighbours within a unit of each other could share one.
            j++;
        }
        start = end;
    }
    // A glyph without contours, such as a space, is left out because FreeType's box then still has
    // its inverted start values.
    if (!ft.on_points.empty() && !(near(double(ours.x_min), ft.bbox.x_min) && near(double(ours.y_min), ft.bbox.y_min) &&
                                   near(double(ours.x_max), ft.bbox.x_max) && near(double(ours.y_max), ft.bbox.y_max)))
        return "bbox " + std::to_string(ours.x_min) + "," + std::to_string(ours.y_min) + "," +
               std::to_string(ours.x_max) + "," + std::to_string(ours.y_max) + " vs " +
               std::to_string(ft.bbox.x_min) + "," + std::to_string(ft.bbox.y_min) + "," +
               std::to_string(ft.bbox.x_max) + "," + std::to_string(ft.bbox.y_max);
    return {};
}

// A directory that can't be opened gives an empty list instead of an exception, so that run_fonts
// reports the wrong file count. The default empty prefix matches every name.
std::vector<std::string> fonts_in(const char* dir, const char* prefix = "") {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".otf") == 0 && name.rfind(prefix, 0) == 0)
            out.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting keeps the order of reports the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

struct Tally {
    long glyphs = 0, mismatches = 0;
};

// Compares every glyph of one font; reports the first few mismatches.
Tally compare_font(FT_Library lib, const std::string& path) {
    Tally t;
    std::vector<uint8_t> bytes = read_whole(path);
    Bytes data(bytes.data(), bytes.size());
    Allocator a = base::heap_allocator();
    auto dir = parse_table_index(data, a);
    // EXPECT and a plain return stand in for ASSERT, which can't be used in a function that
    // returns a value.
    EXPECT_TRUE(dir.ok()) << path;
    if (!dir.ok()) return t;
    auto table = find_table(dir.value, data, make_tag("CFF "));
    EXPECT_TRUE(table.ok()) << path;
    auto cff = new_cff(table.value, a);
    EXPECT_TRUE(cff.ok()) << path;
    FT_Face face = nullptr;
    // FreeType reads from this memory for as long as the face exists and takes no copy, so bytes
    // must stay alive and unchanged until FT_Done_Face.
    EXPECT_EQ(FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face), 0) << path;
    if (cff.ok() && face) {
        EXPECT_EQ(cff.value.num_glyphs, face->num_glyphs) << path;
        // One outline and one Ft_Glyph serve all glyphs. The comparison relies on each call
        // replacing the glyph before it, so leftovers would show up as mismatches.
        Outline o = outline_make(a);
        Ft_Glyph ft;
        for (long g = 0; g < face->num_glyphs; g++) {
            t.glyphs++;
            Error e = cff_glyph_outline(cff.value, uint32_t(g), o);
            // The order matters: ft_glyph fills ft before compare reads it, and compare runs only
            // when both sides produced an outline. A failure on either side counts as a mismatch.
            std::string why = e != Error::None        ? "error " + std::to_string(int(e))
                              : !ft_glyph(face, unsigned(g), &ft) ? "FreeType failed"
                                                                  : compare(o, ft);
            if (!why.empty()) {
                // The count goes up for each mismatch, but only the first five of a font are
                // printed, so a broken interpreter doesn't flood the log.
                if (t.mismatches++ < 5) ADD_FAILURE() << path << " glyph " << g << ": " << why;
            }
        }
        outline_destroy(o);
    }
    if (face) FT_Done_Face(face);
    cff_destroy(cff.value, a);
    table_index_destroy(dir.value, a);
    return t;
}

// Each test gets its own FreeType library, opened before its body and closed after it.
// compare_font releases its face before it returns, so none is left when the library goes.
class Cff_Freetype : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&lib), 0); }
    void TearDown() override { FT_Done_FreeType(lib); }

    void run_fonts(const char* family, const std::vector<std::string>& paths, size_t expected_files) {
        // The exact count keeps a machine without the fonts from passing with nothing compared.
        ASSERT_EQ(paths.size(), expected_files) << family << ": fonts missing (run scripts/setup)";
        Tally total;
        for (const std::string& p : paths) {
            Tally t = compare_font(lib, p);
            total.glyphs += t.glyphs;
            total.mismatches += t.mismatches;
        }
        std::printf("%s: %zu fonts, %ld glyphs compared, %ld mismatches\n", family, paths.size(), total.glyphs,
                    total.mismatches);
        EXPECT_EQ(total.mismatches, 0);
    }
    FT_Library lib = nullptr;
};

TEST_F(Cff_Freetype, InterBuiltInFaces) {
    const char* dir = "/usr/share/fonts/opentype/inter/";
    std::vector<std::string> paths;
    // A file that does not exist is left off the list, so that the count of 4 in run_fonts reports
    // it.
    for (const char* f : {"Inter-Regular.otf", "Inter-Bold.otf", "Inter-Italic.otf", "Inter-BoldItalic.otf"})
        if (std::filesystem::exists(std::string(dir) + f)) paths.push_back(std::string(dir) + f);
    run_fonts("Inter", paths, 4);
}

TEST_F(Cff_Freetype, Cantarell) { run_fonts("Cantarell", fonts_in("/usr/share/fonts/opentype/cantarell"), 5); }

TEST_F(Cff_Freetype, UrwBase35) { run_fonts("URW base-35", fonts_in("/usr/share/fonts/opentype/urw-base35"), 35); }

// unifont's charstrings push exactly 48 operands, the stack's capacity.
TEST_F(Cff_Freetype, Unifont) { run_fonts("unifont", fonts_in("/usr/share/fonts/opentype/unifont", "unifont"), 4); }

// The collection's faces are CID-keyed: only the top-level Private DICT is
// read, so glyphs that call local subroutines fail. None may crash, hang or
// give anything but None or Malformed.
TEST(Cff_Robustness, NotoCjkCollectionFaces) {
    const char* path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-noto-cjk not installed";
    std::vector<uint8_t> bytes = read_whole(path);
    Bytes data(bytes.data(), bytes.size());
    Allocator a = base::heap_allocator();
    uint32_t num_fonts = 0;
    // The collection header has its face count at byte 8 and one 32-bit offset per face from byte
    // 12, so face 2 has its offset at byte 20.
    ASSERT_TRUE(load_u32(data, 8, &num_fonts));
    ASSERT_GT(num_fonts, 0u);
    long ok = 0, malformed = 0, other = 0;
    Outline o = outline_make(a);
    for (uint32_t f = 0; f < num_fonts; f++) {
        uint32_t face_off = 0;
        uint16_t num_tables = 0;
        ASSERT_TRUE(load_u32(data, 12 + 4 * uint64_t(f), &face_off));
        ASSERT_TRUE(load_u16(data, uint64_t(face_off) + 4, &num_tables));
        // Declared inside the loop so that no face can inherit the CFF table of the one before.
        Bytes table;
        for (uint16_t t = 0; t < num_tables; t++) {
            // Table records are 16 bytes each and follow a 12-byte header: for a face at 1000,
            // record 3 is at 1060, with its tag there, its offset at 1068 and its length at 1072.
            // The sum is done in 64 bits so that a large face offset can't wrap.
            uint64_t rec = uint64_t(face_off) + 12 + 16 * uint64_t(t);
            uint32_t tag = 0, off = 0, len = 0;
            ASSERT_TRUE(load_u32(data, rec, &tag) && load_u32(data, rec + 8, &off) && load_u32(data, rec + 12, &len));
            if (tag == make_tag("CFF ")) {
                // Table offsets count from the start of the file, not of the face, so the cut is
                // made from data.
                ASSERT_TRUE(sub_bytes(data, off, len, &table));
            }
        }
        auto cff = new_cff(table, a);
        ASSERT_TRUE(cff.ok()) << "face " << f;
        for (int64_t g = 0; g < cff.value.num_glyphs; g++) {
            // The same outline goes through all glyphs and faces, failed ones included, so this
            // also tries its reuse after an error.
            Error e = cff_glyph_outline(cff.value, uint32_t(g), o);
            if (e == Error::None) ok++;
            else if (e == Error::Malformed) malformed++;
            else other++;
        }
        cff_destroy(cff.value, a);
    }
    outline_destroy(o);
    std::printf("Noto Sans CJK: %u faces, %ld glyphs None, %ld Malformed, %ld other\n", num_fonts, ok, malformed,
                other);
    // How many glyphs succeed is printed but not checked; only an unexpected kind of error fails
    // the test.
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace parse
