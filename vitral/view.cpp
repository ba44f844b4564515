/*
 * Copies views into the scratch arena so that stacks and overlays built from temporaries can point
 * at children that outlast the building expression; the copies are shallow, so nested pointers and
 * strings stay borrowed.
 */
#include "vitral/view.h"

#include "base/arena.h"

namespace vitral {

base::Span<const View> view_slice(base::Span<const View> views) {
    if (views.empty()) return {};
    base::Span<View> out = base::arena_array<View>(base::g_scratch, views.size());
    // All or nothing: a failed allocation gives an empty slice, never a partial list of children.
    if (out.size() != views.size()) return {};
    for (size_t i = 0; i < views.size(); i++) out[i] = views[i];
    return out;
}

base::Span<const View> view_slice(std::initializer_list<View> views) {
    // The list's backing array dies with the caller's expression, so the span over it serves only
    // as the source of the copy.
    return view_slice(base::Span<const View>(views.begin(), views.size()));
}

const View* view_copy(const View& v) {
    base::Span<View> out = base::arena_array<View>(base::g_scratch, 1);
    if (out.empty()) return nullptr;
    out[0] = v;
    return out.data();
}

namespace {
View_Stack stack_with(View_Stack s, Stack_Direction d, base::Span<const View> children) {
    s.direction = d;
    // Replaces any children s already carried.
    s.children = view_slice(children);
    return s;
}
}  // namespace

View_Stack col(View_Stack s, base::Span<const View> children) {
    return stack_with(s, Stack_Direction::Column, children);
}
View_Stack col(View_Stack s, std::initializer_list<View> children) {
    return col(s, base::Span<const View>(children.begin(), children.size()));
}
View_Stack row(View_Stack s, base::Span<const View> children) {
    return stack_with(s, Stack_Direction::Row, children);
}
View_Stack row(View_Stack s, std::initializer_list<View> children) {
    return row(s, base::Span<const View>(children.begin(), children.size()));
}

View_Overlay overlay(View_Overlay o, const View& child) {
    // On failed allocation the child becomes null, even if o had one.
    o.child = view_copy(child);
    return o;
}

}  // namespace vitral
