// The desktop scan: the entries of the Desktop folder that this instance
// shows become g_items.
#pragma once

#include <string_view>

namespace desktop {

// The Desktop folder: "%s/Desktop" under HOME, in its one spelling, resolved
// (symbolic links followed) whenever it exists; item paths and every user of
// the folder use this string (scratch memory).
std::string_view desktop_dir();
// Rebuilds g_items from the Desktop folder.
void scan_desktop();
// The icon name for a file that is neither a folder, an accepted application
// entry nor a thumbnailed image, by its lower-cased extension.
const char* extension_icon(std::string_view ext);

}  // namespace desktop
