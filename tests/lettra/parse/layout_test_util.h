// Fonts for the layout tests: the bytes with their table directory for the
// engine under test, and the same bytes opened in HarfBuzz, which maps
// characters and glyph names to glyph ids and serves as the oracle.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lettra/parse/gpos.h"
#include "lettra/parse/gsub.h"
#include "lettra/parse/sfnt.h"

namespace parse::test {

inline std::string fixture_path(const char* name) { return std::string(LAYOUT_FIXTURES_DIR) + "/" + name; }

// Owns the font bytes, the table index and both HarfBuzz handles. Copying is deleted because two
// objects would release the same handles and index.
struct Test_Font {
    std::vector<uint8_t> bytes;
    Table_Index index;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;

    Test_Font() = default;
    Test_Font(const Test_Font&) = delete;
    Test_Font& operator=(const Test_Font&) = delete;
    // Runs before the members are destroyed, so bytes is still alive while HarfBuzz lets go of it.
    // The null checks cover an object whose load failed or was not called.
    ~Test_Font() {
        if (font) hb_font_destroy(font);
        if (face) hb_face_destroy(face);
        table_index_destroy(index, base::heap_allocator());
    }

    // Call it once per object, as the file is appended to bytes. False means the file did not open
    // or its table directory was refused; face and font then stay null.
    bool load(const std::string& path) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return false;
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        fclose(f);
        auto idx = parse_table_index(data(), base::heap_allocator());
        if (!idx.ok()) return false;
        index = idx.value;
        // READONLY makes HarfBuzz use this memory without a copy, so bytes must not be resized or
        // changed from here on.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face = hb_face_create(blob, 0);
        // The face holds its own reference to the blob, so this drops just the local one.
        hb_blob_destroy(blob);
        font = hb_font_create(face);  // scale = units per em: results in font units
        return true;
    }

    Bytes data() const { return Bytes(bytes.data(), bytes.size()); }
    // The error is dropped; a tag that is not in the index gives an empty span.
    Bytes table(Tag tag) const {
        auto t = find_table(index, data(), tag);
        return t.value;
    }
    Gsub gsub() const { return new_gsub(table(make_tag("GSUB"))).value; }
    Gpos gpos() const { return new_gpos(table(make_tag("GPOS"))).value; }

    uint16_t glyph_of(uint32_t cp) const {
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(font, cp, &g);
        return uint16_t(g);
    }
    uint16_t glyph_named(const std::string& name) const {
        hb_codepoint_t g = 0;
        hb_font_get_glyph_from_name(font, name.c_str(), int(name.size()), &g);
        return uint16_t(g);
    }
    std::string name_of(uint16_t g) const {
        char buf[64];
        hb_font_get_glyph_name(font, g, buf, sizeof buf);
        return buf;
    }
    int32_t advance(uint16_t g) const { return hb_font_get_glyph_h_advance(font, g); }

    // Glyphs of UTF-8 text through the character map.
    std::vector<uint16_t> glyphs_of(const std::string& utf8) const {
        std::vector<uint16_t> out;
        hb_buffer_t* b = hb_buffer_create();
        hb_buffer_add_utf8(b, utf8.c_str(), int(utf8.size()), 0, -1);
        unsigned n;
        // The buffer is not shaped, so codepoint still holds the character, not a glyph id. info
        // points into the buffer and must be read before the buffer is destroyed.
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
        for (unsigned i = 0; i < n; i++) out.push_back(glyph_of(info[i].codepoint));
        hb_buffer_destroy(b);
        return out;
    }
    // Glyph names joined by spaces.
    std::string names(base::Span<const uint16_t> glyphs) const {
        std::string s;
        for (uint16_t g : glyphs) s += (s.empty() ? "" : " ") + name_of(g);
        return s;
    }
};

// Needs four characters, trailing spaces included. The uint8_t casts keep a byte of 0x80 or more
// from being sign-extended over the others; "liga" gives 0x6C696761.
inline Tag tag_of(const std::string& s) {
    return (Tag(uint8_t(s[0])) << 24) | (Tag(uint8_t(s[1])) << 16) | (Tag(uint8_t(s[2])) << 8) | Tag(uint8_t(s[3]));
}

}  // namespace parse::test
