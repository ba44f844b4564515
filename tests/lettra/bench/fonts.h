// Font files for tests: the real fonts the desktop meets, the fixtures the
// build makes with fontTools, and a test-side loader that runs the required
// table readers over a font's bytes.
//
// Real fonts are Debian's (scripts/setup installs them) and the built-in
// emoji font that the build converts; a missing one fails the test that asks
// for it, never passes it silently.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "lettra/parse/cmap.h"
#include "lettra/parse/glyf.h"
#include "lettra/parse/head.h"
#include "lettra/parse/hmtx.h"
#include "lettra/parse/loca.h"
#include "lettra/parse/reader.h"
#include "lettra/parse/sfnt.h"

namespace bench {

inline std::string build_dir() {
    const char* b = getenv("KELTA_BUILD_DIR");
    return b ? b : "";
}

// Fixture fonts written by tests/lettra/bench/make_fixtures.py at build time.
inline std::string fixture_path(const std::string& name) { return build_dir() + "/tests/lettra/fixtures/" + name; }

inline std::string source_path(const std::string& rel) {
#ifdef KELTA_SOURCE_DIR
    return std::string(KELTA_SOURCE_DIR) + "/" + rel;
#else
    return rel;
#endif
}

// The whole file, or empty when it is missing or not a regular file.
inline std::vector<uint8_t> read_file(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::vector<uint8_t> out(size_t(st.st_size));
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return {};
    size_t got = fread(out.data(), 1, out.size(), f);
    fclose(f);
    if (got != out.size()) return {};
    return out;
}

// The first face of a 'ttcf' collection as a stand-alone sfnt. Table offsets
// in a collection count from the start of the file, so the face's directory
// is moved to offset 0 of a copy and everything else stays in place; empty
// when the face's tables would overlap the moved directory.
inline std::vector<uint8_t> first_face(const std::vector<uint8_t>& ttc) {
    parse::Bytes d(ttc.data(), ttc.size());
    uint32_t tag, num_fonts, face;
    uint16_t num_tables;
    if (!parse::load_u32(d, 0, &tag) || tag != parse::make_tag("ttcf")) return ttc;
    if (!parse::load_u32(d, 8, &num_fonts) || num_fonts == 0 || !parse::load_u32(d, 12, &face) ||
        !parse::load_u16(d, uint64_t(face) + 4, &num_tables))
        return {};
    uint64_t dir_len = 12 + 16 * uint64_t(num_tables);
    if (!parse::fits(d, face, dir_len)) return {};
    for (uint32_t i = 0; i < num_tables; i++) {
        uint32_t off;
        (void)parse::load_u32(d, face + 12 + 16 * i + 8, &off);  // inside: the directory fits
        if (off < dir_len) return {};
    }
    std::vector<uint8_t> out = ttc;
    std::copy(ttc.begin() + face, ttc.begin() + long(face + dir_len), out.begin());
    return out;
}

struct Real_Font {
    const char* name;
    std::string path;
    bool truetype;  // glyf outlines (else CFF)
};

inline std::string twemoji_path() { return build_dir() + "/vitral/fonts/twemoji.ttf"; }

// The fonts the desktop uses or may fall back to, one face each.
inline std::vector<Real_Font> real_fonts() {
    const std::string t = "/usr/share/fonts/truetype/", o = "/usr/share/fonts/opentype/";
    return {
        {"DejaVuSans", t + "dejavu/DejaVuSans.ttf", true},
        {"DejaVuSerif", t + "dejavu/DejaVuSerif.ttf", true},
        {"DroidSansFallback", t + "droid/DroidSansFallbackFull.ttf", true},
        {"WqyMicroHei", t + "wqy/wqy-microhei.ttc", true},
        {"WqyZenHei", t + "wqy/wqy-zenhei.ttc", true},
        {"InterRegular", o + "inter/Inter-Regular.otf", false},
        {"InterBold", o + "inter/Inter-Bold.otf", false},
        {"InterItalic", o + "inter/Inter-Italic.otf", false},
        {"InterBoldItalic", o + "inter/Inter-BoldItalic.otf", false},
        {"Twemoji", twemoji_path(), true},
        {"NotoSansArabic", t + "noto/NotoSansArabic-Regular.ttf", true},
        {"NotoNaskhArabic", t + "noto/NotoNaskhArabic-Regular.ttf", true},
        {"NotoSansHebrew", t + "noto/NotoSansHebrew-Regular.ttf", true},
        {"NotoSansDevanagari", t + "noto/NotoSansDevanagari-Regular.ttf", true},
        {"Unifont", o + "unifont/unifont.otf", false},
    };
}

// A font's bytes with its required tables read, as the font loader reads
// them, for tests that need tables rather than the loader.
struct Test_Font {
    std::vector<uint8_t> bytes;
    parse::Allocator alloc = base::heap_allocator();
    parse::Table_Index index;
    parse::Head_Table head;
    parse::Maxp_Table maxp;
    parse::Hhea_Table hhea;
    parse::Cmap cmap;
    parse::Hmtx_Table hmtx;
    parse::Loca loca;  // TrueType only
    parse::Glyf glyf;
    // Which reader failed first ("" when none) and with what.
    std::string failed;
    parse::Error err = parse::Error::None;

