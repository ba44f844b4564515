// The retained frame: each target renders into an image of its own that
// persists across frames and is copied to the acquired image for
// presentation. Frame end compares the frame's draw data with the previous
// frame's and rasterises again only what changed:
//   Copy     the draw data equals the previous frame's: nothing is drawn,
//            the retained image is copied and presented;
//   Partial  the damaged rectangles (the union of the bounding boxes of
//            quads that changed, appeared or disappeared, and of quads
//            sampling a texture that changed) are cleared and every quad
//            touching them is drawn again under a scissor;
//   Full     everything is drawn, as the full-redraw path does (the first
//            frame, after a resize or swapchain rebuild, a changed clear
//            colour or size, most of the surface damaged).
//
// Why a partial frame shows the same pixels as a full redraw: a pixel's
// colour is the blend, in draw order, of the quads that cover it. The diff
// matches old and new quads as an order-keeping common subsequence of
// identical quads (same vertices, scissor and texture); every unmatched
// quad damages its box, so outside the damage each pixel is covered by the
// same quads in the same order as before. Inside the damage everything is
// cleared and drawn again in order.
//
// Texture changes come from a process-wide log that the lowest upload and
// descriptor-writing procedures append to (vk_image.cpp), so every atlas
// page and image-cache upload is seen whoever makes it. A log that
// overflowed between two frames makes the next frame a full one.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

#include "vitral/list.h"

namespace vitral {

struct Renderer;
struct Window_Target;

enum class Frame_Mode : uint8_t {
    Full = 0,
    Partial = 1,
    Copy = 2,
};

// A device-pixel rectangle, half open: [x0, x1) x [y0, y1).
struct Damage_Rect {
    int32_t x0, y0, x1, y1;
};

// One quad (or lone triangle) of a batch as the diff sees it.
struct Retain_Unit {
    uint64_t hash;          // vertices in index order, scissor and set
    Damage_Rect box;        // pixels it may touch, already within its scissor
    float uv[4];            // texture-coordinate bounds: s0, t0, s1, t1
    VkDescriptorSet set;    // the set it is drawn with (the default set resolved)
    uint32_t first_index;   // its first entry in the batch's indices
    uint32_t range;         // its range in the batch
    uint8_t index_count;    // 6 for a quad, 3 for a triangle
    bool samples;           // glyph or image: it reads its texture
    bool inside;            // its scissor cuts none of its pixels
};

// A run of a frame drawn in full (retain_order): units under one scissor,
// drawn with one set (none yet while none of them samples).
struct Retain_Run {
    Damage_Rect clip;
    VkDescriptorSet set;
    uint32_t first_unit, last_unit;  // chained through Retain_State.run_next
};

// One scissored draw of a partial frame: indices of draw_indices.
struct Retain_Draw {
    uint32_t scissor[4];    // x, y, w, h
    VkDescriptorSet set;
    uint32_t first, count;
};

// How many frames went which way, for tests and benchmarks.
struct Retain_Stats {
    uint64_t full = 0, partial = 0, copy = 0;
    uint64_t damaged_px = 0;  // area of the last partial frame's damage
};

struct Retain_State {
    List<Retain_Unit> prev;        // the frame the retained image shows
    List<Retain_Unit> cur;         // the frame being ended
    List<uint64_t> prev_hash;      // the units' hashes, for the diff
    List<uint64_t> cur_hash;
    bool prev_valid = false;       // the retained image holds prev's pixels
    uint32_t prev_fb[2] = {0, 0};  // logical size, extent and clear of prev
    VkExtent2D prev_extent = {0, 0};
    float prev_clear[4] = {0, 0, 0, 0};
    uint64_t log_seen = 0;         // texture-change log entries already applied
    List<uint8_t> prev_matched;    // per unit of prev: kept by the diff
    List<uint8_t> cur_matched;     // per unit of cur
    List<int32_t> trace;           // the diff's furthest paths, per edit count
    List<Damage_Rect> damage;      // this frame's damage, non-overlapping
    List<uint32_t> draw_indices;   // a partial frame's indices, or a full one's in runs
    List<Retain_Draw> draws;       // a partial frame's draws, or a full one's runs
    List<Retain_Run> runs;         // retain_order's scratch: the runs being built
    List<uint32_t> run_next;       // per unit: the next unit of its run
    List<uint64_t> run_cells;      // the cells the last runs cover (retain.cpp)
    Frame_Mode mode = Frame_Mode::Full;  // of the frame being ended
    Retain_Stats stats;
};

// ---- texture changes --------------------------------------------------------

// Texels (x, y, w, h) of mip `level` of `image` were written.
void retain_note_upload(VkImage image, uint32_t level, uint32_t x, uint32_t y, uint32_t w,
                        uint32_t h);
// `set` was pointed at an image (a new texture, or another one).
void retain_note_set_written(VkDescriptorSet set);

// ---- the frame --------------------------------------------------------------

// Decides how the frame in t's batch is drawn and, for a partial frame,
// fills damage, draw_indices and draws. The frame becomes the previous one
// for the next call; the caller invalidates it when its drawing fails.
Frame_Mode retain_plan(Renderer* r, Window_Target* t);
// The draws of a frame drawn in full, in runs that need fewer texture
// changes than its ranges, into draw_indices and draws; false (nothing to
// use) when its units cannot be listed. A quad moves ahead of earlier ones
// only past quads whose boxes it does not meet, so every pixel is covered by
// the same quads in the same order as in the batch: the picture is the
// same. (A CPU rasteriser stores its whole state at every texture change;
// tiles alternating between an icon and the glyph atlas would make two per
// tile.) Uses the units of the frame retain_plan has just planned when
// `planned`, else lists them.
[[nodiscard]] bool retain_order(Window_Target* t, bool planned);
// The retained image no longer holds the previous frame (a failed frame, a
// new image): the next frame is drawn in full.
void retain_invalidate(Retain_State* s);
void retain_destroy(Retain_State* s);

// ---- frames drawn in full ---------------------------------------------------

// A digest of everything a frame drawn in full would show: the batch's
// vertices, indices and ranges, the clear colour, the logical size and the
// extent. Equal digests and no texture change in between (below) mean the
// same picture.
uint64_t frame_digest(const Window_Target* t);
// Texture changes noted so far in the process (a count that only grows).
uint64_t retain_texture_changes();

// ---- pieces, for tests ------------------------------------------------------

// Sets a_matched[i] and b_matched[j] (a.size() and b.size() bytes) to 1
// for the entries of an order-keeping common subsequence of a and b, to 0
// for the others. Past `max_edits` insertions and deletions the middle
// between the common prefix and suffix stays unmatched. `trace` is the
// caller's scratch.
void retain_diff(base::Span<const uint64_t> a, base::Span<const uint64_t> b,
                 base::Span<uint8_t> a_matched, base::Span<uint8_t> b_matched, uint32_t max_edits,
                 List<int32_t>& trace);
// Adds r to a list of non-overlapping rectangles, merging with those it
// overlaps; with `max` rectangles already, with the one it grows least.
void damage_add(List<Damage_Rect>& list, Damage_Rect r, uint32_t max);

}  // namespace vitral
