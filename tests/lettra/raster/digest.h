// The FNV-1a digest the raster tests record outlines and coverage with, and
// the row of a recorded table: one font file and its digest.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace raster_test {

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    }
    void add_i(int64_t v) { add(&v, sizeof v); }
};

struct Face_Digest {
    const char* path;
    uint64_t digest;
};

// Holds a face's digest to its recorded row; with KELTA_PRINT_DIGESTS set,
// prints the row to record instead.
inline void check_row(const Face_Digest& f, uint64_t got) {
    if (getenv("KELTA_PRINT_DIGESTS") != nullptr)
        printf("    {\"%s\", 0x%016llxull},\n", f.path, (unsigned long long)got);
    else
        EXPECT_EQ(got, f.digest) << f.path;
}

}  // namespace raster_test
