// A test-side shaper for the Arabic and Indic steps until the real one
// lands: the character map, the script's own step, then the common
// substitution features, with clusters and ignorable flags following their
// glyphs. No positioning: the comparisons are about glyph ids and order.
// Also opens the same font in HarfBuzz, the oracle.
#pragma once

#include <hb.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "lettra/lettra.h"
#include "lettra/parse/cmap.h"
#include "lettra/shape/arabic.h"
#include "lettra/shape/indic.h"
#include "tests/lettra/bench/fonts.h"

namespace shape::test {

inline bool default_ignorable(uint32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

struct Shaped {
    std::vector<uint16_t> glyphs;
    std::vector<uint32_t> clusters;
};

// One run in one script, as the shaper does it up to the end of substitution
// (ignorable glyphs replaced by the space glyph at the end). Every array
// lives in a (scratch) allocator.
struct Shaped_Bufs {
    base::Buf<uint16_t> glyphs;
    base::Buf<uint32_t> clusters;
};

inline Shaped_Bufs drive_bufs(const lettra::Font& font, std::string_view text, parse::Tag script,
                              base::Allocator a) {
    base::Buf<uint16_t> glyphs;
    base::Buf<uint32_t> clusters, cps;
    base::Buf<bool> ignorable;
    for (size_t i = 0; i < text.size();) {
        uint32_t at = uint32_t(i);
        uint32_t cp = base::utf8_next(text, &i);
        base::buf_push(glyphs, a, parse::cmap_lookup(font._cmap, int32_t(cp)));
        base::buf_push(clusters, a, at);
        base::buf_push(cps, a, cp);
        base::buf_push(ignorable, a, default_ignorable(cp));
    }
    if (font._has_gsub) {
        if (script == parse::make_tag("arab"))
            arabic_shape(font._gsub, glyphs.span(), cps.span(), a);
        else if (indic_script(script))
            indic_shape(font._gsub, script, glyphs, clusters, ignorable, cps.span(), a);
        const parse::Tag common[] = {parse::make_tag("ccmp"), parse::make_tag("locl"), parse::make_tag("rlig"),
                                     parse::make_tag("liga"), parse::make_tag("clig"), parse::make_tag("calt")};
        base::Buf<uint32_t> origins;
        for (parse::Tag f : common) {
            size_t before = glyphs.len;
            parse::gsub_apply_feature(font._gsub, glyphs, script, f, a, &origins);
            if (glyphs.len == before) continue;
            for (size_t k = 0; k < glyphs.len; k++) {
                clusters[k] = clusters[origins[k]];
                ignorable[k] = ignorable[origins[k]];
            }
            clusters.len = ignorable.len = glyphs.len;
        }
        base::buf_free(origins, a);
    }
    uint16_t space = parse::cmap_lookup(font._cmap, 0x20);
    for (size_t k = 0; k < glyphs.len; k++)
        if (ignorable[k]) glyphs[k] = space;
    base::buf_free(cps, a);
    base::buf_free(ignorable, a);
    return {glyphs, clusters};
}

inline Shaped drive(const lettra::Font& font, std::string_view text, parse::Tag script, base::Allocator a) {
    Shaped_Bufs b = drive_bufs(font, text, script, a);
    Shaped out;
    out.glyphs.assign(b.glyphs.ptr, b.glyphs.ptr + b.glyphs.len);
    out.clusters.assign(b.clusters.ptr, b.clusters.ptr + b.clusters.len);
    base::buf_free(b.glyphs, a);
    base::buf_free(b.clusters, a);
    return out;
}

// A font file loaded for both engines; bytes stay alive with it.
struct Both_Font {
    std::vector<uint8_t> bytes;
    lettra::Font font{};
    bool ok = false;
    hb_face_t* face = nullptr;
    hb_font_t* hb = nullptr;

    explicit Both_Font(const std::string& path) : bytes(bench::read_file(path)) {
        if (bytes.empty()) return;
        auto r = lettra::font_load(base::Bytes(bytes.data(), bytes.size()), base::heap_allocator());
        if (!r.ok()) return;
        font = r.value;
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face = hb_face_create(blob, 0);
        hb_blob_destroy(blob);
        hb = hb_font_create(face);
        ok = true;
    }
    ~Both_Font() {
        if (ok) lettra::font_destroy(font);
        if (hb) hb_font_destroy(hb);
        if (face) hb_face_destroy(face);
    }
    Both_Font(const Both_Font&) = delete;
    Both_Font& operator=(const Both_Font&) = delete;

    uint16_t named(const std::string& name) const {
        hb_codepoint_t g = 0;
        hb_font_get_glyph_from_name(hb, name.c_str(), int(name.size()), &g);
        return uint16_t(g);
    }
    std::string name_of(uint16_t g) const {
        char buf[64];
        hb_font_get_glyph_name(hb, g, buf, sizeof buf);
        return buf;
    }
    std::string names(const std::vector<uint16_t>& gs) const {
        std::string s;
        for (uint16_t g : gs) s += (s.empty() ? "" : " ") + name_of(g);
        return s;
    }
};

// HarfBuzz's glyphs for text in logical order (right-to-left output is
// turned back), with its default features.
inline std::vector<uint16_t> hb_glyphs(hb_font_t* font, hb_buffer_t* buf, std::string_view text,
                                       hb_script_t script, hb_direction_t dir) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_set_script(buf, script);
    hb_buffer_set_direction(buf, dir);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    std::vector<uint16_t> out;
    for (unsigned k = 0; k < n; k++) out.push_back(uint16_t(info[k].codepoint));
    if (dir == HB_DIRECTION_RTL) std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace shape::test
