// The layout file that every instance shares: the icon size, and for every
// desktop entry its cell and the output that shows it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "apps/vitral_desktop/records.h"

namespace desktop {

// One layout-file entry.
struct Saved {
    int64_t col = 0;
    int64_t row = 0;
    std::string output;  // empty when the entry names no output
};
using Layout_Map = std::map<std::string, Saved, std::less<>>;

std::string_view layout_path();
// Entries of a layout text; a "_size" line sets *size when size is not null.
Layout_Map layout_parse(std::string_view text, Icon_Size* size);
// The layout file's entries; its "_size" line sets g_size. Missing: empty.
Layout_Map layout_load();
// The text layout_save writes, given the file's current entries.
std::string layout_text(const Layout_Map& old);
// False for a name the reader would not give back as the same key.
bool layout_name_ok(std::string_view name);
// Rewrites the layout file from g_items, keeping other instances' entries.
void layout_save();
// Whether an entry recorded for output belongs to this instance.
bool icon_is_mine(std::string_view output);
// Hands every selected item over to the named output.
void layout_set_output(std::string_view output);

}  // namespace desktop
