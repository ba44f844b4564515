#include "tests/lettra/fuzz/cff_targets.h"

#include <cstdlib>

#include "base/arena.h"

#include "lettra/lettra.h"
#include "lettra/parse/cff.h"
#include "lettra/parse/cff2.h"
#include "lettra/parse/cff_charstring.h"
#include "lettra/raster/raster.h"
#include "tests/lettra/test_alloc.h"

namespace lettra_fuzz {

using namespace parse;

namespace {

// Glyphs outlined per input: more than any seed has, and few enough that an
// input whose every glyph spends its whole operation budget stays well under
// the fuzzer's one-second time-out in the sanitizer build.
constexpr int64_t MAX_GLYPHS = 32;
// Allocations after which the second run fails, at most.
constexpr uint64_t MAX_FAILING_AT = 64;

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

volatile int64_t g_sink;

void take(const Outline& o) {
    int64_t s = int64_t(o.points.len) + o.x_min + o.y_max;
    for (uint16_t e : o.contour_ends.span()) s += e;
    g_sink = s;
}

// Runs `body` with the heap, then with an allocator failing at a point
// chosen from the input; a leak in the second run aborts.
template <typename F>
int twice(const uint8_t* data, size_t size, F body) {
    body(base::heap_allocator());
    // The failure point depends on the bytes alone, so a replayed input fails at the same place.
    // It lies in 0 to 63, and an input that makes fewer allocations finishes this run without a
    // failure.
    test_alloc::Failing f{long(fnv1a(data, size) % MAX_FAILING_AT)};
    body(test_alloc::failing_allocator(&f));
    if (f.live != 0) abort();
    return 0;
}

// The glyph entry's charstring walk against the rasteriser on the
// flattened outline, for a glyph whose outline came out as o (error oe):
// where both succeed they must give the same bitmap and origin.
void check_walk(Error pe, const Cs_Path& path, Error oe, const Outline& o, Allocator a) {
    if (pe == Error::Out_Of_Memory || oe == Error::Out_Of_Memory) return;
    // A drawing of more points than an outline holds runs, but the glyph
    // entry takes the outline for it (the point bound says so).
    if (pe == Error::None && oe != Error::None && raster::cs_path_point_bound(path) <= OUTLINE_MAX_POINTS) abort();
    if (pe != Error::None && oe == Error::None) abort();
    if (pe != Error::None || oe != Error::None || o.contour_ends.len == 0) return;
    for (float size : {3.0f, 16.0f}) {
        raster::Edge_List e1 = raster::edge_list_make(a, 16), e2 = raster::edge_list_make(a, 16);
        raster::Bitmap b1, b2;
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Error r1 = raster::rasterize(o, 1000, e1, 1, a, size, nullptr, b1, x1, y1);
        Error r2 = raster::rasterize_cs_path(path, 1000, e2, 1, a, size, nullptr, b2, x2, y2);
        bool oom = r1 == Error::Out_Of_Memory || r2 == Error::Out_Of_Memory;
        if (r2 != Error::Unsupported && !oom) {
            if (r1 != r2 || b1.width != b2.width || b1.height != b2.height || x1 != x2 || y1 != y2) abort();
            for (size_t i = 0; i < b1.pixels.len; i++)
                if (b1.pixels[i] != b2.pixels[i]) abort();
        }
        raster::bitmap_destroy(b1);
        raster::bitmap_destroy(b2);
        raster::edge_list_destroy(e1);
        raster::edge_list_destroy(e2);
        base::arena_reset(base::g_scratch);
    }
}

void run_cff(Bytes d, Allocator a) {
    auto cff = new_cff(d, a);
    if (!cff.ok()) return;
    Outline o = outline_make(a);
    Cs_Path path;
    path.alloc = a;
    for (int64_t g = 0; g < cff.value.num_glyphs && g < MAX_GLYPHS; g++) {
        Error oe = cff_glyph_outline(cff.value, uint32_t(g), o);
        take(o);
        check_walk(cff_glyph_path(cff.value, uint32_t(g), path), path, oe, o, a);
    }
    base::buf_free(path.segments, a);
    (void)cff_glyph_outline(cff.value, uint32_t(cff.value.num_glyphs), o);  // one past the last
    outline_destroy(o);
    cff_destroy(cff.value, a);
}

void run_cff2_table(Bytes d, base::Span<const float> coords, Allocator a) {
    auto cff2 = new_cff2(d, a);
    if (!cff2.ok()) return;
    Outline o = outline_make(a);
    Cs_Path path;
    path.alloc = a;
    for (int64_t g = 0; g < cff2.value.num_glyphs && g < MAX_GLYPHS; g++) {
        g_sink = cff2_select_fd(cff2.value, uint32_t(g));
        Error oe = cff2_glyph_outline(cff2.value, uint32_t(g), coords, o);
        take(o);
        check_walk(cff2_glyph_path(cff2.value, uint32_t(g), coords, path), path, oe, o, a);
    }
    base::buf_free(path.segments, a);
    base::Buf<float> scalars;
    for (int64_t vs = 0; vs < 3; vs++) (void)cff2_compute_scalars(cff2.value, vs, coords, scalars, a);  // any code will do
    base::buf_free(scalars, a);
    outline_destroy(o);
    cff2_destroy(cff2.value, a);
}

void run_charstring(Bytes cs, bool cff2_mode, int64_t regions, Allocator a) {
    // The end offset below is the length plus 1 in 32 bits, which would wrap to 0 for a length of
    // UINT32_MAX.
    if (cs.len > UINT32_MAX - 1) return;
    // CFF INDEX offsets count from 1, so a 5-byte charstring gives {1, 6}: one entry spanning all
    // the data.
    uint32_t offsets[2] = {1, uint32_t(cs.len) + 1};
    Cff_Index self;
    self.count = 1;
    self.offsets = base::Span<uint32_t>(offsets, 2);
    self.data = cs;
    Cff2 empty;
    base::Buf<float> scalars;
    float coords[1] = {0.5f};
    Cs_Context ctx;
    ctx.global_subrs = self;
    // The bias for an index of fewer than 1240 subroutines: operand -107 selects entry 0, so the
    // charstring can call itself.
    ctx.global_subr_bias = 107;
    ctx.local_subrs = self;
    ctx.local_subr_bias = 107;
    ctx.is_cff2 = cff2_mode;
    ctx.cff2 = &empty;
    ctx.num_regions = regions;
    ctx.variations_active = cff2_mode;
    ctx.coords = base::Span<const float>(coords, 1);
    ctx.scalars = &scalars;
    ctx.alloc = a;
    // A scalar per region, as if the store had given them.
    if (base::buf_reserve(scalars, a, size_t(regions))) {
        for (int64_t i = 0; i < regions; i++) scalars.ptr[i] = 0.25f * float(i + 1);
        scalars.len = size_t(regions);
    }
    Outline o = outline_make(a);
    Cs_State st;
    st.out = &o;
    // The last contour is closed only after a successful run, but take reads the outline either
    // way.
    if (run_cs(ctx, st, cs, 0)) close_contour(st);
    take(o);
    outline_destroy(o);
    base::buf_free(scalars, a);
}

}  // namespace

int fuzz_cff(const uint8_t* data, size_t size) {
    return twice(data, size, [&](Allocator a) { run_cff(Bytes(data, size), a); });
}

int fuzz_cff2(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t mode = data[0];
    if (mode & 1) {
        return twice(data, size, [&](Allocator a) {
            // Byte 0 = 15 means CFF2 mode with 3 regions; 5 means CFF mode with 1.
            run_charstring(Bytes(data + 1, size - 1), (mode & 2) != 0, (mode >> 2) % 4, a);
        });
    }
    // At most 4, the size of coords. Byte 0 = 6 gives 3 coordinates in bytes 1 to 6, and the table
    // starts at byte 7.
    size_t n = (mode >> 1) % 5;
    if (size < 1 + 2 * n) return 0;
    float coords[4];
    for (size_t i = 0; i < n; i++) coords[i] = f2dot14_to_float(int16_t((data[1 + 2 * i] << 8) | data[2 + 2 * i]));
    Bytes table(data + 1 + 2 * n, size - 1 - 2 * n);
    return twice(data, size, [&](Allocator a) { run_cff2_table(table, base::Span<const float>(coords, n), a); });
}

int fuzz_font_load(const uint8_t* data, size_t size) {
    return twice(data, size, [&](Allocator a) {
        auto r = lettra::font_load(Bytes(data, size), a);
        if (!r.ok()) return;
        lettra::Font& font = r.value;
        Outline o = outline_make(a);
        for (int64_t g = 0; g <= font.num_glyphs && g < MAX_GLYPHS; g++) {
            (void)lettra::font_glyph_outline(font, uint16_t(g), o);  // any code will do
            take(o);
        }
        outline_destroy(o);
        g_sink = int64_t(lettra::sample_hint_metrics(font).cap_height);
        lettra::font_destroy(font);
    });
}

}  // namespace lettra_fuzz
