// Measuring and layout of view trees.
//
// Every result is recomputed from the tree each time it is asked for; the
// only memo on this road is the per-frame wrap memo of the text code.
// Measuring never draws and records nothing in the widget store. Scratch
// arrays (child sizes, weights, frozen flags, placements) come from
// base::g_scratch.
//
// The first argument is a Text_Env, which a Renderer* converts to, so the
// calls read view_size(r, v) in drawing code and work over a bare
// glyph-atlas context in tests.
#pragma once

#include "base/span.h"
#include "vitral/text.h"
#include "vitral/types.h"
#include "vitral/view.h"

namespace vitral {

// Natural (width, height) of a view in logical pixels.
Vec2 view_size(const Text_Env& env, const View& v);
// The height a view needs when given width (a column that stretches its
// children asks this).
float view_height_for_width(const Text_Env& env, const View& v, float width);
// Height of a wrap row laid out in width.
float wrap_row_measure_height(const Text_Env& env, const View_Wrap_Row& wr, float width);
// text itself when it fits max_w (or max_w <= 0), else a scratch string of a
// prefix cut at a character start followed by "…".
base::Str elide_to_width(const Text_Env& env, base::Str text, float max_w, float size, Font font);

// Where a container puts one child: position and size in logical pixels.
struct Child_Place {
    Vec2 pos;
    Vec2 size;
};

// The stack layout: one placement per child of s drawn at pos with size
// (in child order; a View_Flex child's placement is that of the flex, which
// passes it on to its own child). Empty without children or scratch memory.
base::Span<const Child_Place> stack_layout(const Text_Env& env, const View_Stack& s, Vec2 pos,
                                           Vec2 size);
// The wrap-row layout: children at their natural sizes, line by line.
base::Span<const Child_Place> wrap_row_layout(const Text_Env& env, const View_Wrap_Row& wr,
                                              Vec2 pos, Vec2 size);

}  // namespace vitral
