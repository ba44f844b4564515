// Fuzz target: a GSUB table in a host font, every listed feature applied,
// and the first lookups read on their own.
#include "lettra/parse/gsub.h"
#include "tests/lettra/fuzz/fuzz_targets.h"
#include "tests/lettra/fuzz/fuzz_twice.h"
#include "tests/lettra/fuzz/layout_fuzz_host.h"

namespace lettra_fuzz {

using namespace parse;

int fuzz_gsub(const uint8_t* data, size_t size) {
    std::vector<uint8_t> font = host_font(make_tag("GSUB"), data, size);
    Bytes bytes(font.data(), font.size());
    return twice(data, size, [&](Allocator a) {
        auto index = parse_table_index(bytes, a);
        if (!index.ok()) return;
        auto table = find_table(index.value, bytes, make_tag("GSUB"));
        auto gsub = new_gsub(table.value);
        if (table.ok() && gsub.ok()) {
            std::vector<Tag> scripts, features;
            layout_tags(gsub.value.h, &scripts, &features);
            auto runs = glyph_runs(data, size);
            for (int k = 0; k < MAX_APPLICATIONS; k++) {
                Application ap = application(k, scripts, features, data, size);
                base::Buf<uint16_t> glyphs;
                bool filled = true;
                for (uint16_t g : runs[ap.run]) filled = filled && base::buf_push(glyphs, a, g);
                base::Buf<uint32_t> origins;
                bool done = filled && gsub_apply_feature(gsub.value, glyphs, ap.script, ap.feature, a, &origins);
                if (done) {
                    // Every output glyph has an origin, in input order.
                    if (origins.len != glyphs.len) abort();
                    for (size_t i = 1; i < origins.len; i++)
                        if (origins[i] <= origins[i - 1]) abort();
                    // Again over the output, without origins, as the next stage would.
                    done = gsub_apply_feature(gsub.value, glyphs, ap.script, ap.feature, a);
                    k++;
                }
                base::buf_free(origins, a);
                base::buf_free(glyphs, a);
                if (filled && !done) break;  // the budget (or memory) ran out: that path is shown
            }
            for (uint32_t i = 0; i < 4; i++) {
                auto info = gsub_get_lookup(gsub.value, i, a);
                if (!info.ok()) continue;
                // What the shaper's filters read of each subtable.
                for (uint32_t st : info.value.subtables) {
                    uint32_t coverage;
                    if (gsub_first_coverage(gsub.value.h.data, info.value.type, st, &coverage) && info.value.type == 4) {
                        int64_t work = int64_t(1) << 16;
                        (void)gsub_ligature_seconds(gsub.value.h.data, st, [](void*, uint16_t) {}, nullptr, &work);
                    }
                }
                lookup_info_destroy(info.value, a);
            }
        }
        table_index_destroy(index.value, a);
    });
}

}  // namespace lettra_fuzz
