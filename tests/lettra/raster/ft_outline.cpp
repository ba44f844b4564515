/*
 * Drives FreeType to give reference outlines and bitmaps for glyphs of a font opened with ft_open.
 * That call picks the path ft_outline later takes: with a glyf table, points are copied as they
 * are and the box is read from the raw tables; without one, FreeType's decomposition calls back
 * into move_to, line_to and cubic_to, which flatten curves into the caller's outline through one
 * Flat. ft_render needs neither path and only copies FreeType's bitmap. Handles live in Ft_Font
 * until ft_close.
 */
#include "tests/lettra/raster/ft_outline.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>

namespace raster_test {

// Pushes here drop their flag ((void)): an outline cut short by a failed
// push shows as a mismatch against the engine's outline.

namespace {

// Asks for the length first, with a null buffer, then for the bytes. A missing table and a failed
// read both come back empty, which ft_open takes to mean no glyf outlines.
std::vector<uint8_t> load_table(FT_Face face, FT_ULong tag) {
    FT_ULong len = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len) != 0) return {};
    std::vector<uint8_t> t(len);
    if (FT_Load_Sfnt_Table(face, tag, 0, t.data(), &len) != 0) return {};
    return t;
}

// Unsigned and without a bounds check: the caller must have both bytes in range, and casts to
// int16_t for signed fields, so 0xFFFE becomes -2.
uint32_t be16(const std::vector<uint8_t>& t, size_t at) { return uint32_t(t[at]) << 8 | t[at + 1]; }
uint32_t be32(const std::vector<uint8_t>& t, size_t at) { return be16(t, at) << 16 | be16(t, at + 2); }

struct Flat {
    parse::Outline* o;
    bool open = false;
    size_t contour_start = 0;
    float cx = 0, cy = 0;
    bool any = false;
};

// The stored point is truncated towards zero (10.7 gives 10, -10.7 gives -10), while cx and cy
// keep the untruncated position for the next curve to start from.
void emit(Flat& f, float x, float y) {
    parse::Outline_Point p{int32_t(x), int32_t(y), 1};
    (void)base::buf_push(f.o->points, f.o->alloc, p);
    auto clamp16 = [](int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); };
    int16_t px = clamp16(p.x), py = clamp16(p.y);
    // The first point replaces the box, so a value left there earlier cannot widen it.
    if (!f.any) {
        f.o->x_min = f.o->x_max = px;
        f.o->y_min = f.o->y_max = py;
        f.any = true;
    }
    f.o->x_min = std::min(f.o->x_min, px);
    f.o->x_max = std::max(f.o->x_max, px);
    f.o->y_min = std::min(f.o->y_min, py);
    f.o->y_max = std::max(f.o->y_max, py);
    f.cx = x;
    f.cy = y;
}

// Ends are inclusive indices: four points from index 0 record 3. Does nothing when no contour is
// open.
void close_contour(Flat& f) {
    if (f.open && f.o->points.len > f.contour_start)
        (void)base::buf_push(f.o->contour_ends, f.o->alloc, uint16_t(f.o->points.len - 1));
    f.open = false;
}

void flatten_cubic(Flat& f, int depth, float x0, float y0, float x1, float y1, float x2, float y2,
                   float x3, float y3) {
    for (;;) {
        if (depth >= 17) {
            emit(f, x3, y3);
            return;
        }
        float mx = (x0 + x3) / 2, my = (y0 + y3) / 2;
        float d1 = (x1 - mx) * (x1 - mx) + (y1 - my) * (y1 - my);
        float d2 = (x2 - mx) * (x2 - mx) + (y2 - my) * (y2 - my);
        // Squared distances, so 0.25 is half a unit. Measured to the chord's midpoint, even a
        // straight cubic is split: with x at 0, 2, 6, 8 the controls lie 2 from the midpoint 4.
        if (d1 <= 0.25f && d2 <= 0.25f) {
            emit(f, x3, y3);
            return;
        }
        float ax = (x0 + x1) / 2, ay = (y0 + y1) / 2, bx = (x1 + x2) / 2, by = (y1 + y2) / 2;
        float cx = (x2 + x3) / 2, cy = (y2 + y3) / 2;
        float dx = (ax + bx) / 2, dy = (ay + by) / 2, ex = (bx + cx) / 2, ey = (by + cy) / 2;
        float mx2 = (dx + ex) / 2, my2 = (dy + ey) / 2;
        // The first half recurses before the loop takes the second, so points come out in curve
        // order.
        flatten_cubic(f, depth + 1, x0, y0, ax, ay, dx, dy, mx2, my2);
        x0 = mx2, y0 = my2, x1 = ex, y1 = ey, x2 = cx, y2 = cy;
        depth++;
    }
}

