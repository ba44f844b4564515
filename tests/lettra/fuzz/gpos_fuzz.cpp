// Fuzz target: a GPOS table in a host font, every listed feature applied in
// both directions, and again with the class definitions found ordered
// bisected: the adjustments must not change.
#include "lettra/parse/gpos.h"

#include <cstdlib>

#include "tests/lettra/fuzz/fuzz_targets.h"
#include "tests/lettra/fuzz/fuzz_twice.h"
#include "tests/lettra/fuzz/layout_fuzz_host.h"

namespace lettra_fuzz {

using namespace parse;

// Puts the input in a one-table font, parses it back and applies up to MAX_APPLICATIONS script and
// feature pairs to short glyph runs. Each pair goes through the feature call once, then its
// resolved lookups are applied with and without the ordered class definitions, and any difference
// aborts. Buffers taken from the allocator are freed inside the lambda, while the vectors use the
// ordinary heap.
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
            auto runs = glyph_runs(data, size);
            // Built once for the table, not per run, so all applications below share it; it is
            // freed after the loop, which a break also reaches.
            base::Buf<uint32_t> ordered = gpos_ordered_class_defs(gpos.value, a);
            for (int k = 0; k < MAX_APPLICATIONS; k++) {
                Application ap = application(k, scripts, features, data, size);
                const std::vector<uint16_t>& run = runs[ap.run];
                std::vector<int32_t> advances;
                // Gives advances of both signs: glyph 0 gets -300, glyph 8 gets -4 and glyph 9
                // gets 33.
                for (uint16_t g : run) advances.push_back(int32_t(g) * 37 - 300);
                std::vector<Adjustment> adj(run.size());
                // The run alternates with k while the direction changes every two, so k = 0 to 3
                // pairs both runs with both directions.
                Gpos_Run r{base::Span<const uint16_t>(run.data(), run.size()),
                           base::Span<Adjustment>(adj.data(), adj.size()),
                           base::Span<const int32_t>(advances.data(), advances.size()),
                           k % 4 < 2 ? Direction::Left_To_Right : Direction::Right_To_Left};
                // Every third without advances: each then counts as 0.
                if (k % 3 == 2) r.advances = {};
                const bool complete = gpos_apply_feature(gpos.value, r, ap.script, ap.feature, a);
                // The same lookups applied twice more, scanning and bisecting,
                // with nothing allocated between: the same budget, the same adjustments.
                base::Buf<uint16_t> lookups = resolve_feature_lookups(
                    gpos.value.h.data, gpos.value.h.script_list_off, gpos.value.h.feature_list_off, ap.script,
                    ap.feature, a);
                // Two fresh, equally initialised arrays, so neither pass sees what the other or
                // the feature call wrote.
                std::vector<Adjustment> scanned(run.size()), bisected(run.size());
                r.adjustments = base::Span<Adjustment>(scanned.data(), scanned.size());
                const bool scan_complete = gpos_apply_lookups(gpos.value, r, lookups.span());
                r.adjustments = base::Span<Adjustment>(bisected.data(), bisected.size());
                // Stopping early is allowed, but both passes must agree on it; the partial
                // adjustments are then still compared.
                if (gpos_apply_lookups(gpos.value, r, lookups.span(), ordered.span()) != scan_complete) abort();
                for (size_t i = 0; i < run.size(); i++)
                    if (scanned[i].x_placement != bisected[i].x_placement ||
                        scanned[i].y_placement != bisected[i].y_placement ||
                        scanned[i].x_advance != bisected[i].x_advance || scanned[i].y_advance != bisected[i].y_advance)
                        abort();
                // Freed before the break below, so that stopping early leaks nothing.
                base::buf_free(lookups, a);
                if (!complete) break;  // budget spent
            }
            base::buf_free(ordered, a);
        }
        table_index_destroy(index.value, a);
    });
}

}  // namespace lettra_fuzz
