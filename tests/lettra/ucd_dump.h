// The generator's per-code-point property maps (scripts/gen_unicode.mjs
// --dump), written into the build tree when the tests are built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline constexpr int32_t UCD_CODE_POINTS = 0x110000;

// The build tree's copy of a file made from the Unicode data; empty when it
// is missing.
inline std::string ucd_build_file(const char* name) {
    const char* dir = std::getenv("KELTA_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/ucd/" + name;
}

inline std::vector<uint8_t> read_ucd_dump(const char* name) {
    std::ifstream f(ucd_build_file(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Code points where lookup(cp) differs from the one-byte map; the first few
// are described in *first.
template <typename F>
int count_differences(const std::vector<uint8_t>& map, F lookup, std::string* first) {
    int diff = 0;
    for (int32_t cp = 0; cp < UCD_CODE_POINTS && size_t(cp) < map.size(); cp++) {
        unsigned got = unsigned(lookup(cp)), want = map[size_t(cp)];
        if (got == want) continue;
        if (++diff <= 5) {
            char buf[64];
            snprintf(buf, sizeof buf, "U+%04X: %u, want %u; ", unsigned(cp), got, want);
            *first += buf;
        }
    }
    return diff;
}

// The values outside the code space, where every lookup gives its default.
inline constexpr int32_t OUTSIDE_CODE_SPACE[] = {-1, -0x10000, INT32_MIN, 0x110000, 0x7FFFFFFF};