int move_to(const FT_Vector* to, void* user) {
    Flat& f = *static_cast<Flat*>(user);
    // Must precede the new contour_start, which the closing test compares against.
    close_contour(f);
    f.contour_start = f.o->points.len;
    f.open = true;
    emit(f, float(to->x), float(to->y));
    return 0;
}
int line_to(const FT_Vector* to, void* user) {
    emit(*static_cast<Flat*>(user), float(to->x), float(to->y));
    return 0;
}
// Nonzero stops the decomposition, so ft_outline returns false.
int conic_to(const FT_Vector*, const FT_Vector*, void*) { return 1; }  // not in CFF
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    Flat& f = *static_cast<Flat*>(user);
    flatten_cubic(f, 0, f.cx, f.cy, float(c1->x), float(c1->y), float(c2->x), float(c2->y),
                  float(to->x), float(to->y));
    return 0;
}

}  // namespace

bool ft_open(Ft_Font& f, const std::string& path) {
    if (FT_Init_FreeType(&f.lib) != 0) return false;
    if (FT_New_Face(f.lib, path.c_str(), 0, &f.face) != 0) return false;
    f.units_per_em = f.face->units_per_EM;
    f.glyf = load_table(f.face, TTAG_glyf);
    f.truetype = !f.glyf.empty();
    if (f.truetype) {
        std::vector<uint8_t> head = load_table(f.face, TTAG_head);
        f.loca = load_table(f.face, TTAG_loca);
        if (head.size() < 54 || f.loca.empty()) return false;
        f.index_to_loc = int16_t(be16(head, 50));
    }
    return true;
}

void ft_close(Ft_Font& f) {
    // The face goes first, because closing the library also frees its faces.
    if (f.face) FT_Done_Face(f.face);
    if (f.lib) FT_Done_FreeType(f.lib);
    f = Ft_Font{};
}

bool ft_outline(Ft_Font& f, uint32_t glyph, parse::Outline& out) {
    base::Allocator a = out.alloc;
    parse::outline_destroy(out);
    out.alloc = a;
    if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
    const FT_Outline& ol = f.face->glyph->outline;
    if (f.truetype) {
        for (int i = 0; i < ol.n_points; i++) {
            bool on = FT_CURVE_TAG(ol.tags[i]) == FT_CURVE_TAG_ON;
            (void)base::buf_push(out.points, a,
                           parse::Outline_Point{int32_t(ol.points[i].x), int32_t(ol.points[i].y), uint8_t(on)});
        }
        for (int c = 0; c < ol.n_contours; c++) (void)base::buf_push(out.contour_ends, a, uint16_t(ol.contours[c]));
        // The box of the glyph header.
        size_t at = f.index_to_loc ? be32(f.loca, 4 * glyph) : 2 * be16(f.loca, 2 * glyph);
        // Long loca entries are byte offsets, short ones half of that: 100 means byte 200. Equal
        // neighbours mark a glyph without data, whose box is not read.
        size_t end = f.index_to_loc ? be32(f.loca, 4 * glyph + 4) : 2 * be16(f.loca, 2 * glyph + 2);
        if (end > at && at + 10 <= f.glyf.size()) {
            out.x_min = int16_t(be16(f.glyf, at + 2));
            out.y_min = int16_t(be16(f.glyf, at + 4));
            out.x_max = int16_t(be16(f.glyf, at + 6));
            out.y_max = int16_t(be16(f.glyf, at + 8));
        }
        return true;
    }
    Flat fl{&out};
    FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    FT_Outline copy = ol;
    if (FT_Outline_Decompose(&copy, &funcs, &fl) != 0) return false;
    // Decomposition has no end callback, so the last contour is closed here.
    close_contour(fl);
    return true;
}

bool ft_render(Ft_Font& f, uint32_t glyph, float size, Ft_Bitmap& out) {
    out = Ft_Bitmap{};
    // Sizes are in 64ths of a point, and at 72 dpi a point is a pixel: 13.5 becomes 864.
    if (FT_Set_Char_Size(f.face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72) != 0) return false;
    if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_HINTING) != 0) return false;
    if (FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_GlyphSlot g = f.face->glyph;
    out.left = g->bitmap_left;
    // FreeType measures the top upwards from the baseline; negating gives y down.
    out.top = -g->bitmap_top;
    out.width = int32_t(g->bitmap.width);
    out.height = int32_t(g->bitmap.rows);
    out.pixels.resize(size_t(out.width) * out.height);
    for (int32_t y = 0; y < out.height; y++)
        for (int32_t x = 0; x < out.width; x++)
            out.pixels[size_t(y) * out.width + x] = g->bitmap.buffer[y * g->bitmap.pitch + x];
    return true;
}

}  // namespace raster_test
