// The FNV-1a digest the raster tests record outlines and coverage with, and
// the row of a recorded table: one font file and its digest.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace raster_test
