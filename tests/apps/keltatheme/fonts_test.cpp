// CJK fallback fonts: the big-endian reader, the collection rebuild on
// hand-made collections and on Debian's wqy-microhei.ttc against
// fontTools' TTCollection, and registration into a glyph-atlas text state
// (no GPU needed) from lists of real and fixture font files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/keltatheme/fonts.h"
#include "base/arena.h"
#include "vitral/fonts.h"
#include "vitral/fontstash.h"
#include "vitral/renderer.h"
#include "vitral/text.h"
#include "vitral/text_lettra.h"

using namespace keltatheme;
namespace fons = vitral::fons;

namespace {

// Tests that need this collection skip themselves when it is missing. The two paths below only
// decide what the last test expects.
const char* const MICROHEI = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* const ZENHEI = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const char* const DROID = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// Asks stat, so a link is followed and a folder counts as existing too.
bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// for existence first where that matters.
std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> b;
    FILE* f = fopen(path.c_str(), "rbe");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

bool write_all(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = fopen(path.c_str(), "wbe");
    if (!f) return false;
    // An empty vector is not handed to fwrite, as its data pointer may be null.
    bool ok = b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may reach the disk only here, and fail only here.
    return fclose(f) == 0 && ok;
}

// Passes on the vector's own pointer and size. In a call such as bytes(read_all(path)) the
// temporary vector lives until the whole expression ends, so the pointer holds during the call.
base::Bytes bytes(const std::vector<uint8_t>& v) { return base::Bytes(v.data(), v.size()); }

// Writes v with its highest byte first, as font files store numbers: 0x74746366 becomes 74 74 63
// 66. The vector grows with zero bytes when the four do not fit; existing bytes around them stay.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    b[at] = (uint8_t)(v >> 24), b[at + 1] = (uint8_t)(v >> 16), b[at + 2] = (uint8_t)(v >> 8), b[at + 3] = (uint8_t)v;
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = (uint8_t)(v >> 8), b[at + 1] = (uint8_t)v;
}

// A collection of one face whose tables have the given offsets and
// lengths; the table bytes count up from 1.
struct Table {
    // The offset counts from the start of the collection, not from the face. The rebuilt font has
    // to replace it, since its tables move.
    uint32_t tag, offset, length;
};
// Lays out a 16-byte collection header, then the face's 12-byte offset table at 16, then one
// 16-byte record per table from 28 on. Two records end at 28 + 32 = 60, so tables placed at 100
// and 120 do not touch them. Offsets and lengths are written as given, even when they lead outside
// the file, because the malformed cases need that.
std::vector<uint8_t> collection(const std::vector<Table>& tables, size_t size) {
    std::vector<uint8_t> c(size, 0);
    put32(c, 0, 0x74746366);  // ttcf
    put32(c, 4, 0x00010000);
    put32(c, 8, 1);
    // The offset of the only face: its offset table follows the header directly.
    put32(c, 12, 16);
    put32(c, 16, 0x00010000);
    put16(c, 20, (uint16_t)tables.size());
    put16(c, 22, 0x0010), put16(c, 24, 0x0001), put16(c, 26, 0x0000);
    for (size_t k = 0; k < tables.size(); k++) {
        size_t rec = 28 + 16 * k;
        put32(c, rec, tables[k].tag);
        // A recognisable value per record, not a sum over the table's bytes. A rebuild that worked
        // out the checksum itself would not give 0xC0DE0000 for the first table.
        put32(c, rec + 4, 0xC0DE0000u + (uint32_t)k);
        put32(c, rec + 8, tables[k].offset);
        put32(c, rec + 12, tables[k].length);
        // Fills only the part of a table that lies inside the file. The offset is widened to
        // size_t before adding, so with a 64-bit size_t an offset of 0xFFFFFFF0 stays far outside
        // and does not wrap round to the start.
        for (uint32_t i = 0; i < tables[k].length && (size_t)tables[k].offset + i < c.size(); i++)
            c[tables[k].offset + i] = (uint8_t)(1 + i);
    }
    return c;
}

