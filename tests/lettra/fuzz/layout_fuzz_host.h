// Shared by the GSUB and GPOS fuzz targets: the fuzzed bytes become one
// table of a host font, which is read back through the table directory as
// the font loader would, and runs of glyphs drawn from the input meet every
// (script, feature) pair the table names.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "lettra/parse/ot_common.h"
#include "lettra/parse/reader.h"
#include "lettra/parse/sfnt.h"

namespace lettra_fuzz {

using parse::Tag;

// Feature applications per input and allocator run. Each one is bounded by
// the engine's own work budget, which a hostile table can nearly spend on a
// short run (tens of milliseconds in the sanitized fuzz build); the cap, and
// stopping after one that spends it all, keep an input's cost under the
// one-second time-out, so a time-out still means a missing bound.
inline constexpr int MAX_APPLICATIONS = 6;

// One application's script, feature and glyph run. Pairs vary with the
// input's first byte, so that over a corpus every listed tag is reached.
struct Application {
    Tag script, feature;
    size_t run;
};
inline Application application(int k, const std::vector<Tag>& scripts, const std::vector<Tag>& features,
                               const uint8_t* data, size_t size) {
    size_t h = size > 0 ? data[0] : 0, n = size_t(k);
    return {scripts[(h + n / features.size()) % scripts.size()], features[(h / 3 + n) % features.size()], n % 2};
}

// A TrueType directory with the one table.
inline std::vector<uint8_t> host_font(Tag tag, const uint8_t* data, size_t size) {
    std::vector<uint8_t> f(28, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        f[at] = uint8_t(v >> 24), f[at + 1] = uint8_t(v >> 16), f[at + 2] = uint8_t(v >> 8), f[at + 3] = uint8_t(v);
    };
    put32(0, parse::SFNT_TRUETYPE);
    f[5] = 1;  // numTables
    put32(12, tag);
    put32(20, 28);
    put32(24, uint32_t(size));
    f.insert(f.end(), data, data + size);
    return f;
}

// Script and feature tags the table itself lists (a few of each), plus the usual ones.
inline void layout_tags(const parse::Layout_Header& h, std::vector<Tag>* scripts, std::vector<Tag>* features) {
    using parse::make_tag;
    scripts->assign({make_tag("DFLT"), make_tag("latn"), make_tag("zzzz")});
    features->assign({make_tag("liga"), make_tag("kern")});
    // A count outside the table reads as 0: no tags from the font.
    uint16_t n = 0;
    (void)parse::load_u16(h.data, h.script_list_off, &n);
    for (uint32_t i = 0; i < n && i < 4; i++) {
        uint32_t t;
        if (parse::load_u32(h.data, uint64_t(h.script_list_off) + 2 + i * 6, &t)) scripts->push_back(t);
    }
    n = 0;
    (void)parse::load_u16(h.data, h.feature_list_off, &n);
    for (uint32_t i = 0; i < n && i < 8; i++) {
        uint32_t t;
        if (parse::load_u32(h.data, uint64_t(h.feature_list_off) + 2 + i * 6, &t)) features->push_back(t);
    }
}

// Glyph runs: ids 0..23, and the input's first bytes as small ids.
inline std::vector<std::vector<uint16_t>> glyph_runs(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint16_t>> runs(2);
    for (uint16_t g = 0; g < 24; g++) runs[0].push_back(g);
    for (size_t i = 0; i < size && i < 24; i++) runs[1].push_back(data[i] % 40);
    return runs;
}

}  // namespace lettra_fuzz
