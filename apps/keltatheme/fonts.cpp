#include "apps/keltatheme/fonts.h"

#include "apps/appdb/files.h"
#include "apps/keltatheme/state.h"
#include "lettra/lettra.h"
#include "vitral/fontstash.h"
#include "vitral/renderer.h"
#include "vitral/text_lettra.h"

namespace keltatheme {

static constexpr uint32_t TAG_TTCF = 0x74746366;     // "ttcf": a TrueType collection
static constexpr uint32_t SFNT_TRUETYPE = 0x00010000;
static constexpr uint32_t SFNT_TRUE = 0x74727565;    // "true": TrueType outlines (Apple)

uint32_t rd_u32be(base::Bytes b, int64_t offset) {
    if (offset < 0 || (uint64_t)offset > b.size() || b.size() - (uint64_t)offset < 4) return 0;
    size_t o = (size_t)offset;
    return (uint32_t)b[o] << 24 | (uint32_t)b[o + 1] << 16 | (uint32_t)b[o + 2] << 8 | b[o + 3];
}

static uint16_t rd_u16be(base::Bytes b, uint64_t offset) {
    if (offset > b.size() || b.size() - offset < 2) return 0;
    size_t o = (size_t)offset;
    return (uint16_t)(b[o] << 8 | b[o + 1]);
}

static void wr_u32be(base::Span<uint8_t> b, size_t offset, uint32_t v) {
    b[offset] = (uint8_t)(v >> 24);
    b[offset + 1] = (uint8_t)(v >> 16);
    b[offset + 2] = (uint8_t)(v >> 8);
    b[offset + 3] = (uint8_t)v;
}

bool ttc_first_font(base::Bytes c, std::vector<uint8_t>* out) {
    out->clear();
    // All sums in 64 bits: 32-bit offsets and lengths cannot wrap past L.
    const uint64_t L = c.size();
    if (rd_u32be(c, 8) == 0) return false;  // numFonts
    const uint64_t off = rd_u32be(c, 12);
    if (off + 12 > L) return false;
    const uint64_t n = rd_u16be(c, off + 4);
    if (n == 0 || off + 12 + 16 * n > L) return false;
    uint64_t total = 12 + 16 * n;
    for (uint64_t k = 0; k < n; k++) {
        uint64_t rec = off + 12 + 16 * k;
        uint64_t offset = rd_u32be(c, (int64_t)(rec + 8));
        uint64_t length = rd_u32be(c, (int64_t)(rec + 12));
        if (offset + length > L) return false;
        total += (length + 3) & ~uint64_t(3);
    }
    // Records may all point at the same bytes; the copy still has a bound.
    if (total > CJK_FONT_MAX_BYTES) return false;

    out->assign((size_t)total, 0);
    base::Span<uint8_t> o(out->data(), out->size());
    for (size_t i = 0; i < 12; i++) o[i] = c[(size_t)off + i];
    uint64_t pos = 12 + 16 * n;
    for (uint64_t k = 0; k < n; k++) {
        size_t rec = (size_t)(off + 12 + 16 * k);
        size_t dst = (size_t)(12 + 16 * k);
        for (size_t i = 0; i < 8; i++) o[dst + i] = c[rec + i];  // tag, checksum
        uint32_t offset = rd_u32be(c, (int64_t)rec + 8);
        uint32_t length = rd_u32be(c, (int64_t)rec + 12);
        wr_u32be(o, dst + 8, (uint32_t)pos);
        wr_u32be(o, dst + 12, length);
        base::Bytes table = c.slice(offset, (size_t)offset + length);
        base::Span<uint8_t> to = o.slice((size_t)pos, (size_t)pos + length);
        for (size_t i = 0; i < table.size(); i++) to[i] = table[i];
        pos += (length + 3) & ~uint64_t(3);
    }
    return true;
}

static constexpr uint32_t CJK_PROBE = 0x4E00;  // 一, the first unified ideograph

// The font maps a CJK ideograph to a glyph whose outline decodes and has a
// contour: a font whose outlines are all broken (an empty glyf, loca offsets
// past the table) loads, but would draw every CJK label blank.
static bool draws_cjk(base::Bytes font) {
    parse::Result<lettra::Font> loaded = lettra::font_load(font, base::heap_allocator());
    if (!loaded.ok()) return false;
    bool drawn = false;
    if (uint16_t gid = lettra::font_char_glyph(loaded.value, CJK_PROBE)) {
        parse::Outline outline = parse::outline_make(base::heap_allocator());
        drawn = lettra::font_glyph_outline(loaded.value, gid, outline) == parse::Error::None &&
                outline.points.len > 0 && parse::outline_contour_count(outline) > 0;
        parse::outline_destroy(outline);
    }
    lettra::font_destroy(loaded.value);
    return drawn;
}

// The font bytes to register from one file, or false to try the next path.
[[nodiscard]] static bool usable_font(const char* path, std::vector<uint8_t>* font) {
    std::vector<uint8_t> file;
    if (!appdb::read_regular_file(path, CJK_FONT_MAX_BYTES, &file)) return false;
    base::Bytes b(file.data(), file.size());
    if (file.size() >= 16 && rd_u32be(b, 0) == TAG_TTCF) {
        if (!ttc_first_font(b, font)) return false;
    } else {
        *font = std::move(file);
    }
    // Only TrueType outlines: CFF fonts ("OTTO") and anything else are left.
    base::Bytes bytes(font->data(), font->size());
    uint32_t version = rd_u32be(bytes, 0);
    if (version != SFNT_TRUETYPE && version != SFNT_TRUE) return false;
    return draws_cjk(bytes);
}

// The handle of the font in the active back end; negative on failure. The
// text engine's handle is the index of its last font.
static int64_t add_to_back_end(vitral::Renderer* r, base::Bytes font) {
    if (vitral::Text_Lettra* s = r->text.lettra_state) {
        if (!vitral::text_lettra_add_font(s, font)) return -1;
        return int64_t(s->fonts.len) - 1;
    }
    if (!r->text.fs) return -1;
    return vitral::fons::add_font_mem(r->text.fs, "cjk", font);
}

int64_t register_first_cjk_font(vitral::Renderer* r, base::Span<const char* const> paths) {
    if (!r) return -1;
    vitral::Font base = r->text.default_font;
    int64_t index = 0;
    for (const char* path : paths) {
        std::vector<uint8_t> font;
        if (usable_font(path, &font)) {
            // The back end borrows the bytes: they move to their lifelong
            // home before it sees them (moving a buffer keeps its address).
            g_cjk_bytes.push_back(std::move(font));
            const std::vector<uint8_t>& kept = g_cjk_bytes.back();
            int64_t handle = add_to_back_end(r, base::Bytes(kept.data(), kept.size()));
            if (handle >= 0) {
                vitral::font_add_fallback(r, base, (vitral::Font)handle);
                return index;
            }
            g_cjk_bytes.pop_back();  // refused: released at once
        }
        index++;
    }
    return -1;
}

void register_cjk_fallback(vitral::Renderer* r) {
    if (g_cjk_registered) return;
    g_cjk_registered = true;
    register_first_cjk_font(r, base::Span<const char* const>(CJK_FONTS, 4));
}

}  // namespace keltatheme
