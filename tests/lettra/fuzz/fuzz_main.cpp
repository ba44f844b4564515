// One libFuzzer program per target; LETTRA_FUZZ_ENTRY names the entry function.
#include "tests/lettra/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return lettra_fuzz::LETTRA_FUZZ_ENTRY(data, size);
}
