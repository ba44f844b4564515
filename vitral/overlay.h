// The overlay queue of a window target: views that must appear above the
// whole tree are queued while the tree is drawn and drawn after it, in
// queue order, by the overlay pass that frame end runs.
#pragma once

#include <cstdint>

namespace vitral {

struct Renderer;
struct Overlay_Entry;  // one queued overlay, a view model record

// A list in per-frame scratch memory: frame begin sets it to {} (its
// storage dies with the scratch arena).
struct Overlay_List {
    Overlay_Entry* items = nullptr;
    uint32_t len = 0;
    uint32_t cap = 0;
};

// Draws the current target's queued overlays into its batch.
void overlay_pass(Renderer* r);

}  // namespace vitral
