// The overlay queue of a window target: views that must appear above the
// whole tree are queued while the tree is drawn and drawn after it, in
// queue order, by the overlay pass that frame end runs.
//
// Contract: the queue lives in per-frame scratch memory (frame begin sets
// it to {}); entries are copies of views whose pointers still borrow the
// frame. The pass draws every entry queued before it ends, including those
// that overlays queue while they are drawn, and a dialog that empties the
// queue during the pass restarts it at the dialog's own entries.
#pragma once

#include <cstdint>

#include "vitral/limits.h"

namespace vitral {

struct Renderer;
struct Overlay_Entry;  // one queued overlay, a view model record


struct Overlay_List {
    Overlay_Entry* items = nullptr;  // scratch storage; growth copies into a larger block
    uint32_t len = 0;                // entries queued
    uint32_t cap = 0;                // entries the storage holds
    uint32_t next = 0;               // the first entry the pass has not drawn yet
};

// Appends a copy of e to the current target's queue; dropped with a line
// when scratch memory is exhausted.
void overlay_push(Renderer* r, const Overlay_Entry& e);
// Empties the current target's queue (a dialog replaces what came before).
void overlay_clear(Renderer* r);
// Draws the current target's queued overlays into its batch.
void overlay_pass(Renderer* r);

}  // namespace vitral
