// The widget store: state of interactive views that outlives a frame,
// looked up by Widget_ID. Owned by the renderer context.
#pragma once

namespace vitral {

struct Widget_Store;

// A new, empty store; null only when memory is exhausted.
Widget_Store* widget_store_init();
// Releases the store and everything it holds; accepts null.
void widget_store_destroy(Widget_Store* s);

}  // namespace vitral
