/*
 * Splits the comma-separated output list and decides from it whether this instance is the primary.
 * parse_outputs keeps the list's order, because is_primary compares against the first name.
 */
#include "apps/vitral_desktop/outputs.h"

#include <cctype>

namespace desktop {

static std::string_view trim(std::string_view s) {
    while (!s.empty() && isspace((unsigned char)s.front())) s.remove_prefix(1);
    while (!s.empty() && isspace((unsigned char)s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string> parse_outputs(const char* value) {
    std::vector<std::string> out;
    if (!value) return out;
    std::string_view rest(value);
    for (;;) {
        size_t comma = rest.find(',');
        // With no comma left, npos makes substr take the whole rest. "A, ,B" yields "A" and "B".
        std::string_view piece = trim(rest.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

bool is_primary(std::string_view my_output, const std::vector<std::string>& present) {
    // Without a list every instance counts as primary, even one with no name.
    if (present.empty()) return true;
    if (my_output.empty()) return false;
    // The own name is compared as given; only list entries are trimmed.
    return my_output == present.front();
}

}  // namespace desktop
