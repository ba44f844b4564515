#include "lettra/shape/shape.h"

namespace shape {

// Stand-in until the shaper exists: nothing is shaped.
base::Buf<Shaped_Glyph> shape_run(const lettra::Font*, base::Str, parse::Tag, float, bool,
                                  base::Allocator) {
    return {};
}

// Stand-in: every font at its default instance.
base::Span<const float> shape_axis_values(const lettra::Font*) { return {}; }

}  // namespace shape
