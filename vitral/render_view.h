// Drawing view trees: render_view walks a tree once per frame into the
// current target's batch. It lays out the containers, draws the
// primitives, records where interactive views went in the widget store and
// queues what must appear above everything (overlays, tooltips, dialogs,
// toasts) for the overlay pass that frame end runs.
//
// Contract: views are read, never written; clip pushes and pops balance
// within every view kind; the target's alpha multiplier is what it was
// when the call returns. A size field with a 0 component takes the offered
// component. Nothing here needs a GPU: without a device an image view draws
// its failure box, and everything else lands in the batch as usual.
#pragma once

#include <cstdint>

#include "vitral/limits.h"
#include "vitral/types.h"
#include "vitral/view.h"

namespace vitral {

struct Renderer;

// The failure box of an image that cannot be shown.
inline constexpr Color IMAGE_FAILURE_COLOR{1, 0, 1, 1};

// Lays out and draws v with its top-left corner at pos in the offered size.
void render_view(Renderer* r, const View& v, Vec2 pos, Vec2 size);

// A 2-pixel ring in the ring colour around the fill: the rectangle in
// `ring`, then the rectangle inset by 2 in `fill` with radius - 2.
void draw_focus_ring(Renderer* r, Vec2 pos, Vec2 size, float radius, Color ring, Color fill);

// Where an image of iw x ih pixels goes in a box, and which part of it.
struct Image_Placement {
    Vec2 pos, size;  // destination rectangle
    Vec2 uv0, uv1;   // texture coordinates of its corners
};
Image_Placement image_place(Image_Fit fit, float iw, float ih, Vec2 box_pos, Vec2 box_size);

}  // namespace vitral
