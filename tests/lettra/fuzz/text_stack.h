// The toolkit's default font stack for text tests outside the toolkit:
// Inter Regular (the first built-in face; the toolkit embeds Debian's file,
// checked against its hash) followed by the colour emoji font the build
// converts, loaded once per process. The emoji font's path is compiled in,
// so the libFuzzer programs find it without the test environment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lettra/lettra.h"
#include "tests/lettra/bench/fonts.h"

namespace lettra_fuzz {

struct Text_Stack {
    std::vector<uint8_t> inter_bytes = bench::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    std::vector<uint8_t> emoji_bytes = bench::read_file(KELTA_TWEMOJI_PATH);
    lettra::Font inter{}, emoji{};
    const lettra::Font* fonts[2] = {&inter, &emoji};
    bool inter_ok = false, emoji_ok = false, ok = false;

    Text_Stack() {
        auto a = lettra::font_load(base::Bytes(inter_bytes.data(), inter_bytes.size()), base::heap_allocator());
        auto b = lettra::font_load(base::Bytes(emoji_bytes.data(), emoji_bytes.size()), base::heap_allocator());
        if ((inter_ok = a.ok())) inter = a.value;
        if ((emoji_ok = b.ok())) emoji = b.value;
        ok = inter_ok && emoji_ok && emoji._has_colr;
    }
    ~Text_Stack() {
        if (inter_ok) lettra::font_destroy(inter);
        if (emoji_ok) lettra::font_destroy(emoji);
    }
    Text_Stack(const Text_Stack&) = delete;
    Text_Stack& operator=(const Text_Stack&) = delete;
    base::Span<const lettra::Font* const> stack() const { return base::Span<const lettra::Font* const>(fonts, 2); }
};

// The process's stack; a missing font aborts, since every input would
// otherwise pass without reaching the paths it is meant for.
inline const Text_Stack& text_stack() {
    static Text_Stack s;
    if (!s.ok) abort();
    return s;
}

}  // namespace lettra_fuzz