TEST(Fonts, Rd_U32be) {
    std::vector<uint8_t> b = {0x12, 0x34, 0x56, 0x78, 0x9a};
    struct Case {
        int64_t offset;
        uint32_t want;
    };
    // With five bytes, offset 1 is the last with four bytes to read; from 2 on the answer is 0 and
    // not a partial number. The two extreme offsets would upset a check that adds 4 to the offset
    // or converts it to unsigned carelessly.
    const Case CASES[] = {{0, 0x12345678}, {1, 0x3456789a}, {2, 0}, {5, 0}, {-1, 0}, {INT64_MIN, 0}, {INT64_MAX, 0}};
    for (const Case& c : CASES) EXPECT_EQ(rd_u32be(bytes(b), c.offset), c.want) << c.offset;
    EXPECT_EQ(rd_u32be(base::Bytes(), 0), 0u);
}

// Two tables of lengths 5 and 8: 12 + 32 + 8 + 8 = 60 bytes, the first at
// 44 and the second at 52, with zero padding.
TEST(Fonts, Ttc_Small_Case) {
    // The first length is 5 and so no multiple of four, which forces padding before the second
    // table.
    std::vector<uint8_t> c = collection({{0x61616161, 100, 5}, {0x62626262, 120, 8}}, 128);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ttc_first_font(bytes(c), &out));
    ASSERT_EQ(out.size(), 60u);
    // These 12 bytes hold the version and the table count. One face keeps all its tables, so they
    // can be taken over unchanged.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 12, c.begin() + 16)) << "offset table copied";
    base::Bytes o = bytes(out);
    EXPECT_EQ(rd_u32be(o, 12), 0x61616161u);
    EXPECT_EQ(rd_u32be(o, 16), 0xC0DE0000u) << "checksum copied";
    // The offset is new, 12 + 2 * 16 = 44 in place of 100, while the length next to it stays 5:
    // padding takes up room but is not counted.
    EXPECT_EQ(rd_u32be(o, 20), 44u);
    EXPECT_EQ(rd_u32be(o, 24), 5u);
    EXPECT_EQ(rd_u32be(o, 28), 0x62626262u);
    // The first table starts at 44 and takes 8 bytes with its padding, so the second moves from
    // 120 to 52.
    EXPECT_EQ(rd_u32be(o, 36), 52u);
    EXPECT_EQ(rd_u32be(o, 40), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 44, out.begin() + 52), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 52, out.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Most cases start from the valid collection of the test above and change one field, so that field
