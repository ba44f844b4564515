// Output names: the KELTA_DESKTOP_OUTPUTS list and the primary rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// Splits a KELTA_DESKTOP_OUTPUTS value: trimmed, empty pieces dropped.
std::vector<std::string> parse_outputs(const char* value);
// The primary rule.
bool is_primary(std::string_view my_output, const std::vector<std::string>& present);

}  // namespace desktop
