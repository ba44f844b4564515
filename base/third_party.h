// The one place that quiets third-party headers (stb): code compiled from
// them is not ours to fix, and our own warnings stay errors around it.
//
//   KELTA_THIRD_PARTY_BEGIN
//   #include <stb/stb_image.h>
//   KELTA_THIRD_PARTY_END
#pragma once

#define KELTA_THIRD_PARTY_BEGIN                                          \
    _Pragma("GCC diagnostic push")                                       \
    _Pragma("GCC diagnostic ignored \"-Wunused-function\"")              \
    _Pragma("GCC diagnostic ignored \"-Wsign-compare\"")                 \
    _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")   \
    _Pragma("GCC diagnostic ignored \"-Wimplicit-fallthrough\"")         \
    _Pragma("GCC diagnostic ignored \"-Wunused-parameter\"")             \
    _Pragma("GCC diagnostic ignored \"-Wunused-but-set-variable\"")      \
    _Pragma("GCC diagnostic ignored \"-Wdouble-promotion\"")

#define KELTA_THIRD_PARTY_END _Pragma("GCC diagnostic pop")
