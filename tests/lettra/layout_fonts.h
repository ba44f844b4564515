// The font stack of the layout tests: Inter, then Noto Sans Hebrew and Noto
// Sans Arabic for the right-to-left scripts, then the built-in emoji font.
#pragma once

#include <string>
#include <vector>

#include "lettra/lettra.h"
#include "tests/lettra/bench/fonts.h"

namespace lettra::test {

inline const char* const INTER_PATH = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline const char* const HEBREW_PATH = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
inline const char* const ARABIC_PATH = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";

struct Loaded {
    std::vector<uint8_t> bytes;
    Font font{};
    bool ok = false;
    explicit Loaded(const std::string& path) : bytes(bench::read_file(path)) {
        auto r = font_load(base::Bytes(bytes.data(), bytes.size()), base::heap_allocator());
        ok = r.ok();
        if (ok) font = r.value;
    }
    ~Loaded() {
        if (ok) font_destroy(font);
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
};

struct Rtl_Stack {
    Loaded inter{INTER_PATH};
    Loaded hebrew{HEBREW_PATH};
    Loaded arabic{ARABIC_PATH};
    Loaded emoji{bench::twemoji_path()};
    const Font* stack[4] = {&inter.font, &hebrew.font, &arabic.font, &emoji.font};
    bool ok() const { return inter.ok && hebrew.ok && arabic.ok && emoji.ok; }
};

}  // namespace lettra::test
