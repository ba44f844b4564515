// The retained frame's bookkeeping: the texture-change log, the units of a
// batch, the diff against the previous frame, the damage rectangles and the
// draws of a partial frame; the digest of a frame drawn in full.
//
// Section index
//   [log]     texture changes noted by the upload procedures
//   [units]   a batch as a list of hashed, boxed quads
//   [diff]    order-keeping common subsequence of two unit lists
//   [damage]  rectangle merging
//   [plan]    the frame's mode, damage and draws
//   [order]   the runs of a frame drawn in full
//   [digest]  one hash of a whole frame, for frames drawn in full
#include "vitral/retain.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "vitral/image.h"
#include "vitral/limits.h"
#include "vitral/renderer.h"

namespace vitral {

// ---- [log] ------------------------------------------------------------------

struct Texture_Change {
    VkImage image;           // written texels, or null for a set write
    VkDescriptorSet set;     // rewritten set, or null for an upload
    uint32_t rect[4];        // x0, y0, x1, y1 of mip 0
    bool whole;              // the whole image (another mip level, or a set write)
};

// A ring of the last TEXTURE_LOG_MAX changes; entry k lives at k % max.
static Texture_Change g_texture_log[TEXTURE_LOG_MAX];
// Grows by one per change and is not reset here. Each target keeps its own log_seen against this
// total, so planning one target consumes nothing that another still has to read.
static uint64_t g_texture_log_next = 0;  // changes ever noted

static void log_push(const Texture_Change& c) {
    g_texture_log[g_texture_log_next % TEXTURE_LOG_MAX] = c;
    g_texture_log_next++;
}

void retain_note_upload(VkImage image, uint32_t level, uint32_t x, uint32_t y, uint32_t w,
                        uint32_t h) {
    Texture_Change c{};
    c.image = image;
    // The rectangle is in mip 0 texels, so a write to another level cannot be expressed by it and
    // counts as the whole image.
    c.whole = level != 0;
    c.rect[0] = x;
    c.rect[1] = y;
    // The unsigned sum can wrap, and the edge then saturates. With x = 4294967290 and w = 10 the
    // sum is 4, less than x, so the right edge becomes UINT32_MAX instead of an empty rectangle.
    c.rect[2] = x + w < x ? UINT32_MAX : x + w;
    c.rect[3] = y + h < y ? UINT32_MAX : y + h;
    log_push(c);
}

void retain_note_set_written(VkDescriptorSet set) {
    Texture_Change c{};
    c.set = set;
    c.whole = true;
    log_push(c);
}

// ---- [units] ----------------------------------------------------------------

static inline uint64_t mix(uint64_t h, uint64_t w) {
    h ^= w;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
}

// Chains mix over whole 8-byte words, so the order of the words matters. memcpy lets p have any
// alignment. A tail shorter than 8 bytes does not enter the hash.
static uint64_t hash_words(uint64_t h, const void* p, size_t bytes) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
        uint64_t w;
        memcpy(&w, b + i, 8);
        h = mix(h, w);
    }
    return h;
}

// The comparisons are strict because the rectangles are half open: [0, 10) and [10, 20) share an
// edge but no pixel, and do not meet.
static bool rects_meet(const Damage_Rect& a, const Damage_Rect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

static Damage_Rect rect_union(const Damage_Rect& a, const Damage_Rect& b) {
    return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
            a.y1 > b.y1 ? a.y1 : b.y1};
}

// The result may be inverted when the inputs do not meet. rect_area gives 0 for that, so callers
// test the area or check rects_meet first.
static Damage_Rect rect_meet(const Damage_Rect& a, const Damage_Rect& b) {
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
            a.y1 < b.y1 ? a.y1 : b.y1};
}

static uint64_t rect_area(const Damage_Rect& a) {
    if (a.x1 <= a.x0 || a.y1 <= a.y0) return 0;
    return (uint64_t)(a.x1 - a.x0) * (uint64_t)(a.y1 - a.y0);
}

// A logical coordinate scaled to device pixels and rounded outward by one
// more pixel, as an integer clamped to the int32 range (NaN: lo).
static int32_t to_px(float v, float s, bool up, int32_t lo, int32_t hi) {
    // With v = 10.2 and s = 1.5, d is about 15.3: the lower edge becomes 14 and the upper edge 17.
    // The spare pixel on each side keeps rasterisation rounding inside the box.
    float d = v * s;
    // Only NaN differs from itself. Sending the lower edge to lo and the upper edge to hi widens
    // the box to the whole scissor, which costs drawing but misses no pixel.
    if (!(d == d)) return up ? hi : lo;
    d = up ? std::ceil(d) + 1 : std::floor(d) - 1;
    if (d < (float)lo) return lo;
    if (d > (float)hi) return hi;
    return (int32_t)d;
}

