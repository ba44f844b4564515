// Fuzz target: a GPOS table in a host font, every listed feature applied in
// both directions.
#include "lettra/parse/gpos.h"
#include "tests/lettra/fuzz/layout_fuzz_host.h"

using namespace parse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> font = fuzz::host_font(make_tag("GPOS"), data, size);
    Bytes bytes(font.data(), font.size());
    auto heap = base::heap_allocator();
    auto index = parse_table_index(bytes, heap);
    if (!index.ok()) return 0;
    auto table = find_table(index.value, bytes, make_tag("GPOS"));
    auto gpos = new_gpos(table.value);
    if (table.ok() && gpos.ok()) {
        std::vector<Tag> scripts, features;
        fuzz::layout_tags(gpos.value.h, &scripts, &features);
        for (const auto& run : fuzz::glyph_runs(data, size)) {
            std::vector<int32_t> advances;
            for (uint16_t g : run) advances.push_back(int32_t(g) * 37 - 300);
            for (Direction dir : {Direction::Left_To_Right, Direction::Right_To_Left}) {
                std::vector<Adjustment> adj(run.size());
                Gpos_Run r{base::Span<const uint16_t>(run.data(), run.size()),
                           base::Span<Adjustment>(adj.data(), adj.size()),
                           base::Span<const int32_t>(advances.data(), advances.size()), dir};
                for (Tag s : scripts)
                    for (Tag f : features) gpos_apply_feature(gpos.value, r, s, f, heap);
            }
        }
    }
    table_index_destroy(index.value, heap);
    return 0;
}
