// Opening items: an application entry through the environment's launcher,
// every other item (file or folder) through the user's default opener.
#pragma once

#include <cstdint>

#include "base/span.h"

namespace desktop {

// Opens item `index` of g_items; an index outside the list does nothing.
// Nothing is waited for and nothing about the outcome is learnt.
void open_item(int64_t index);

// An application entry may run its command only when it is a regular file
// (links followed) owned by this user with the owner's execute bit set:
// the mark of a launcher that the user made runnable, so that a downloaded
// ".desktop" file posing as a document is opened as a file and never run.
bool entry_trusted(base::Str path);

// The command lines open_item runs (scratch memory): "kelta-launch " and the
// command as one single-quoted word, or "xdg-open '%s'" with the path.
base::Str launch_command(base::Str exec);
base::Str opener_command(base::Str path);

}  // namespace desktop
