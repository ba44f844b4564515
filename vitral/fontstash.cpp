// The glyph-atlas back end: the atlas and the glyph cache over the checked
// font reading of font_read.cpp.
//
// Section index
//   atlas packing (skyline) and growth
//   glyph cache
//   public interface

#include "vitral/fontstash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "vitral/font_read.h"

namespace vitral::fons {

namespace {

// ---- atlas packing and growth -----------------------------------------------

struct Atlas_Node {
    int x, y, w;  // a skyline span: [x, x + w) is free from height y down
};

// ---- glyph cache ------------------------------------------------------------

struct Glyph {
    int index = 0;          // glyph index in the face it came from
    int font = 0;           // the face it came from (base or a fallback)
    int16_t xadv = 0;       // advance in tenths of a pixel
    int16_t xoff = 0, yoff = 0;  // top-left of the padded box from the pen
    int16_t w = 0, h = 0;   // padded box size
    int16_t ax = -1, ay = -1;    // atlas position; -1 until rasterised
    bool placeable = true;  // false once the box was found not to fit an atlas
};

struct Font_Entry {
    std::string name;            // the registration name
    base::Bytes data;            // borrowed font bytes
    std::unique_ptr<Face, void (*)(Face*)> face{nullptr, face_close};  // the checked reading of them
    float ascender = 0;          // ascent / (ascent - descent)
    float descender = 0;         // descent / (ascent - descent)
    float lineh = 0;             // (ascent - descent + gap) / (ascent - descent)
    int fallbacks[MAX_FALLBACKS] = {};  // faces asked for missing code points
    int nfallbacks = 0;
    std::unordered_map<uint64_t, Glyph> glyphs;  // by code point and size
    // Kerning by glyph pair (first << 16 | second): the pair lookup walks
    // every pair-adjustment lookup of the face, too slow per character.
    std::unordered_map<uint32_t, int16_t> kerning;
};

}  // namespace

struct Context {
    Params params{};
    int width = 0, height = 0;      // atlas size
    std::vector<uint8_t> tex;       // width x height coverage bytes
    std::vector<Atlas_Node> nodes;  // skyline, left to right
    int dirty[4] = {};              // changed rect (x0, y0, x1, y1), empty when x0 >= x1
    std::vector<std::unique_ptr<Font_Entry>> fonts;
    int state_font = -1;            // current face
    float state_size = 0;           // current size in pixels
};

namespace {

void dirty_reset(Context* fs) {
    fs->dirty[0] = fs->width;
    fs->dirty[1] = fs->height;
    fs->dirty[2] = 0;
    fs->dirty[3] = 0;
}

bool dirty_valid(const Context* fs) {
    return fs->dirty[0] < fs->dirty[2] && fs->dirty[1] < fs->dirty[3];
}

// The height a w x h block would rest at when dropped at span i, or -1.
int rect_fits(const Context* fs, size_t i, int w, int h) {
    int x = fs->nodes[i].x;
    int y = fs->nodes[i].y;
    if (x + w > fs->width) return -1;
    int left = w;
    while (left > 0) {
        if (i == fs->nodes.size()) return -1;
        y = std::max(y, fs->nodes[i].y);
        if (y + h > fs->height) return -1;
        left -= fs->nodes[i].w;
        i++;
    }
    return y;
}

void add_skyline_level(Context* fs, size_t idx, int x, int y, int w, int h) {
    auto& n = fs->nodes;
    n.insert(n.begin() + ptrdiff_t(idx), Atlas_Node{x, y + h, w});
    // Shrink or drop the spans the new one covers.
    for (size_t i = idx + 1; i < n.size();) {
        int prev_end = n[i - 1].x + n[i - 1].w;
        if (n[i].x >= prev_end) break;
        int shrink = prev_end - n[i].x;
        n[i].x += shrink;
        n[i].w -= shrink;
        if (n[i].w > 0) break;
        n.erase(n.begin() + ptrdiff_t(i));
    }
    for (size_t i = 0; i + 1 < n.size();) {
        if (n[i].y == n[i + 1].y) {
            n[i].w += n[i + 1].w;
            n.erase(n.begin() + ptrdiff_t(i + 1));
        } else {
            i++;
        }
    }
}

[[nodiscard]] bool atlas_add(Context* fs, int w, int h, int* ox, int* oy) {
    int best_h = fs->height, best_w = fs->width;
    size_t best_i = SIZE_MAX;
    int best_x = 0, best_y = 0;
    for (size_t i = 0; i < fs->nodes.size(); i++) {
        int y = rect_fits(fs, i, w, h);
        if (y == -1) continue;
        if (y + h < best_h || (y + h == best_h && fs->nodes[i].w < best_w)) {
            best_i = i;
            best_w = fs->nodes[i].w;
            best_h = y + h;
            best_x = fs->nodes[i].x;
            best_y = y;
        }
    }
    if (best_i == SIZE_MAX) return false;
    add_skyline_level(fs, best_i, best_x, best_y, w, h);
    *ox = best_x;
    *oy = best_y;
    return true;
}

// Doubles both sides (up to MAX_ATLAS_SIZE), keeping the pixels at the top
// left; the user hears of it first, then the used part counts as changed.
[[nodiscard]] bool atlas_grow(Context* fs) {
    int nw = std::min(fs->width * 2, MAX_ATLAS_SIZE);
    int nh = std::min(fs->height * 2, MAX_ATLAS_SIZE);
    if (nw == fs->width && nh == fs->height) return false;
    flush(fs);
    if (fs->params.on_resize) fs->params.on_resize(fs->params.user, nw, nh);
    std::vector<uint8_t> tex(size_t(nw) * size_t(nh), 0);
    for (int y = 0; y < fs->height; y++)
        std::memcpy(&tex[size_t(y) * size_t(nw)], &fs->tex[size_t(y) * size_t(fs->width)],
                    size_t(fs->width));
    fs->tex.swap(tex);
    if (nw > fs->width) fs->nodes.push_back(Atlas_Node{fs->width, 0, nw - fs->width});
    int maxy = 0;
    for (const Atlas_Node& n : fs->nodes) maxy = std::max(maxy, n.y);
    fs->dirty[0] = 0;
    fs->dirty[1] = 0;
    fs->dirty[2] = fs->width;
    fs->dirty[3] = maxy;
    fs->width = nw;
    fs->height = nh;
    return true;
}

bool valid_font(const Context* fs, int font) {
    return fs && font >= 0 && size_t(font) < fs->fonts.size();
}

int16_t clamp16(float v) {
    if (!(v > -32768.0f)) return -32768;
    if (v > 32767.0f) return 32767;
    return int16_t(v);
}

// The cached glyph of cp in font at isize tenths of a pixel, rasterised into
// the atlas when the bitmap is required; null only for a size out of range.
Glyph* get_glyph(Context* fs, int font, uint32_t cp, int16_t isize, Bitmap bitmap) {
    if (isize < 2) return nullptr;
    Font_Entry& base = *fs->fonts[size_t(font)];
    uint64_t key = uint64_t(cp) << 16 | uint16_t(isize);
    auto it = base.glyphs.find(key);
    Glyph* gl;
    if (it != base.glyphs.end()) {
        gl = &it->second;
    } else {
        Glyph g;
        g.font = font;
        g.index = int(face_glyph(base.face.get(), cp));
        if (g.index == 0) {
            for (int i = 0; i < base.nfallbacks; i++) {
                const Font_Entry& fb = *fs->fonts[size_t(base.fallbacks[i])];
                uint32_t fi = face_glyph(fb.face.get(), cp);
                if (fi != 0) {
                    g.index = int(fi);
                    g.font = base.fallbacks[i];
                    break;
                }
            }
        }
        Font_Entry& rf = *fs->fonts[size_t(g.font)];
        float size = float(isize) / 10.0f;
        float scale = face_scale(rf.face.get(), size);
        int advance = face_advance(rf.face.get(), uint32_t(g.index));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        face_bitmap_box(rf.face.get(), uint32_t(g.index), scale, &x0, &y0, &x1, &y1);
        g.xadv = clamp16(scale * float(advance) * 10.0f);
        int64_t bw = int64_t(x1) - x0 + 2 * GLYPH_PAD, bh = int64_t(y1) - y0 + 2 * GLYPH_PAD;
        if (bw > MAX_ATLAS_SIZE || bh > MAX_ATLAS_SIZE || bw <= 0 || bh <= 0) {
            g.placeable = false;
        } else {
            g.w = int16_t(bw);
            g.h = int16_t(bh);
        }
        g.xoff = clamp16(float(x0 - GLYPH_PAD));
        g.yoff = clamp16(float(y0 - GLYPH_PAD));
        gl = &base.glyphs.emplace(key, g).first->second;
    }
    if (bitmap == Bitmap::Required && gl->ax < 0 && gl->placeable) {
        int gx = 0, gy = 0;
        bool added = atlas_add(fs, gl->w, gl->h, &gx, &gy);
        while (!added && atlas_grow(fs)) added = atlas_add(fs, gl->w, gl->h, &gx, &gy);
        if (!added) {
            gl->placeable = false;
            return gl;
        }
        gl->ax = int16_t(gx);
        gl->ay = int16_t(gy);
        Font_Entry& rf = *fs->fonts[size_t(gl->font)];
        size_t stride = size_t(fs->width);
        for (int y = 0; y < gl->h; y++)
            std::memset(&fs->tex[size_t(gy + y) * stride + size_t(gx)], 0, size_t(gl->w));
        int bw = gl->w - 2 * GLYPH_PAD, bh = gl->h - 2 * GLYPH_PAD;
        if (bw > 0 && bh > 0) {
            float scale = face_scale(rf.face.get(), float(isize) / 10.0f);
            uint8_t* dst = &fs->tex[size_t(gy + GLYPH_PAD) * stride + size_t(gx + GLYPH_PAD)];
            face_render(rf.face.get(), dst, bw, bh, int(stride), scale, uint32_t(gl->index));
        }
        fs->dirty[0] = std::min(fs->dirty[0], gx);
        fs->dirty[1] = std::min(fs->dirty[1], gy);
        fs->dirty[2] = std::max(fs->dirty[2], gx + gl->w);
        fs->dirty[3] = std::max(fs->dirty[3], gy + gl->h);
    }
    return gl;
}

int16_t size_tenths(float size) {
    float t = size * 10.0f;
    if (!(t >= 0.0f)) return 0;
    if (t > MAX_TEXT_SIZE * 10.0f) return 0;
    return int16_t(t);
}

// The pen step of one glyph: kerning against the previous glyph when both
// come from the same face, the quad inset by one pixel of the padding (the
// sampler is linear), and the rounded advance.
void glyph_quad(Context* fs, Text_Iter* it, const Glyph& g, Quad* q) {
    if (it->prev_glyph != -1 && it->prev_font == g.font) {
        Font_Entry& rf = *fs->fonts[size_t(g.font)];
        float scale = face_scale(rf.face.get(), float(it->isize) / 10.0f);
        float adv = float(kern_advance(fs, g.font, it->prev_glyph, g.index)) * scale;
        it->next_x += float(int(adv + 0.5f));
    }
    float rx = std::floor(it->next_x + float(g.xoff + 1));
    float ry = std::floor(it->next_y + float(g.yoff + 1));
    float s0 = float(g.ax + 1), t0 = float(g.ay + 1);
    float s1 = float(g.ax + g.w - 1), t1 = float(g.ay + g.h - 1);
    q->x0 = rx;
    q->y0 = ry;
    q->x1 = rx + (s1 - s0);
    q->y1 = ry + (t1 - t0);
    float itw = 1.0f / float(fs->width), ith = 1.0f / float(fs->height);
    q->s0 = s0 * itw;
    q->t0 = t0 * ith;
    q->s1 = s1 * itw;
    q->t1 = t1 * ith;
    it->next_x += float(int(float(g.xadv) / 10.0f + 0.5f));
}

}  // namespace

// ---- public interface -------------------------------------------------------

Context* create(const Params& p) {
    if (p.width <= 0 || p.height <= 0 || p.width > MAX_ATLAS_SIZE || p.height > MAX_ATLAS_SIZE)
        return nullptr;
    Context* fs = new Context();
    fs->params = p;
    fs->width = p.width;
    fs->height = p.height;
    fs->tex.assign(size_t(p.width) * size_t(p.height), 0);
    fs->nodes.push_back(Atlas_Node{0, 0, p.width});
    dirty_reset(fs);
    return fs;
}

void destroy(Context* fs) { delete fs; }

int add_font_mem(Context* fs, const char* name, base::Bytes data) {
    if (!fs || !data.ptr) return -1;
    auto f = std::make_unique<Font_Entry>();
    f->face.reset(face_open(data));
    if (!f->face) return -1;
    Face_Metrics m = face_v_metrics(f->face.get());
    float fh = float(m.ascent - m.descent);
    f->ascender = float(m.ascent) / fh;
    f->descender = float(m.descent) / fh;
    f->lineh = (fh + float(m.gap)) / fh;
    f->name = name ? name : "";
    f->data = data;
    fs->fonts.push_back(std::move(f));
    return int(fs->fonts.size() - 1);
}

int find_font(Context* fs, const char* name) {
    if (!fs || !name) return -1;
    for (size_t i = 0; i < fs->fonts.size(); i++)
        if (fs->fonts[i]->name == name) return int(i);
    return -1;
}

int font_count(const Context* fs) { return fs ? int(fs->fonts.size()) : 0; }

bool add_fallback(Context* fs, int base, int fallback) {
    if (!valid_font(fs, base) || !valid_font(fs, fallback)) return false;
    Font_Entry& f = *fs->fonts[size_t(base)];
    if (f.nfallbacks >= MAX_FALLBACKS) return false;
    f.fallbacks[f.nfallbacks++] = fallback;
    return true;
}

const uint8_t* texture_data(Context* fs, int* w, int* h) {
    if (w) *w = fs ? fs->width : 0;
    if (h) *h = fs ? fs->height : 0;
    return fs ? fs->tex.data() : nullptr;
}

bool validate_texture(Context* fs, int dirty[4]) {
    if (!fs || !dirty_valid(fs)) return false;
    for (int i = 0; i < 4; i++) dirty[i] = fs->dirty[i];
    dirty_reset(fs);
    return true;
}

void flush(Context* fs) {
    if (!fs || !dirty_valid(fs)) return;
    if (fs->params.on_update) fs->params.on_update(fs->params.user, fs->dirty, fs->tex.data());
    dirty_reset(fs);
}

void reset_state(Context* fs, int font, float size) {
    if (!fs) return;
    fs->state_font = font;
    fs->state_size = size;
}

void vert_metrics(Context* fs, float* ascender, float* descender, float* lineh) {
    float a = 0, d = 0, l = 0;
    if (valid_font(fs, fs->state_font)) {
        const Font_Entry& f = *fs->fonts[size_t(fs->state_font)];
        float s = float(size_tenths(fs->state_size)) / 10.0f;
        a = f.ascender * s;
        d = f.descender * s;
        l = f.lineh * s;
    }
    if (ascender) *ascender = a;
    if (descender) *descender = d;
    if (lineh) *lineh = l;
}

bool text_iter_init(Context* fs, Text_Iter* it, float x, float y, base::Str text,
                    Bitmap bitmap) {
    *it = Text_Iter{};
    it->x = it->next_x = x;
    it->y = it->next_y = y;
    it->bitmap = bitmap;
    if (!valid_font(fs, fs ? fs->state_font : -1)) return false;
    it->font = fs->state_font;
    it->isize = size_tenths(fs->state_size);
    it->text = text;
    return true;
}

bool text_iter_next(Context* fs, Text_Iter* it, Quad* q) {
    it->start = it->next;
    if (it->font < 0 || it->next >= it->text.size()) return false;
    it->codepoint = base::utf8_next(it->text, &it->next);
    it->x = it->next_x;
    it->y = it->next_y;
    it->visible = false;
    Glyph* g = get_glyph(fs, it->font, it->codepoint, it->isize, it->bitmap);
    if (g) {
        glyph_quad(fs, it, *g, q);
        it->visible = g->ax >= 0;
        it->prev_glyph = g->index;
        it->prev_font = g->font;
    } else {
        it->prev_glyph = -1;
        it->prev_font = -1;
    }
    return true;
}

float text_bounds(Context* fs, float x, float y, base::Str text, float* bounds) {
    Text_Iter it;
    Quad q;
    float minx = x, maxx = x, miny = y, maxy = y;
    if (text_iter_init(fs, &it, x, y, text, Bitmap::Optional)) {
        while (text_iter_next(fs, &it, &q)) {
            if (it.prev_glyph == -1) continue;
            minx = std::min(minx, q.x0);
            maxx = std::max(maxx, q.x1);
            miny = std::min(miny, q.y0);
            maxy = std::max(maxy, q.y1);
        }
    }
    if (bounds) {
        bounds[0] = minx;
        bounds[1] = miny;
        bounds[2] = maxx;
        bounds[3] = maxy;
    }
    return it.next_x - x;
}

int glyph_index(Context* fs, int font, uint32_t cp) {
    if (!valid_font(fs, font)) return 0;
    return int(face_glyph(fs->fonts[size_t(font)]->face.get(), cp));
}

int kern_advance(Context* fs, int font, int glyph1, int glyph2) {
    if (!valid_font(fs, font) || glyph1 < 0 || glyph2 < 0 || glyph1 > 0xFFFF || glyph2 > 0xFFFF)
        return 0;
    Font_Entry& f = *fs->fonts[size_t(font)];
    if (!face_has_kerning(f.face.get())) return 0;
    uint32_t key = uint32_t(glyph1) << 16 | uint32_t(glyph2);
    auto it = f.kerning.find(key);
    if (it != f.kerning.end()) return it->second;
    int k = face_kern(f.face.get(), uint32_t(glyph1), uint32_t(glyph2));
    if (f.kerning.size() < KERN_CACHE_MAX) f.kerning.emplace(key, int16_t(k));
    return k;
}

float pixel_scale(Context* fs, int font, float size) {
    if (!valid_font(fs, font)) return 0;
    return face_scale(fs->fonts[size_t(font)]->face.get(), size);
}

}  // namespace vitral::fons
