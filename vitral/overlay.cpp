// The overlay queue and the overlay pass.
#include "vitral/overlay.h"

#include "base/arena.h"
#include "base/diag.h"
#include "vitral/draw.h"
#include "vitral/render_view.h"
#include "vitral/renderer.h"
#include "vitral/view.h"
#include "vitral/widget.h"

namespace vitral {

namespace {

constexpr float OVERLAY_SHADOW_BLUR = 16;
constexpr Color OVERLAY_SHADOW_COLOR{0, 0, 0, 0.28f};
constexpr Vec2 OVERLAY_SHADOW_OFFSET{0, 4};

}  // namespace

void overlay_push(Renderer* r, const Overlay_Entry& e) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    Overlay_List& l = t->overlays;
    if (l.len == l.cap) {
        uint32_t cap = l.cap ? l.cap * 2 : 8;
        if (cap <= l.cap) return;
        base::Span<Overlay_Entry> grown = base::arena_array<Overlay_Entry>(base::g_scratch, cap);
        if (grown.size() != cap) {
            base::vitral_log("overlay dropped: out of scratch memory");
            return;
        }
        base::Span<Overlay_Entry> old(l.items, l.len);
        for (uint32_t i = 0; i < l.len; i++) grown[i] = old[i];
        l.items = grown.data();
        l.cap = cap;
    }
    base::Span<Overlay_Entry>(l.items, l.cap)[l.len++] = e;
}

void overlay_clear(Renderer* r) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    // The storage stays; what the pass had drawn stays drawn, and the pass
    // goes on with whatever is queued from now on.
    t->overlays.len = 0;
    t->overlays.next = 0;
}

void overlay_pass(Renderer* r) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    // Everything the frame queued before the pass is drawn, however much:
    // the frame built it and bounded it. The bound is only for entries that
    // drawing queues, which a view that queues itself would do without end.
    uint64_t budget = (uint64_t)(t->overlays.len - t->overlays.next) + OVERLAY_PASS_MAX;
    uint64_t drawn = 0;
    // The length is read again before every entry: drawing an entry may
    // queue more (or empty the queue), and the storage may move.
    while (t->overlays.next < t->overlays.len) {
        if (drawn == budget) {
            base::vitral_log("overlay pass: more than %u overlays queued while drawing; the rest are not drawn",
                             OVERLAY_PASS_MAX);
            t->overlays.next = t->overlays.len;
            break;
        }
        Overlay_List& l = t->overlays;
        const Overlay_Entry e = base::Span<Overlay_Entry>(l.items, l.len)[l.next];
        l.next++;
        drawn++;
        if (!(e.opacity > 0)) continue;
        float saved = t->alpha_multiplier;
        t->alpha_multiplier = saved * e.opacity;
        if (e.shadow_radius > 0)
            draw_shadow(r, e.origin, e.size, e.shadow_radius, OVERLAY_SHADOW_BLUR, OVERLAY_SHADOW_COLOR,
                        OVERLAY_SHADOW_OFFSET);
        Widget_Store* ws = t->widgets;
        if (ws) ws->inside_overlay_depth++;
        render_view(r, e.child, e.origin, e.size);
        if (ws) ws->inside_overlay_depth--;
        t->alpha_multiplier = saved;
    }
}

}  // namespace vitral
