// Limits of the configuration files' package.
#pragma once

#include <cstddef>

namespace conf {

// A configuration file larger than this is not read: far above any real
// layout or settings file, far below what would strain memory.
inline constexpr size_t CONF_FILE_MAX = 1u << 20;  // 1 MiB

}  // namespace conf
