/*
 * Loads the generated fonts and builds the Mono_Text fixture on them: SetUp makes the context and
 * points the env at it, and TearDown destroys it and empties the scratch arena.
 */
#include "tests/vitral/ui_support.h"

#include <cstdio>
#include <map>

namespace vitral::test {

base::Bytes test_font(const char* name) {
    // Map entries stay where they are when others are added, so the returned views remain valid.
    static std::map<std::string, std::vector<uint8_t>> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        std::string path = std::string(VITRAL_TEST_FONT_DIR) + "/" + name;
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            uint8_t buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
        }
        // A file that cannot be opened is kept as empty bytes and not tried again.
        it = loaded.emplace(name, std::move(bytes)).first;
    }
    return base::Bytes(it->second.data(), it->second.size());
}

void Mono_Text::SetUp() {
    fs = fons::create(fons::Params{1024, 1024, nullptr, nullptr, nullptr});
    ASSERT_NE(fs, nullptr);
    mono = fons::add_font_mem(fs, "mono", test_font("mono.ttf"));
    wide = fons::add_font_mem(fs, "wide", test_font("wide.ttf"));
    ASSERT_EQ(mono, 0);
    ASSERT_EQ(wide, 1);
    ASSERT_TRUE(fons::add_fallback(fs, mono, wide));
    env.fs = fs;
    env.default_font = Font(mono);
    env.scale = 1;
    env.wrap_cache = &cache;
}

void Mono_Text::TearDown() {
    fons::destroy(fs);
    base::arena_reset(base::g_scratch);
}

void Mono_Text::new_frame() {
    base::arena_reset(base::g_scratch);
    // Emptied together with the arena, so no lines wrapped before the reset are handed out after
    // it.
    cache = nullptr;
}

}  // namespace vitral::test
