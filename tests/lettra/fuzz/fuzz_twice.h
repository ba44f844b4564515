// The allocation discipline every font-parsing fuzz entry follows: run the
// input with a counting heap allocator, then again with one that fails at an
// allocation chosen from the input's hash; both runs must free everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/alloc.h"
#include "tests/lettra/test_alloc.h"

namespace lettra_fuzz {

inline uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// body(Allocator) runs twice; a leak aborts, even where LeakSanitizer is off.
template <typename F>
int twice(const uint8_t* data, size_t size, F body) {
    test_alloc::Failing count;
    body(test_alloc::failing_allocator(&count));
    if (count.live != 0) abort();
    if (count.total > 0) {
        test_alloc::Failing fail{long(fnv1a(data, size) % uint64_t(count.total))};
        body(test_alloc::failing_allocator(&fail));
        if (fail.live != 0) abort();
    }
    return 0;
}

}  // namespace lettra_fuzz
