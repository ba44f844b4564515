// Limits of application entries and icon lookup: the largest files read.
#pragma once

#include <cstddef>

namespace appdb {

inline constexpr size_t DESKTOP_FILE_MAX = 1u << 20;   // an application entry
inline constexpr size_t SETTINGS_FILE_MAX = 1u << 20;  // the GTK 3 settings file

}  // namespace appdb