// The batch's units into s->cur and s->cur_hash; false when an index
// points past the vertices (the frame is then drawn in full).
[[nodiscard]] static bool collect_units(Window_Target* t, Retain_State* s) {
    const Batch& b = t->batch;
    list_clear(s->cur);
    list_clear(s->cur_hash);
    float sx = t->fb_size[0] ? (float)t->swap_extent.width / (float)t->fb_size[0] : 1;
    float sy = t->fb_size[1] ? (float)t->swap_extent.height / (float)t->fb_size[1] : 1;
    for (uint32_t ri = 0; ri < b.ranges.len; ri++) {
        const Batch_Range& rg = b.ranges[ri];
        uint32_t end = ri + 1 < b.ranges.len ? b.ranges[ri + 1].index_start : b.indices.len;
        if (end <= rg.index_start || end > b.indices.len) continue;
        if (rg.clip[2] == 0 || rg.clip[3] == 0) continue;
        VkDescriptorSet set = rg.bind_group ? rg.bind_group : t->dset;
        if (!set) continue;
        uint64_t cx1 = (uint64_t)rg.clip[0] + rg.clip[2], cy1 = (uint64_t)rg.clip[1] + rg.clip[3];
        Damage_Rect clip{(int32_t)(rg.clip[0] > INT32_MAX ? INT32_MAX : rg.clip[0]),
                         (int32_t)(rg.clip[1] > INT32_MAX ? INT32_MAX : rg.clip[1]),
                         (int32_t)(cx1 > INT32_MAX ? INT32_MAX : cx1),
                         (int32_t)(cy1 > INT32_MAX ? INT32_MAX : cy1)};
        uint64_t key = mix(mix(mix(0x5bd1e995u, ((uint64_t)rg.clip[0] << 32) | rg.clip[1]),
                               ((uint64_t)rg.clip[2] << 32) | rg.clip[3]),
                           (uint64_t)(uintptr_t)set);
        uint32_t j = rg.index_start;
        while (j + 3 <= end) {
            const uint32_t* ix = b.indices.ptr + j;
            uint32_t vi[4];
            uint8_t nv, ni;
            uint32_t a = ix[0];
            if (j + 6 <= end && a <= UINT32_MAX - 3 && ix[1] == a + 1 && ix[2] == a + 2 &&
                ix[3] == a && ix[4] == a + 2 && ix[5] == a + 3) {
                vi[0] = a, vi[1] = a + 1, vi[2] = a + 2, vi[3] = a + 3;
                nv = 4, ni = 6;
            } else {
                vi[0] = ix[0], vi[1] = ix[1], vi[2] = ix[2];
                nv = 3, ni = 3;
            }
            float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            float u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
            uint64_t h = key;
            for (uint8_t k = 0; k < nv; k++) {
                if (vi[k] >= b.vertices.len) return false;
                const Vertex& v = b.vertices.ptr[vi[k]];
                h = hash_words(h, &v, sizeof v);
                x0 = std::fmin(x0, v.pos.x), x1 = std::fmax(x1, v.pos.x);
                y0 = std::fmin(y0, v.pos.y), y1 = std::fmax(y1, v.pos.y);
                u0 = std::fmin(u0, v.uv.x), u1 = std::fmax(u1, v.uv.x);
                v0 = std::fmin(v0, v.uv.y), v1 = std::fmax(v1, v.uv.y);
            }
            j += ni;
            Damage_Rect box{to_px(x0, sx, false, clip.x0, clip.x1), to_px(y0, sy, false, clip.y0, clip.y1),
                            to_px(x1, sx, true, clip.x0, clip.x1), to_px(y1, sy, true, clip.y0, clip.y1)};
            box = rect_meet(box, clip);
            // A quad that covers no pixel of its scissor cannot change one.
            if (rect_area(box) == 0) continue;
            float kind = b.vertices.ptr[vi[0]].kind;
            Retain_Unit u{};
            u.hash = h;
            u.box = box;
            u.uv[0] = u0, u.uv[1] = v0, u.uv[2] = u1, u.uv[3] = v1;
            u.set = set;
            u.first_index = j - ni;
            u.range = ri;
            u.index_count = ni;
            u.samples = kind >= KIND_GLYPH - 0.5f && kind < KIND_IMAGE + 0.5f;
            // A pixel is drawn when its centre is inside; a quad within a
            // quarter pixel of its scissor reaches no centre outside it.
            u.inside = x0 * sx >= (float)clip.x0 - 0.25f && x1 * sx <= (float)clip.x1 + 0.25f &&
                       y0 * sy >= (float)clip.y0 - 0.25f && y1 * sy <= (float)clip.y1 + 0.25f;
            if (!list_push(s->cur, u) || !list_push(s->cur_hash, h)) return false;
        }
    }
    return true;
}