// is what the rebuild has to refuse.
TEST(Fonts, Ttc_Malformed_Table) {
    struct Case {
        const char* what;
        std::vector<uint8_t> c;
    };
    std::vector<Case> cases;
    // Builds a new collection on each call, so a change made for one case does not reach the next.
    auto base = [] { return collection({{0x61616161, 100, 5}, {0x62626262, 120, 8}}, 128); };
    {
        auto c = base();
        put32(c, 8, 0);
        cases.push_back({"no fonts", c});
    }
    {
        auto c = base();
        // The offset table would start at 117 and need 12 bytes, ending at 129 in a file of 128.
        put32(c, 12, 128 - 11);
        cases.push_back({"offset table past the end", c});
    }
    {
        auto c = base();
        put32(c, 12, 0xFFFFFFF8u);  // + 12 wraps to 4 in 32 bits
        cases.push_back({"offset table wrapping", c});
    }
    {
        auto c = base();
        put16(c, 20, 0);
        cases.push_back({"no tables", c});
    }
    {
        auto c = base();
        // Seven records would end at 28 + 7 * 16 = 140, past the 128 bytes; six would still fit,
        // at 124.
        put16(c, 20, 7);
        cases.push_back({"directory past the end", c});
    }
    // 121 + 8 = 129. The valid collection ends its second table at exactly 128, so the two
    // together pin the limit to the byte.
    cases.push_back({"table one byte past the end", collection({{0x61616161, 100, 5}, {0x62626262, 121, 8}}, 128)});
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits: inside the file unless summed in 64.
    cases.push_back({"offset + length wrapping", collection({{0x61616161, 0xFFFFFFF0u, 0x20}}, 128)});
    cases.push_back({"length wrapping", collection({{0x61616161, 0x10, 0xFFFFFFF8u}}, 128)});
    cases.push_back({"too short", std::vector<uint8_t>{0x74, 0x74, 0x63, 0x66, 0, 1}});
    cases.push_back({"empty", {}});
    {
        // Thousands of records over the same bytes: the copy would not fit the cap.
        std::vector<Table> many(2000, Table{0x61616161, 40000, 40000});
        // Each table lies inside the file, 40000 + 40000 = 80000, so no single record is at fault.
        // Together they ask for 2000 * 40000 = 80 million bytes from a file of 80000.
        cases.push_back({"copy larger than the cap", collection(many, 80000)});
    }
    for (const Case& c : cases) {
        // The vector starts with a byte in it, to show that a refusal also empties the output and
        // leaves nothing from before.
        std::vector<uint8_t> out = {9};
        EXPECT_FALSE(ttc_first_font(bytes(c.c), &out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

// The first face of Debian's wqy-microhei.ttc rebuilt: fontTools reads it
// as a font whose tables are byte for byte those of face 0 of the
// collection as its TTCollection reads them.
TEST(Fonts, Ttc_Microhei_Equals_Face_Zero) {
    if (!exists(MICROHEI)) GTEST_SKIP() << MICROHEI << " missing (Debian fonts-wqy-microhei)";
    std::vector<uint8_t> c = read_all(MICROHEI);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ttc_first_font(bytes(c), &out));
    // The result starts with the TrueType version number and no longer with the collection tag, so
    // it reads as a plain font file.
    EXPECT_EQ(rd_u32be(bytes(out), 0), 0x00010000u);
    char dir[] = "/tmp/kelta-ttc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string font = std::string(dir) + "/face0.ttf";
    ASSERT_TRUE(write_all(font, out));
    std::string script = std::string(dir) + "/compare.py";
    FILE* f = fopen(script.c_str(), "we");
    ASSERT_NE(f, nullptr);
    // The script compares raw table bytes and stored checksums through the readers, without
    // decoding any table. It first compares the sorted tag lists, so a missing or extra table is
    // reported as such.
    fputs("import sys\n"
          "from fontTools.ttLib import TTCollection, TTFont\n"
          "face = TTCollection(sys.argv[1], lazy=True).fonts[0]\n"
          "mine = TTFont(sys.argv[2], lazy=True)\n"
          "a, b = sorted(face.reader.keys()), sorted(mine.reader.keys())\n"
          "if a != b: sys.exit('tags differ: %r %r' % (a, b))\n"
          "for t in a:\n"
          "    if face.reader[t] != mine.reader[t]: sys.exit('table %s differs' % t)\n"
          "    if face.reader.tables[t].checkSum != mine.reader.tables[t].checkSum: sys.exit('checksum ' + t)\n"
          "print(len(a), 'tables equal')\n",
          f);
    fclose(f);
    // Error output is joined to the pipe because sys.exit with a text prints it there; the text
    // then appears in the failure message.
    std::string cmd = "/usr/bin/python3 '" + script + "' '" + MICROHEI + "' '" + font + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) said += buf;
    // sys.exit with a text ends Python with status 1, so any difference shows here. The printed
    // line is checked as well, to know that the script ran to its end.
    int status = pclose(p);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("tables equal"), std::string::npos) << said;
    system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// ---- registration into the glyph-atlas back end -----------------------------

struct Register : ::testing::Test {
    vitral::Renderer r;
    std::string dir;
    void SetUp() override {
        state_reset();
        r.text.fs = fons::create(fons::Params{1024, 1024, nullptr, nullptr, nullptr});
        ASSERT_NE(r.text.fs, nullptr);
        int inter = fons::add_font_mem(r.text.fs, "inter", vitral::font_inter_regular());
        ASSERT_GE(inter, 0);
        r.text.default_font = (vitral::Font)inter;
        char t[] = "/tmp/kelta-cjk-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override {
        fons::destroy(r.text.fs);
        state_reset();  // the back end that borrowed the kept bytes is gone
        system(("rm -rf '" + dir + "'").c_str());
        base::arena_reset(base::g_scratch);
    }
    std::string file(const char* name, const std::vector<uint8_t>& b) {
        std::string p = dir + "/" + name;
        EXPECT_TRUE(write_all(p, b));
        return p;
    }
    // The face that draws cp when the default font is asked for it.
    int drawing_font(uint32_t cp) {
        char utf8[5] = {};
        if (cp < 0x80) utf8[0] = (char)cp;
        else if (cp < 0x800) utf8[0] = (char)(0xC0 | cp >> 6), utf8[1] = (char)(0x80 | (cp & 0x3F));
        else utf8[0] = (char)(0xE0 | cp >> 12), utf8[1] = (char)(0x80 | ((cp >> 6) & 0x3F)), utf8[2] = (char)(0x80 | (cp & 0x3F));
        fons::reset_state(r.text.fs, (int)r.text.default_font, 16);
        fons::Text_Iter it;
        fons::Quad q;
        EXPECT_TRUE(fons::text_iter_init(r.text.fs, &it, 0, 0, utf8, fons::Bitmap::Required));
        EXPECT_TRUE(fons::text_iter_next(r.text.fs, &it, &q));
        it.prev_glyph = -1;
        // Past the one character: false; only its effect on prev_font counts.
        (void)fons::text_iter_next(r.text.fs, &it, &q);
        return it.prev_font;
    }
};

TEST_F(Register, Only_The_Third_Path_Exists) {
    if (!exists(MICROHEI)) GTEST_SKIP() << MICROHEI << " missing";
    const char* const paths[] = {"/nonexistent/a.ttf", "/nonexistent/b.ttc", MICROHEI, "/nonexistent/d.ttf"};
    int before = fons::font_count(r.text.fs);
    EXPECT_EQ(register_first_cjk_font(&r, paths), 2);
    int cjk = fons::find_font(r.text.fs, "cjk");
    ASSERT_EQ(cjk, before) << "one font was added, as \"cjk\"";
    EXPECT_EQ(fons::font_count(r.text.fs), before + 1);
    EXPECT_NE(fons::glyph_index(r.text.fs, cjk, 0x4E2D), 0) << "中 is in the font";
    // The default face falls back to it for CJK, and keeps its own Latin.
    EXPECT_EQ(drawing_font(0x4E2D), cjk);
    EXPECT_EQ(drawing_font('A'), (int)r.text.default_font);
    // Its bytes are the rebuilt first face, kept for the rest of the process.
    ASSERT_EQ(g_cjk_bytes.size(), 1u);
    std::vector<uint8_t> face;
    ASSERT_TRUE(ttc_first_font(bytes(read_all(MICROHEI)), &face));
    EXPECT_EQ(g_cjk_bytes.back(), face);
}

TEST_F(Register, Unusable_Files_Are_Skipped_In_Order) {
    if (!exists(MICROHEI)) GTEST_SKIP() << MICROHEI << " missing";
    std::vector<uint8_t> otto = {'O', 'T', 'T', 'O', 0, 1, 0, 0};
    otto.resize(4096, 0);
    std::vector<uint8_t> junk_tt = {0, 1, 0, 0, 0, 3};
    junk_tt.resize(4096, 0x55);
    std::vector<uint8_t> short_ttc = collection({{0x61616161, 100, 5}}, 128);
    put32(short_ttc, 28 + 12, 29);  // the table runs past the end
    std::string fifo = dir + "/pipe.ttf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string sub = dir + "/folder.ttf";
    mkdir(sub.c_str(), 0755);
    const std::string list[] = {
        file("cff.otf", otto),          // CFF outlines: not taken even if it covered CJK
        file("bad.ttc", short_ttc),     // malformed collection
        file("junk.ttf", junk_tt),      // TrueType tag, but the back end refuses it
        file("empty.ttf", {}),
        fifo, sub,
        MICROHEI,
    };
    std::vector<const char*> paths;
    for (const std::string& p : list) paths.push_back(p.c_str());
    int before = fons::font_count(r.text.fs);
    alarm(20);
    EXPECT_EQ(register_first_cjk_font(&r, base::Span<const char* const>(paths.data(), paths.size())), 6);
    alarm(0);
    EXPECT_EQ(fons::font_count(r.text.fs), before + 1);
    EXPECT_EQ(g_cjk_bytes.size(), 1u) << "refused fonts were released";
}

TEST_F(Register, None_Usable_Registers_Nothing) {
    const char* const paths[] = {"/nonexistent/a.ttf", "/nonexistent/b.ttc"};
    int before = fons::font_count(r.text.fs);
    EXPECT_EQ(register_first_cjk_font(&r, paths), -1);
    EXPECT_EQ(fons::font_count(r.text.fs), before);
    // With no fallback registered the default face stays in charge even of a character that the
    // test above needed the CJK font for.
    EXPECT_EQ(drawing_font(0x4E2D), (int)r.text.default_font);
}

// The process's own attempt: the fixed list, once. On Debian 12 with
// fonts-droid-fallback the first path is the one taken.
TEST_F(Register, Once_Per_Process_From_The_Fixed_List) {
    int before = fons::font_count(r.text.fs);
    register_cjk_fallback(&r);
    EXPECT_TRUE(g_cjk_registered);
    bool any = false;
    for (const char* p : CJK_FONTS) any = any || exists(p);
    if (!any) {
        EXPECT_EQ(fons::font_count(r.text.fs), before);
        return;
    }
    EXPECT_EQ(fons::font_count(r.text.fs), before + 1);
    int cjk = fons::find_font(r.text.fs, "cjk");
    EXPECT_EQ(drawing_font(0x6587), cjk);  // 文
    if (exists(DROID)) {
        EXPECT_EQ(g_cjk_bytes.back(), read_all(DROID));
    } else if (exists(ZENHEI)) {
        EXPECT_EQ(rd_u32be(bytes(g_cjk_bytes.back()), 0), 0x00010000u);
    }
    // Not repeated, whatever happens to the files or the list.
    register_cjk_fallback(&r);
    EXPECT_EQ(fons::font_count(r.text.fs), before + 1);
}

// ---- registration into the text engine ---------------------------------------

// The toolkit's engine state over the built-in faces and the emoji font, as
// renderer start-up leaves it (no GPU needed).
struct Register_Engine : ::testing::Test {
    vitral::Renderer r;
    void SetUp() override {
        state_reset();
        r.text.atlas_w = r.text.atlas_h = vitral::ATLAS_START_SIZE;
        ASSERT_TRUE(vitral::text_init_lettra(&r.text));
        vitral::text_load_emoji(&r.text, &r);
    }
    void TearDown() override {
        vitral::text_lettra_free(r.text.lettra_state);
        r.text.lettra_state = nullptr;
        state_reset();
        base::arena_reset(base::g_scratch);
    }
};

TEST_F(Register_Engine, Handle_5_Joins_The_Chain_Behind_The_Emoji) {
    if (!exists(MICROHEI)) GTEST_SKIP() << MICROHEI << " missing";
    vitral::Text_Lettra* s = r.text.lettra_state;
    ASSERT_EQ(s->fonts.len, 5u);
    const char* const paths[] = {"/nonexistent/a.ttf", MICROHEI};
    EXPECT_EQ(register_first_cjk_font(&r, paths), 1);
    ASSERT_EQ(s->fonts.len, 6u) << "handles 0-3 Inter, 4 emoji, 5 CJK";
    ASSERT_EQ(s->fallback_chain.len, 2u);
    EXPECT_EQ(s->fallback_chain[0], 4);
    EXPECT_EQ(s->fallback_chain[1], 5);
    EXPECT_EQ(g_cjk_bytes.size(), 1u);
    // The engine font borrows the kept bytes.
    EXPECT_EQ(s->fonts[5]->_data.data(), g_cjk_bytes.back().data());
    // Every face's stack ends with it.
    base::Span<const lettra::Font* const> st = vitral::text_lettra_stack(s, 3);
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[2], s->fonts[5]);
    // 中 is measured with it: a full-width advance instead of a missing box.
    vitral::Text_Env env(&r);
    EXPECT_GT(vitral::measure_text(env, "\u4e2d", 16, 0).x, 10);
}

TEST_F(Register_Engine, A_Font_The_Engine_Refuses_Is_Skipped) {
    if (!exists(MICROHEI)) GTEST_SKIP() << MICROHEI << " missing";
    char t[] = "/tmp/kelta-cjk-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    std::string junk = std::string(t) + "/junk.ttf";
    std::vector<uint8_t> junk_tt(4096, 0x55);  // a TrueType tag, then nothing usable
    const uint8_t head[6] = {0, 1, 0, 0, 0, 3};
    for (size_t i = 0; i < 6; i++) junk_tt[i] = head[i];
    ASSERT_TRUE(write_all(junk, junk_tt));
    const char* const paths[] = {junk.c_str(), MICROHEI};
    EXPECT_EQ(register_first_cjk_font(&r, paths), 1);
    EXPECT_EQ(r.text.lettra_state->fonts.len, 6u);
    EXPECT_EQ(g_cjk_bytes.size(), 1u) << "the refused font was released";
    system(("rm -rf '" + std::string(t) + "'").c_str());
}

// A sfnt table's record in the directory: the offset of its record, or 0.
size_t table_record(const std::vector<uint8_t>& f, uint32_t tag) {
    base::Bytes b = bytes(f);
    uint32_t n = rd_u32be(b, 4) >> 16;
    for (uint32_t k = 0; k < n; k++)
        if (rd_u32be(b, 12 + 16 * k) == tag) return 12 + 16 * k;
    return 0;
}

// Droid's fallback font with its outlines broken in one way each: the
// engine still loads it and it maps 一, but it would draw nothing, so the
// intact font after it is taken; a Latin-only font is passed over too.
TEST_F(Register_Engine, Broken_Outlines_Are_Skipped_For_The_Next) {
    if (!exists(DROID) || !exists(MICROHEI)) GTEST_SKIP() << "Debian's Droid or WenQuanYi font missing";
    const std::vector<uint8_t> droid = read_all(DROID);
    const size_t glyf = table_record(droid, 0x676C7966), loca = table_record(droid, 0x6C6F6361);
    ASSERT_NE(glyf, 0u);
    ASSERT_NE(loca, 0u);
    auto fill = [](std::vector<uint8_t> f, size_t rec, uint8_t v) {
        base::Bytes b = bytes(f);
        uint32_t at = rd_u32be(b, (int64_t)rec + 8), len = rd_u32be(b, (int64_t)rec + 12);
        std::fill(f.begin() + at, f.begin() + at + len, v);
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> font;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> f = droid;
        put32(f, glyf + 12, 0);
        cases.push_back({"zero-length glyf", f});
    }
    cases.push_back({"loca all 0xFFFF", fill(droid, loca, 0xFF)});
    // 0x7F7F contours: the end-point array runs past every glyph's bytes.
    cases.push_back({"outlines failing", fill(droid, glyf, 0x7F)});
    cases.push_back({"outlines all empty (loca all 0)", fill(droid, loca, 0)});
    cases.push_back({"no CJK in the character map", read_all("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")});
    char t[] = "/tmp/kelta-cjk-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    const std::string broken = std::string(t) + "/broken.ttf";
    vitral::Text_Lettra* s = r.text.lettra_state;
    for (const Case& c : cases) {
        ASSERT_TRUE(write_all(broken, c.font));
        const char* const paths[] = {broken.c_str(), MICROHEI};
        size_t fonts = s->fonts.len, kept = g_cjk_bytes.size();
        EXPECT_EQ(register_first_cjk_font(&r, paths), 1) << c.what;
        EXPECT_EQ(s->fonts.len, fonts + 1) << c.what;
        ASSERT_EQ(g_cjk_bytes.size(), kept + 1) << c.what;
        EXPECT_NE(g_cjk_bytes.back(), c.font) << c.what;
    }
    // The intact font in the first place is the one taken.
    const char* const intact[] = {DROID, MICROHEI};
    EXPECT_EQ(register_first_cjk_font(&r, intact), 0);
    EXPECT_EQ(g_cjk_bytes.back(), droid);
    system(("rm -rf '" + std::string(t) + "'").c_str());
}

}  // namespace
