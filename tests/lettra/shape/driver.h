// A font opened in lettra and in HarfBuzz, the oracle, and HarfBuzz's glyphs
// for a text, for comparisons of the shaper's steps against it.
#pragma once

#include <hb.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "lettra/lettra.h"
#include "tests/lettra/bench/fonts.h"

namespace shape::test {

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
