// CFF2 outlines of fontTools-built fixture fonts against fontTools' own
// drawing of them, at the default instance and at three others.
//
// fontTools gives the curves; the expected outline is those curves put
// through the same flattening the interpreter uses, so the two must agree
// point for point. The fixtures cover FDSelect format 3 with an out-of-range
// font DICT index, local and global subroutines, hint masks, every curve
// operator with blends, and a table without a variation store.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lettra/parse/cff2.h"
#include "lettra/parse/cff_charstring.h"
#include "lettra/parse/sfnt.h"

namespace parse {
namespace {

const Allocator heap = base::heap_allocator();

std::string make_fixtures() {
    char dir[] = "/tmp/kelta-cff2-XXXXXX";
    if (!mkdtemp(dir)) return {};
    std::string cmd = std::string("/usr/bin/python3 ") + KELTA_SOURCE_DIR + "/tests/lettra/parse/cff2_fixtures.py " + dir;
    if (std::system(cmd.c_str()) != 0) return {};
    return dir;
}

std::vector<uint8_t> read_whole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Expected_Glyph {
    uint32_t gid = 0;
    std::vector<float> coords;
    std::vector<std::string> ops;  // "m x y", "l x y", "c x1 y1 x2 y2 x3 y3"
};

// The outline fontTools' segments make when flattened like a charstring.
void expected_outline(const Expected_Glyph& g, Outline& out) {
    out.points.len = 0;
    out.contour_ends.len = 0;
    Cs_State st;
    st.out = &out;
    for (const std::string& op : g.ops) {
        std::istringstream in(op);
        char kind = 0;
        float v[6] = {};
        in >> kind;
        for (int i = 0; i < (kind == 'c' ? 6 : 2); i++) in >> v[i];
        if (kind == 'm') {
            close_contour(st);
            st.contour_open = true;
            st.contour_start = out.points.len;
            EXPECT_TRUE(emit_point(st, v[0], v[1]));
        } else if (kind == 'l') {
            EXPECT_TRUE(emit_point(st, v[0], v[1]));
        } else {
            EXPECT_TRUE(flatten_cubic(st, 0, {st.x, st.y}, {v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}));
        }
        st.x = kind == 'c' ? v[4] : v[0];
        st.y = kind == 'c' ? v[5] : v[1];
    }
    close_contour(st);
}

TEST(Cff2_Fixtures, OutlinesEqualFontToolsDrawing) {
    std::string dir = make_fixtures();
    ASSERT_FALSE(dir.empty()) << "fixture script failed";
    std::ifstream in(dir + "/cff2_expected.txt");
    ASSERT_TRUE(in.good());

    std::vector<uint8_t> bytes;
    Table_Index index;
    Cff2 cff2;
    bool have = false;
    auto drop = [&] {
        if (have) cff2_destroy(cff2, heap), table_index_destroy(index, heap);
        have = false;
    };
    Outline ours = outline_make(heap), want = outline_make(heap);
    Expected_Glyph g;
    int glyphs = 0, fonts = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word;
        ls >> word;
        if (word == "font") {
            drop();
            std::string name;
            int64_t count = 0;
            ls >> name >> count;
            bytes = read_whole(dir + "/" + name);
            Bytes data(bytes.data(), bytes.size());
            auto idx = parse_table_index(data, heap);
            ASSERT_TRUE(idx.ok()) << name;
            index = idx.value;
            auto table = find_table(index, data, make_tag("CFF2"));
            ASSERT_TRUE(table.ok()) << name;
            auto r = new_cff2(table.value, heap);
            ASSERT_TRUE(r.ok()) << name;
            cff2 = r.value;
            have = true;
            fonts++;
            EXPECT_EQ(cff2.num_glyphs, count) << name;
            EXPECT_EQ(cff2_glyph_outline(cff2, uint32_t(count), {}, ours), Error::Not_Found) << name;
        } else if (word == "glyph") {
            std::string coord;
            g = Expected_Glyph{};
            ls >> g.gid >> coord;
            if (coord != "-") g.coords.push_back(std::strtof(coord.c_str(), nullptr));
        } else if (word == "end") {
            ASSERT_TRUE(have);
            SCOPED_TRACE(testing::Message() << "glyph " << g.gid << " at " << (g.coords.empty() ? 0 : g.coords[0]));
            Error e = cff2_glyph_outline(cff2, g.gid, base::Span<const float>(g.coords.data(), g.coords.size()), ours);
            ASSERT_EQ(e, Error::None);
            expected_outline(g, want);
            ASSERT_EQ(ours.points.len, want.points.len);
            for (size_t i = 0; i < want.points.len; i++) {
                EXPECT_EQ(ours.points[i].x, want.points[i].x) << "point " << i;
                EXPECT_EQ(ours.points[i].y, want.points[i].y) << "point " << i;
            }
            ASSERT_EQ(ours.contour_ends.len, want.contour_ends.len);
            for (size_t i = 0; i < want.contour_ends.len; i++) EXPECT_EQ(ours.contour_ends[i], want.contour_ends[i]);
            glyphs++;
        } else {
            g.ops.push_back(line);
        }
    }
    drop();
    outline_destroy(ours);
    outline_destroy(want);
    EXPECT_EQ(fonts, 2);
    EXPECT_EQ(glyphs, 30);
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
}  // namespace parse