// ---- [diff] -----------------------------------------------------------------

// Myers' greedy algorithm on the middle between the common prefix and
// suffix, keeping the furthest path of every diagonal for each edit count
// so that the matches can be walked back.
void retain_diff(base::Span<const uint64_t> a, base::Span<const uint64_t> b,
                 base::Span<uint8_t> a_matched, base::Span<uint8_t> b_matched, uint32_t max_edits,
                 List<int32_t>& trace) {
    size_t n = a.size(), m = b.size();
    for (size_t i = 0; i < n; i++) a_matched[i] = 0;
    for (size_t j = 0; j < m; j++) b_matched[j] = 0;
    // Matching both ends first leaves a small middle in the common case. For a = 1, 2, 3 and b =
    // 1, 3 the prefix takes 1, the suffix takes 3, and the middle has N = 1 and M = 0, so the
    // search is skipped and only the 2 stays unmatched.
    size_t pre = 0;
    while (pre < n && pre < m && a[pre] == b[pre]) {
        a_matched[pre] = b_matched[pre] = 1;
        pre++;
    }
    size_t suf = 0;
    // The bounds subtract pre so that the suffix cannot claim an entry the prefix already holds.
    // Without that, a = 7 and b = 7, 7 would match the single 7 twice.
    while (suf < n - pre && suf < m - pre && a[n - 1 - suf] == b[m - 1 - suf]) {
        a_matched[n - 1 - suf] = b_matched[m - 1 - suf] = 1;
        suf++;
    }
    int64_t N = (int64_t)(n - pre - suf), M = (int64_t)(m - pre - suf);
    if (N == 0 || M == 0) return;
    int64_t dmax = N + M < (int64_t)max_edits ? N + M : (int64_t)max_edits;
    // Diagonals run from -dmax to dmax, and one full row is kept for each edit count from 0 to
    // dmax. Memory thus grows with the square of max_edits. If the table is too large or cannot be
    // reserved, the middle stays unmatched, which means more damage but not a wrong picture.
    int64_t width = 2 * dmax + 1;
    if ((uint64_t)(dmax + 1) * (uint64_t)width > UINT32_MAX ||
        !list_reserve(trace, (uint32_t)((dmax + 1) * width)))
        return;
    trace.len = (uint32_t)((dmax + 1) * width);
    base::Span<const uint64_t> A = a.slice(pre, pre + (size_t)N), B = b.slice(pre, pre + (size_t)M);
    base::Span<int32_t> tr = trace.span();
    // V for edit count d lives at tr[d * width + k + dmax].
    auto at = [&](int64_t d, int64_t k) -> int32_t& { return tr[(size_t)(d * width + k + dmax)]; };
    int64_t found = -1;
    for (int64_t d = 0; d <= dmax && found < 0; d++) {
        // After d edits only diagonals of the same parity as d can be reached, hence the step of
        // 2. Row d is computed from row d - 1 alone.
        for (int64_t k = -d; k <= d; k += 2) {
            int64_t x;
            if (d == 0) {
                x = 0;
            } else if (k == -d || (k != d && at(d - 1, k - 1) < at(d - 1, k + 1))) {
                x = at(d - 1, k + 1);
            } else {
                x = at(d - 1, k - 1) + 1;
            }
            int64_t y = x - k;
            while (x < N && y < M && A[(size_t)x] == B[(size_t)y]) x++, y++;
            at(d, k) = (int32_t)x;
            if (x >= N && y >= M) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) return;  // too many edits: the middle stays unmatched
    // Walks back from the end, one edit per turn. For a = P, Q and b = Q, P the search ends at d =
    // 2; the walk undoes an insertion to reach (2, 1), marks Q at a[1] and b[0], then undoes the
    // deletion of P. P stays unmatched in both lists.
    int64_t x = N, y = M;
    for (int64_t d = found; d >= 0; d--) {
        int64_t k = x - y;
        int64_t px = 0, py = 0, start_x = 0;
        if (d > 0) {
            // The edit that led onto diagonal k: an insertion from k + 1 or
            // a deletion from k - 1; the snake after it is all matches.
            bool down = k == -d || (k != d && at(d - 1, k - 1) < at(d - 1, k + 1));
            int64_t pk = down ? k + 1 : k - 1;
            px = at(d - 1, pk);
            py = px - pk;
            start_x = down ? px : px + 1;
        }
        while (x > start_x && y > 0) {
            x--, y--;
            a_matched[pre + (size_t)x] = 1;
            b_matched[pre + (size_t)y] = 1;
        }
        x = px, y = py;
    }
}

// ---- [damage] ---------------------------------------------------------------

void damage_add(List<Damage_Rect>& list, Damage_Rect r, uint32_t max) {
    if (rect_area(r) == 0) return;
    for (;;) {
        bool merged = false;
        for (uint32_t i = 0; i < list.len; i++) {
            if (!rects_meet(list[i], r)) continue;
            // r takes in the one it meets, which is removed by moving the last entry into its
            // place. The search then restarts, since the grown r may reach rectangles it missed
            // before. Every join shortens the list, so this ends.
            r = rect_union(list[i], r);
            list[i] = list[list.len - 1];
            list.len--;
            merged = true;
            break;
        }
        if (merged) continue;
        // An empty list accepts r whatever max is, so a max of 0 behaves like 1.
        if (list.len < max || list.len == 0) {
            if (!list_push(list, r)) {
                // No room to keep it apart: it joins the first.
                if (list.len == 0) return;
                // Joining frees a slot in the list, so the next pass can store the union without
                // needing more memory.
                r = rect_union(list[0], r);
                list[0] = list[list.len - 1];
                list.len--;
                continue;
            }
            return;
        }
        // Full: join the rectangle it grows least.
        uint32_t best = 0;
        uint64_t best_growth = UINT64_MAX;
        for (uint32_t i = 0; i < list.len; i++) {
            // Growth counts the pixels a join would add. Joining [0, 10) x [0, 10) with [20, 30) x
            // [0, 10) gives 30 x 10 = 300, a growth of 200. On equal growth the earlier rectangle
            // wins.
            uint64_t g = rect_area(rect_union(list[i], r)) - rect_area(list[i]);
            if (g < best_growth) best_growth = g, best = i;
        }
        r = rect_union(list[best], r);
        list[best] = list[list.len - 1];
        list.len--;
    }
}

// ---- [plan] -----------------------------------------------------------------

void retain_invalidate(Retain_State* s) { s->prev_valid = false; }

void retain_destroy(Retain_State* s) {
    list_free(s->prev);
    list_free(s->cur);
    list_free(s->prev_hash);
    list_free(s->cur_hash);
    list_free(s->prev_matched);
    list_free(s->cur_matched);
    list_free(s->trace);
    list_free(s->damage);
    list_free(s->draw_indices);
    list_free(s->draws);
    list_free(s->runs);
    list_free(s->run_next);
    list_free(s->run_cells);
    s->prev_valid = false;
}

// What the texture changes since the last frame mean for the units that
// sample: sets changed whole, regions of the glyph atlas behind the default
// set, and images no set is known for.
struct Texture_Damage {
    List<VkDescriptorSet> whole;
    List<Damage_Rect> atlas;  // texel rectangles of the default set's image
    bool unknown = false;     // an image changed that no known set shows
    bool lost = false;        // a change could not be listed: every sampling unit may show it
};

static bool set_listed(const List<VkDescriptorSet>& l, VkDescriptorSet s) {
    for (VkDescriptorSet x : l.span())
        if (x == s) return true;
    return false;
}

static void gather_texture_damage(Renderer* r, Window_Target* t, uint64_t from, Texture_Damage* td) {
    for (uint64_t k = from; k < g_texture_log_next; k++) {
        const Texture_Change& c = g_texture_log[k % TEXTURE_LOG_MAX];
        if (c.set) {
            if (!list_push(td->whole, c.set)) td->lost = true;
            continue;
        }
        if (c.image && c.image == r->text.atlas_image && t->dset) {
            if (c.whole) {
                if (!list_push(td->whole, t->dset)) td->lost = true;
            } else {
                Damage_Rect tx{(int32_t)(c.rect[0] > INT32_MAX ? INT32_MAX : c.rect[0]) - 1,
                               (int32_t)(c.rect[1] > INT32_MAX ? INT32_MAX : c.rect[1]) - 1,
                               (int32_t)(c.rect[2] > INT32_MAX - 1 ? INT32_MAX - 1 : c.rect[2]) + 1,
                               (int32_t)(c.rect[3] > INT32_MAX - 1 ? INT32_MAX - 1 : c.rect[3]) + 1};
                if (!list_push(td->atlas, tx)) td->lost = true;
            }
            continue;
        }
        if (Image_Entry* e = image_cache_find_image(&r->images, c.image)) {
            if (!list_push(td->whole, e->dset)) td->lost = true;
            continue;
        }
        td->unknown = true;
    }
}

static bool unit_sees_change(Renderer* r, Window_Target* t, const Retain_Unit& u,
                             const Texture_Damage& td) {
    if (!u.samples) return false;
    if (td.lost || set_listed(td.whole, u.set)) return true;
    if (u.set == t->dset) {
        if (td.atlas.empty()) return false;
        // The texels the quad's coordinates span, one more each side for
        // the linear filter.
        float aw = (float)r->text.atlas_w, ah = (float)r->text.atlas_h;
        Damage_Rect tx{(int32_t)std::fmax(std::floor(u.uv[0] * aw) - 1, -1.0f),
                       (int32_t)std::fmax(std::floor(u.uv[1] * ah) - 1, -1.0f),
                       (int32_t)std::fmin(std::ceil(u.uv[2] * aw) + 1, 1e9f),
                       (int32_t)std::fmin(std::ceil(u.uv[3] * ah) + 1, 1e9f)};
        if (!(u.uv[0] == u.uv[0]) || !(u.uv[1] == u.uv[1]) || !(u.uv[2] == u.uv[2]) ||
            !(u.uv[3] == u.uv[3]))
            return true;
        for (const Damage_Rect& a : td.atlas.span())
            if (rects_meet(a, tx)) return true;
        return false;
    }
    return td.unknown && !image_cache_owns_set(&r->images, u.set);
}

static void build_draws(Window_Target* t, Retain_State* s) {
    list_clear(s->draw_indices);
    list_clear(s->draws);
    const Batch& b = t->batch;
    // A quad touching two rectangles is emitted once for each. The scissors do not overlap, so no
    // pixel is blended twice. Within a rectangle the units keep batch order, which blending
    // depends on.
    for (const Damage_Rect& d : s->damage.span()) {
        uint32_t last_range = UINT32_MAX;
        for (const Retain_Unit& u : s->cur.span()) {
            if (!rects_meet(u.box, d)) continue;
            // A new draw starts when the range changes, as scissor and set belong to the range.
            // last_range is reset for each rectangle, because the scissor is also cut to the
            // damage.
            if (u.range != last_range) {
                const Batch_Range& rg = b.ranges[u.range];
                Damage_Rect clip{(int32_t)rg.clip[0], (int32_t)rg.clip[1],
                                 (int32_t)(rg.clip[0] + rg.clip[2]), (int32_t)(rg.clip[1] + rg.clip[3])};
                Damage_Rect sc = rect_meet(clip, d);
                Retain_Draw dr{{(uint32_t)sc.x0, (uint32_t)sc.y0, (uint32_t)(sc.x1 - sc.x0),
                                (uint32_t)(sc.y1 - sc.y0)},
                               u.set, s->draw_indices.len, 0};
                if (!list_push(s->draws, dr)) return;
                last_range = u.range;
            }
            if (!list_reserve(s->draw_indices, s->draw_indices.len + u.index_count)) return;
            // The index values are copied unchanged, so they still refer to the batch's own
            // vertices.
            for (uint32_t i = 0; i < u.index_count; i++)
                s->draw_indices.ptr[s->draw_indices.len++] = b.indices.ptr[u.first_index + i];
            s->draws[s->draws.len - 1].count += u.index_count;
        }
    }
}

Frame_Mode retain_plan(Renderer* r, Window_Target* t) {
    Retain_State* s = &t->retain;
    bool units_ok = collect_units(t, s);
    // Any of these makes a comparison with the previous frame meaningless. The log test allows
    // exactly TEXTURE_LOG_MAX new changes, since all of them are still in the ring; one more has
    // overwritten an unread entry.
    bool full = !units_ok || !s->prev_valid || t->batch.failed ||
                s->prev_fb[0] != t->fb_size[0] || s->prev_fb[1] != t->fb_size[1] ||
                s->prev_extent.width != t->swap_extent.width ||
                s->prev_extent.height != t->swap_extent.height ||
                memcmp(s->prev_clear, t->frame_clear, sizeof s->prev_clear) != 0 ||
                g_texture_log_next - s->log_seen > TEXTURE_LOG_MAX;
    list_clear(s->damage);
    if (!full) {
        uint32_t n = s->prev.len, m = s->cur.len;
        if (!list_reserve(s->prev_matched, n ? n : 1) || !list_reserve(s->cur_matched, m ? m : 1)) {
            full = true;
        } else {
            s->prev_matched.len = n;
            s->cur_matched.len = m;
            retain_diff(s->prev_hash.span(), s->cur_hash.span(), s->prev_matched.span(),
                        s->cur_matched.span(), RETAIN_DIFF_MAX_EDITS, s->trace);
            // Boxes from both frames are needed: the old one to erase what went away, the new one
            // to draw what came. A quad that moved damages both places.
            for (uint32_t i = 0; i < n; i++)
                if (!s->prev_matched[i]) damage_add(s->damage, s->prev[i].box, RETAIN_DAMAGE_RECTS);
            for (uint32_t j = 0; j < m; j++)
                if (!s->cur_matched[j]) damage_add(s->damage, s->cur[j].box, RETAIN_DAMAGE_RECTS);
            if (g_texture_log_next != s->log_seen) {
                Texture_Damage td;
                gather_texture_damage(r, t, s->log_seen, &td);
                for (uint32_t j = 0; j < m; j++)
                    if (s->cur_matched[j] && unit_sees_change(r, t, s->cur[j], td))
                        damage_add(s->damage, s->cur[j].box, RETAIN_DAMAGE_RECTS);
                list_free(td.whole);
                list_free(td.atlas);
            }
        }
    }
    Frame_Mode mode = Frame_Mode::Full;
    if (!full) {
        uint64_t area = 0;
        for (const Damage_Rect& d : s->damage.span()) area += rect_area(d);
        uint64_t surface = (uint64_t)t->swap_extent.width * t->swap_extent.height;
        if (s->damage.empty()) {
            // Compares percentages without dividing. On a 1000 x 800 surface, damage of 200 x 100
            // gives 2000000 against 800000 times the limit, so it counts as 2.5 percent. Damage at
            // or above the limit is drawn in full.
            mode = Frame_Mode::Copy;
        } else if (area * 100 < surface * RETAIN_FULL_PERCENT) {
            mode = Frame_Mode::Partial;
            s->stats.damaged_px = area;
            build_draws(t, s);
        }
    }
    // damage is emptied for a full frame, but draws and draw_indices are rebuilt only for a
    // partial one and otherwise keep older contents. Look at the mode before using them.
    if (mode == Frame_Mode::Full) list_clear(s->damage);

    // Swapping hands the new units over without copying and keeps the old storage for the next
    // frame. It has to come after build_draws, which reads cur.
    std::swap(s->prev, s->cur);
    std::swap(s->prev_hash, s->cur_hash);
    // When collecting failed the unit list is incomplete, so the next frame must not be compared
    // with it and is drawn in full as well.
    s->prev_valid = units_ok;
    s->prev_fb[0] = t->fb_size[0];
    s->prev_fb[1] = t->fb_size[1];
    s->prev_extent = t->swap_extent;
    memcpy(s->prev_clear, t->frame_clear, sizeof s->prev_clear);
    // Set in every mode: a full frame samples the textures as they are now, so earlier changes
    // need no further handling.
    s->log_seen = g_texture_log_next;
    s->mode = mode;
    return mode;
}

// ---- [order] ----------------------------------------------------------------

namespace {

// The grid of a frame's extent: cells of about RETAIN_ORDER_CELL pixels, at
// most RETAIN_ORDER_GRID a side; a run covers the cells of its units'
// boxes, `words` 64-bit words per row.
struct Grid {
    uint32_t cols, rows, words, cw, ch;
};

Grid grid_of(VkExtent2D extent) {
    Grid g{};
    auto side = [](uint32_t px, uint32_t* cells, uint32_t* size) {
        uint32_t n = (px + RETAIN_ORDER_CELL - 1) / RETAIN_ORDER_CELL;
        if (n == 0) n = 1;
        if (n > RETAIN_ORDER_GRID) n = RETAIN_ORDER_GRID;
        *cells = n;
        *size = (px + n - 1) / n;
        if (*size == 0) *size = 1;
    };
    side(extent.width, &g.cols, &g.cw);
    side(extent.height, &g.rows, &g.ch);
    g.words = (g.cols + 63) / 64;
    return g;
}

// A box's cells, inclusive.
struct Cells {
    uint32_t x0, y0, x1, y1;
};

Cells cells_of(const Damage_Rect& box, const Grid& g) {
    auto cell = [](int32_t v, uint32_t size, uint32_t n) {
        int64_t c = v < 0 ? 0 : (int64_t)v / size;
        return (uint32_t)(c >= n ? n - 1 : c);
    };
    // Boxes are half open: the last pixel is x1 - 1.
    return {cell(box.x0, g.cw, g.cols), cell(box.y0, g.ch, g.rows), cell(box.x1 - 1, g.cw, g.cols),
            cell(box.y1 - 1, g.ch, g.rows)};
}

// The bits of columns x0..x1 that fall in word w.
uint64_t word_mask(uint32_t w, uint32_t x0, uint32_t x1) {
    uint32_t lo = w * 64, hi = lo + 63;
    uint32_t a = x0 > lo ? x0 - lo : 0, b = x1 < hi ? x1 - lo : 63;
    uint32_t n = b - a + 1;
    return (n >= 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1)) << a;
}

bool cells_meet(base::Span<const uint64_t> run, const Grid& g, const Cells& c) {
    for (uint32_t y = c.y0; y <= c.y1; y++)
        for (uint32_t w = c.x0 / 64; w <= c.x1 / 64; w++)
            if (run[(size_t)y * g.words + w] & word_mask(w, c.x0, c.x1)) return true;
    return false;
}

void cells_mark(base::Span<uint64_t> run, const Grid& g, const Cells& c) {
    for (uint32_t y = c.y0; y <= c.y1; y++)
        for (uint32_t w = c.x0 / 64; w <= c.x1 / 64; w++) run[(size_t)y * g.words + w] |= word_mask(w, c.x0, c.x1);
}

bool same_rect(const Damage_Rect& a, const Damage_Rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

}  // namespace

bool retain_order(Window_Target* t, bool planned) {
    Retain_State* s = &t->retain;
    list_clear(s->draw_indices);
    list_clear(s->draws);
    list_clear(s->runs);
    list_clear(s->run_next);
    list_clear(s->run_cells);
    if (planned ? !s->prev_valid : !collect_units(t, s)) return false;
    base::Span<const Retain_Unit> units = planned ? s->prev.span() : s->cur.span();
    const Batch& b = t->batch;
    constexpr uint32_t NONE = UINT32_MAX;
    const Grid g = grid_of(t->swap_extent);
    const Damage_Rect whole{0, 0, (int32_t)t->swap_extent.width, (int32_t)t->swap_extent.height};
    // Only the last RETAIN_ORDER_LOOKBACK runs are ever looked at: their
    // cells live in that many slots, run k in slot k % RETAIN_ORDER_LOOKBACK.
    const size_t per_run = (size_t)g.rows * g.words;
    if (!list_reserve(s->run_cells, (uint32_t)(per_run * RETAIN_ORDER_LOOKBACK))) return false;
    s->run_cells.len = (uint32_t)(per_run * RETAIN_ORDER_LOOKBACK);
    auto slot = [&](uint32_t k) {
        size_t at = (size_t)(k % RETAIN_ORDER_LOOKBACK) * per_run;
        return s->run_cells.span().slice(at, at + per_run);
    };
    if (!list_reserve(s->run_next, units.size() ? (uint32_t)units.size() : 1)) return false;
    s->run_next.len = (uint32_t)units.size();
    for (uint32_t i = 0; i < units.size(); i++) {
        const Retain_Unit& u = units[i];
        const Batch_Range& rg = b.ranges[u.range];
        // A unit its scissor cuts nothing of is drawn under the whole
        // target's, so that the images clipped to their boxes join the runs
        // around them.
        Damage_Rect clip = u.inside ? whole
                                    : Damage_Rect{(int32_t)rg.clip[0], (int32_t)rg.clip[1],
                                                  (int32_t)(rg.clip[0] + rg.clip[2]),
                                                  (int32_t)(rg.clip[1] + rg.clip[3])};
        Cells c = cells_of(u.box, g);
        // The earliest run it may join: one drawn after every run it
        // meets, with its scissor and, when it samples, its set.
        uint32_t best = NONE;
        uint32_t scanned = 0;
        for (uint32_t k = s->runs.len; k-- > 0 && scanned < RETAIN_ORDER_LOOKBACK; scanned++) {
            const Retain_Run& run = s->runs[k];
            if (same_rect(run.clip, clip) && (!u.samples || !run.set || run.set == u.set)) best = k;
            if (cells_meet(slot(k), g, c)) break;
        }
        if (best == NONE) {
            Retain_Run run{clip, u.samples ? u.set : VK_NULL_HANDLE, i, i};
            if (!list_push(s->runs, run)) return false;
            best = s->runs.len - 1;
            base::Span<uint64_t> cells = slot(best);
            memset(cells.data(), 0, cells.size() * sizeof(uint64_t));
        } else {
            Retain_Run& run = s->runs[best];
            s->run_next[run.last_unit] = i;
            run.last_unit = i;
            if (u.samples && !run.set) run.set = u.set;
        }
        s->run_next[i] = NONE;
        cells_mark(slot(best), g, c);
    }
    if (!list_reserve(s->draw_indices, b.indices.len ? b.indices.len : 1)) return false;
    for (const Retain_Run& run : s->runs.span()) {
        Retain_Draw d{{(uint32_t)run.clip.x0, (uint32_t)run.clip.y0, (uint32_t)(run.clip.x1 - run.clip.x0),
                       (uint32_t)(run.clip.y1 - run.clip.y0)},
                      run.set ? run.set : t->dset,
                      s->draw_indices.len,
                      0};
        // A run after one with its scissor and set (or a run that samples
        // nothing, after one with its scissor) continues that one's draw.
        Retain_Draw* last = s->draws.empty() ? nullptr : &s->draws[s->draws.len - 1];
        bool joins = last && memcmp(last->scissor, d.scissor, sizeof d.scissor) == 0 &&
                     (!run.set || last->set == run.set);
        uint32_t count = 0;
        for (uint32_t i = run.first_unit; i != NONE; i = s->run_next[i]) {
            const Retain_Unit& u = units[i];
            if (!list_reserve(s->draw_indices, s->draw_indices.len + u.index_count)) return false;
            for (uint32_t k = 0; k < u.index_count; k++)
                s->draw_indices.ptr[s->draw_indices.len++] = b.indices[u.first_index + k];
            count += u.index_count;
        }
        if (joins) {
            last->count += count;
            continue;
        }
        d.count = count;
        if (!list_push(s->draws, d)) return false;
    }
    return true;
}

// ---- [digest] ---------------------------------------------------------------

// Every byte counts, the length too: a tail shorter than a word is mixed in
// zero-padded.
static uint64_t digest_bytes(uint64_t h, const void* p, size_t bytes) {
    h = hash_words(mix(h, bytes), p, bytes);
    if (size_t tail = bytes % 8) {
        uint64_t w = 0;
        memcpy(&w, static_cast<const uint8_t*>(p) + (bytes - tail), tail);
        h = mix(h, w);
    }
    return h;
}

uint64_t frame_digest(const Window_Target* t) {
    const Batch& b = t->batch;
    uint64_t h = 0x9e3779b97f4a7c15ull;
    h = digest_bytes(h, b.vertices.ptr, sizeof(Vertex) * b.vertices.len);
    h = digest_bytes(h, b.indices.ptr, sizeof(uint32_t) * b.indices.len);
    for (const Batch_Range& rg : b.ranges.span()) {
        h = digest_bytes(h, rg.clip, sizeof rg.clip);
        h = mix(mix(h, rg.index_start), (uint64_t)(uintptr_t)rg.bind_group);
    }
    h = digest_bytes(h, t->frame_clear, sizeof t->frame_clear);
    h = mix(mix(h, ((uint64_t)t->fb_size[0] << 32) | t->fb_size[1]),
            ((uint64_t)t->swap_extent.width << 32) | t->swap_extent.height);
    return mix(h, b.failed);
}

uint64_t retain_texture_changes() { return g_texture_log_next; }

}  // namespace vitral
