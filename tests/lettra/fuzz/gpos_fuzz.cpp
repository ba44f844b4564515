// Fuzz target: a GPOS table in a host font, every listed feature applied in
// both directions.
#include "lettra/parse/gpos.h"
#include "tests/lettra/fuzz/fuzz_targets.h"
#include "tests/lettra/fuzz/fuzz_twice.h"
#include "tests/lettra/fuzz/layout_fuzz_host.h"

namespace lettra_fuzz {

using namespace parse;

int fuzz_gpos(const uint8_t* data, size_t size) {
    std::vector<uint8_t> font = host_font(make_tag("GPOS"), data, size);
    Bytes bytes(font.data(), font.size());
    return twice(data, size, [&](Allocator a) {
        auto index = parse_table_index(bytes, a);
        if (!index.ok()) return;
        auto table = find_table(index.value, bytes, make_tag("GPOS"));
        auto gpos = new_gpos(table.value);
        if (table.ok() && gpos.ok()) {
            std::vector<Tag> scripts, features;
            layout_tags(gpos.value.h, &scripts, &features);
            int left = MAX_APPLICATIONS;
            for (const auto& run : glyph_runs(data, size)) {
                std::vector<int32_t> advances;
                for (uint16_t g : run) advances.push_back(int32_t(g) * 37 - 300);
                for (Direction dir : {Direction::Left_To_Right, Direction::Right_To_Left}) {
                    std::vector<Adjustment> adj(run.size());
                    Gpos_Run r{base::Span<const uint16_t>(run.data(), run.size()),
                               base::Span<Adjustment>(adj.data(), adj.size()),
                               base::Span<const int32_t>(advances.data(), advances.size()), dir};
                    // Features outermost, as for GSUB.
                    for (Tag f : features)
                        for (Tag s : scripts)
                            if (left-- > 0) gpos_apply_feature(gpos.value, r, s, f, a);
                    // Without advances every one counts as 0.
                    Gpos_Run bare = r;
                    bare.advances = {};
                    gpos_apply_feature(gpos.value, bare, make_tag("DFLT"), make_tag("kern"), a);
                }
            }
        }
        table_index_destroy(index.value, a);
    });
}

}  // namespace lettra_fuzz
