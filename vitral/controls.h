// Drawing the interactive views: buttons, text inputs, check boxes, radio
// buttons, toggles, sliders, progress bars, selects, links and rich text.
//
// The builder has already decided hover, press, focus and open; drawing
// turns those flags into tints, rings and marks, records each control's
// rectangle under its Widget_ID when the target has a widget store, and
// places the labels (default face at the control's font size unless a
// field says otherwise, baseline at line top + ascent). Like the rest of
// render_view, nothing here writes a view, clip pushes and pops balance,
// and offsets that come from the host's editing state are cut to the text
// before they reach it.
#pragma once

#include <cstdint>

#include "base/span.h"
#include "vitral/types.h"
#include "vitral/view.h"

namespace vitral {

struct Renderer;

// Press and hover tints towards contrast.
inline constexpr float BUTTON_TINT_PRESSED = 0.15f, BUTTON_TINT_HOVER = 0.08f;
inline constexpr float CHOICE_TINT_PRESSED = 0.12f, CHOICE_TINT_HOVER = 0.06f;  // check box, radio, toggle
inline constexpr float SELECT_TINT_HOVER = 0.08f;
inline constexpr float INPUT_THUMB_TINT_DRAG = 0.25f, INPUT_THUMB_TINT_HOVER = 0.12f;

// Draws one of the ten control kinds of v (any other kind draws nothing)
// at pos in the offered size.
void render_control(Renderer* r, const View& v, Vec2 pos, Vec2 size);

// The marks of one visual line [s, e) of text, the line starting at x with
// its top at y, height h and ascent a, measured at size in font.
void draw_input_marks(Renderer* r, base::Span<const Text_Mark> marks, base::Str text, int64_t s,
                      int64_t e, float x, float y, float h, float a, float size, Font font);
// Bytes [from, to) of text in the faces, sizes and colours of the styles
// that cover them (else font, size and base), pen at (pen.x, baseline
// pen.y).
void draw_input_text(Renderer* r, base::Str text, int64_t from, int64_t to,
                     base::Span<const Text_Style> styles, Vec2 pen, Color base, float size,
                     Font font);

}  // namespace vitral