    Test_Font() = default;
    Test_Font(const Test_Font&) = delete;
    Test_Font& operator=(const Test_Font&) = delete;
    ~Test_Font() {
        parse::loca_destroy(loca, alloc);
        parse::cmap_destroy(cmap, alloc);
        parse::table_index_destroy(index, alloc);
    }
    parse::Bytes data() const { return parse::Bytes(bytes.data(), bytes.size()); }
    bool ok() const { return failed.empty(); }
};

// Runs the directory, head, maxp, hhea, cmap, hmtx and, for TrueType
// flavours, loca readers in the loader's order; stops at the first failure.
inline void open_font(Test_Font& f, std::vector<uint8_t> bytes) {
    using namespace parse;
    f.bytes = std::move(bytes);
    auto fail = [&](const char* what, Error e) { f.failed = what, f.err = e; };
    auto idx = parse_table_index(f.data(), f.alloc);
    if (!idx.ok()) return fail("directory", idx.err);
    f.index = idx.value;
    auto find = [&](Tag tag, Bytes* out) {
        auto t = find_table(f.index, f.data(), tag);
        *out = t.value;
        return t.err;
    };
    Bytes t;
    Error e;
    if ((e = find(make_tag("head"), &t)) != Error::None) return fail("head", e);
    auto head = parse_head(t);
    if (!head.ok()) return fail("head", head.err);
    f.head = head.value;
    if ((e = find(make_tag("maxp"), &t)) != Error::None) return fail("maxp", e);
    auto maxp = parse_maxp(t);
    if (!maxp.ok()) return fail("maxp", maxp.err);
    f.maxp = maxp.value;
    if ((e = find(make_tag("hhea"), &t)) != Error::None) return fail("hhea", e);
    auto hhea = parse_hhea(t);
    if (!hhea.ok()) return fail("hhea", hhea.err);
    f.hhea = hhea.value;
    if ((e = find(make_tag("cmap"), &t)) != Error::None) return fail("cmap", e);
    auto cmap = parse_cmap(t, f.alloc);
    if (!cmap.ok()) return fail("cmap", cmap.err);
    f.cmap = cmap.value;
    if ((e = find(make_tag("hmtx"), &t)) != Error::None) return fail("hmtx", e);
    auto hmtx = parse_hmtx(t, f.hhea.number_of_h_metrics, f.maxp.num_glyphs);
    if (!hmtx.ok()) return fail("hmtx", hmtx.err);
    f.hmtx = hmtx.value;
    if (f.index.sfnt_version == SFNT_OTTO) return;
    if ((e = find(make_tag("loca"), &t)) != Error::None) return fail("loca", e);
    auto loca = parse_loca(t, f.head.index_to_loc_format, f.maxp.num_glyphs, f.alloc);
    if (!loca.ok()) return fail("loca", loca.err);
    f.loca = loca.value;
    if ((e = find(make_tag("glyf"), &t)) != Error::None) return fail("glyf", e);
    f.glyf = Glyf{t};
}

inline void open_font_file(Test_Font& f, const std::string& path) { open_font(f, first_face(read_file(path))); }

}  // namespace bench
