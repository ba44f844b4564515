// HarfBuzz set up to do what the shaper does, for comparisons and the
// benchmark: only the shaper's features (ccmp, locl, rlig, liga, clig, calt,
// kern, mark, mkmk), character-level clusters, and HarfBuzz's own canonical
// composition against the font (as the shaper composes). Positions are in
// font units (the font's scale is its units per em).
#pragma once

#include <hb.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/lettra/shape/driver.h"

namespace shape::test {

inline const std::string INTER_REGULAR = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

struct Hb_Glyph {
    uint32_t glyph, cluster;
    int32_t x_advance, y_advance, x_offset, y_offset;
};

struct Hb_Oracle {
    hb_font_t* font;
    hb_buffer_t* buf;
    hb_unicode_funcs_t* ufuncs;
    std::vector<hb_feature_t> features;

    Hb_Oracle(hb_font_t* f, unsigned upem) : font(f) {
        hb_font_set_scale(font, int(upem), int(upem));
        ufuncs = hb_unicode_funcs_reference(hb_unicode_funcs_get_default());
        buf = hb_buffer_create();
        // HarfBuzz's own defaults beyond the shaper's features, turned off.
        for (const char* off : {"-abvm", "-blwm", "-curs", "-dist", "-rclt", "-rvrn", "-ltra", "-ltrm",
                                "-rtla", "-rtlm", "-frac", "-numr", "-dnom", "-rand", "-trak"}) {
            hb_feature_t f;
            if (hb_feature_from_string(off, -1, &f)) features.push_back(f);
        }
    }
    ~Hb_Oracle() {
        hb_buffer_destroy(buf);
        hb_unicode_funcs_destroy(ufuncs);
    }
    Hb_Oracle(const Hb_Oracle&) = delete;
    Hb_Oracle& operator=(const Hb_Oracle&) = delete;

    // Prepares the reused buffer and shapes; what the benchmark times.
    void run(std::string_view text, hb_script_t script, hb_direction_t dir) {
        hb_buffer_clear_contents(buf);
        hb_buffer_set_unicode_funcs(buf, ufuncs);
        hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
        hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
        hb_buffer_set_script(buf, script);
        hb_buffer_set_direction(buf, dir);
        hb_buffer_set_language(buf, hb_language_from_string("en", -1));
        hb_shape(font, buf, features.data(), unsigned(features.size()));
    }

    // The glyphs in logical order.
    std::vector<Hb_Glyph> shape(std::string_view text, hb_script_t script, hb_direction_t dir) {
        run(text, script, dir);
        unsigned n = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        std::vector<Hb_Glyph> out;
        for (unsigned i = 0; i < n; i++)
            out.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].y_advance,
                           pos[i].x_offset, pos[i].y_offset});
        if (dir == HB_DIRECTION_RTL) std::reverse(out.begin(), out.end());
        return out;
    }
};

}  // namespace shape::test
