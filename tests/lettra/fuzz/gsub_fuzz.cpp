// Fuzz target: a GSUB table in a host font, every listed feature applied.
#include "lettra/parse/gsub.h"
#include "tests/lettra/fuzz/layout_fuzz_host.h"

using namespace parse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> font = fuzz::host_font(make_tag("GSUB"), data, size);
    Bytes bytes(font.data(), font.size());
    auto heap = base::heap_allocator();
    auto index = parse_table_index(bytes, heap);
    if (!index.ok()) return 0;
    auto table = find_table(index.value, bytes, make_tag("GSUB"));
    auto gsub = new_gsub(table.value);
    if (table.ok() && gsub.ok()) {
        std::vector<Tag> scripts, features;
        fuzz::layout_tags(gsub.value.h, &scripts, &features);
        fuzz::Failing budget{size > 0 ? data[size - 1] % 64 : 0};
        Allocator failing{fuzz::failing_alloc, fuzz::failing_free, &budget};
        for (const auto& run : fuzz::glyph_runs(data, size)) {
            for (Tag s : scripts) {
                for (Tag f : features) {
                    base::Buf<uint16_t> glyphs;
                    for (uint16_t g : run) base::buf_push(glyphs, heap, g);
                    base::Buf<uint32_t> origins;
                    gsub_apply_feature(gsub.value, glyphs, s, f, heap, &origins);
                    if (origins.len != glyphs.len) __builtin_trap();
                    for (size_t i = 1; i < origins.len; i++)
                        if (origins[i] <= origins[i - 1]) __builtin_trap();
                    base::buf_free(origins, heap);
                    base::Buf<uint32_t> more;
                    gsub_apply_feature(gsub.value, glyphs, s, f, failing, &more);
                    base::buf_free(more, failing);
                    base::buf_free(glyphs, heap);
                }
            }
        }
        for (uint32_t i = 0; i < 4; i++) {
            auto info = gsub_get_lookup(gsub.value, i, failing);
            if (info.ok()) lookup_info_destroy(info.value, failing);
        }
    }
    table_index_destroy(index.value, heap);
    return 0;
}
