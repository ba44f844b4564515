// Appearance settings: reading "appearance.conf" and deriving the palette.
//
// Colours are computed in OKLab/OKLCH (the published matrices) and stored in
// linear sRGB; all colour arithmetic is in 32-bit floats.
#include "apps/keltatheme/theme.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "apps/keltatheme/state.h"
#include "base/arena.h"
#include "conf/read.h"
#include "conf/text.h"

namespace keltatheme {

static constexpr float PI = 3.14159265358979323846f;
static constexpr float FIXED_HUE_DEG = 262;   // the neutral colours' blue-grey hue
static constexpr float ACCENT_CHROMA_MAX = 0.16f;
static constexpr float SCALE_MIN = 0.7f, SCALE_MAX = 2.0f;
static constexpr double SCALE_ACCEPT_ABOVE = 0.1;

// Lightness and chroma of colours 0-5 per variant.
struct Lc {
    float l, c;
};
static const Lc FIXED[4][6] = {
    {{0.96f, 0.004f}, {0.985f, 0.002f}, {1.0f, 0}, {0.885f, 0.005f}, {0.30f, 0.012f}, {0.50f, 0.012f}},
    {{0.305f, 0.009f}, {0.345f, 0.010f}, {0.39f, 0.011f}, {0.43f, 0.011f}, {0.905f, 0.006f}, {0.73f, 0.008f}},
    {{0.215f, 0.008f}, {0.26f, 0.009f}, {0.31f, 0.010f}, {0.335f, 0.010f}, {0.925f, 0.005f}, {0.70f, 0.008f}},
    {{0.04f, 0}, {0.11f, 0}, {0.17f, 0}, {0.92f, 0}, {1.0f, 0}, {0.82f, 0}},
};
// Lightness of the accent-derived colours: L1 (accent, status colours), L2.
static const float ACCENT_L[4][2] = {{0.575f, 0.94f}, {0.66f, 0.34f}, {0.685f, 0.295f}, {0.78f, 0.32f}};

static const float RADII[5] = {4, 8, 12, 16, 9999};
static const float SPACING[5] = {4, 8, 12, 16, 24};
static const float FONT_SIZES[6] = {11, 13, 14, 18, 24, 36};
static constexpr size_t SCALED_FONT_SIZES = 4;  // the first four follow the font scale

base::Str config_dir() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0]) return base::arena_printf(base::g_scratch, "%s/kelta", xdg);
    const char* home = getenv("HOME");
    return base::arena_printf(base::g_scratch, "%s/.config/kelta", home ? home : "");
}

bool make_config_dir() {
    base::Str dir = config_dir();
    // config_dir is "<base>/kelta": with an empty base it starts at "/.config"
    // or at "/kelta", with a relative one it does not start with "/".
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* base = xdg && xdg[0] ? xdg : getenv("HOME");
    if (!base || base[0] != '/') {
        errno = ENOENT;
        return false;
    }
    return conf::make_private_dirs(dir);
}

base::Str appearance_path() {
    base::Str dir = config_dir();
    return base::arena_printf(base::g_scratch, "%.*s/appearance.conf", (int)dir.size(), dir.data());
}

// ---- reading the settings ---------------------------------------------------

static bool truthy(base::Str v) { return v == "1" || v == "true" || v == "yes"; }

// Six characters of hexadecimal digits after an optional "#"; a leading "+"
// and "_" among the digits are tolerated as the number reader allows them.
[[nodiscard]] static bool parse_accent(base::Str v, uint8_t (&out)[3]) {
    v = conf::trim_space(v);
    if (!v.empty() && v.front() == '#') v.remove_prefix(1);
    if (v.size() != 6) return false;
    size_t i = 0;
    if (v.front() == '+') i = 1;
    uint32_t n = 0;
    for (; i < v.size(); i++) {
        char c = base::chars(v)[i];
        if (c == '_') continue;
        uint32_t d;
        if (c >= '0' && c <= '9') d = (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f') d = (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = (uint32_t)(c - 'A' + 10);
        else return false;
        n = n * 16 + d;
    }
    out[0] = (uint8_t)(n >> 16);
    out[1] = (uint8_t)(n >> 8);
    out[2] = (uint8_t)n;
    return true;
}

// A 64-bit float that spans the whole text, read in the C locale whatever
// the process's numeric locale is.
[[nodiscard]] static bool parse_number(base::Str v, double* out) {
    if (v.empty()) return false;
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    std::string s(v);
    char* end = nullptr;
    double d = c_locale ? strtod_l(s.c_str(), &end, c_locale) : strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return false;
    // strtod skips leading blanks; the value was trimmed, so any left mean
    // the text is not a number.
    if (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r')) return false;
    *out = d;
    return true;
}

Settings parse_settings(base::Str text) {
    Settings s;
    bool dark = true;
    int theme_variant = -1;  // -1: no "theme" line
    for (base::Str line : conf::lines(text)) {
        size_t eq = line.find('=');
        if (eq == base::Str::npos) continue;
        base::Str key = conf::trim_space(line.substr(0, eq));
        base::Str val = conf::trim_space(line.substr(eq + 1));
        if (key == "dark") {
            dark = truthy(val);
        } else if (key == "theme") {
            if (val == "light") theme_variant = 0;
            else if (val == "dark") theme_variant = 2;
            else if (val == "hc" || val == "high_contrast" || val == "high-contrast") theme_variant = 3;
            else theme_variant = 1;
        } else if (key == "accent") {
            uint8_t rgb[3];
            if (parse_accent(val, rgb)) {
                s.accent[0] = rgb[0], s.accent[1] = rgb[1], s.accent[2] = rgb[2];
            }
        } else if (key == "font_scale" || key == "ui_scale") {
            double d;
            // NaN fails the comparison and is ignored; infinity clamps.
            if (parse_number(val, &d) && d > SCALE_ACCEPT_ABOVE)
                s.font_scale = (float)std::fmin(std::fmax(d, (double)SCALE_MIN), (double)SCALE_MAX);
        } else if (key == "reduce_transparency") {
            s.reduce_transparency = truthy(val);
        }
    }
    s.variant = theme_variant >= 0 ? theme_variant : (dark ? 1 : 0);
    return s;
}

// ---- colour -----------------------------------------------------------------

static float srgb_to_linear(uint8_t byte) {
    float c = (float)byte / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

static float clamp01(float v) {
    if (std::isnan(v)) return 0;
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

vitral::Color oklch_to_linear(float l, float c, float h) {
    float a = c * std::cos(h), b = c * std::sin(h);
    float l_ = l + 0.3963377774f * a + 0.2158037573f * b;
    float m_ = l - 0.1055613458f * a - 0.0638541728f * b;
    float s_ = l - 0.0894841775f * a - 1.2914855480f * b;
    float L = l_ * l_ * l_, M = m_ * m_ * m_, S = s_ * s_ * s_;
    return {clamp01(+4.0767416621f * L - 3.3077115913f * M + 0.2309699292f * S),
            clamp01(-1.2684380046f * L + 2.6097574011f * M - 0.3413193965f * S),
            clamp01(-0.0041960863f * L - 0.7034186147f * M + 1.7076147010f * S), 1};
}

// Chroma (capped) and hue in radians of a linear sRGB colour.
static void accent_chroma_hue(float r, float g, float b, float* c_out, float* h_out) {
    float l = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
    float m = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
    float s = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;
    float l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
    float a = 1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_;
    float bb = 0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_;
    float c = std::sqrt(a * a + bb * bb);
    float h_deg = std::atan2(bb, a) * 180.0f / PI;
    if (h_deg < 0) h_deg += 360.0f;
    *c_out = c < ACCENT_CHROMA_MAX ? c : ACCENT_CHROMA_MAX;
    *h_out = h_deg * PI / 180.0f;
}

static float luminance(const vitral::Color& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// WCAG 2 contrast ratio.
static float contrast(const vitral::Color& p, const vitral::Color& q) {
    float yp = luminance(p), yq = luminance(q);
    float hi = yp > yq ? yp : yq, lo = yp > yq ? yq : yp;
    return (hi + 0.05f) / (lo + 0.05f);
}

static float deg(float d) { return d * PI / 180.0f; }

Theme derive(const Settings& s) {
    Theme t{};
    base::Span<vitral::Color> colors(t.colors);
    size_t v = s.variant >= 0 && s.variant < 4 ? (size_t)s.variant : 1;
    base::Span<const Lc> fixed = base::Span<const Lc[6]>(FIXED)[v];
    for (size_t i = 0; i < fixed.size(); i++) colors[i] = oklch_to_linear(fixed[i].l, fixed[i].c, deg(FIXED_HUE_DEG));

    float c, h;
    accent_chroma_hue(srgb_to_linear(s.accent[0]), srgb_to_linear(s.accent[1]),
                      srgb_to_linear(s.accent[2]), &c, &h);
    base::Span<const float> l12 = base::Span<const float[2]>(ACCENT_L)[v];
    float l1 = l12[0], l2 = l12[1];
    colors[6] = oklch_to_linear(l1, c, h);
    vitral::Color lighter = oklch_to_linear(0.99f, 0.25f * c, h);
    vitral::Color darker = oklch_to_linear(0.22f, 0.4f * c, h);
    // Ties keep the lighter text.
    colors[7] = contrast(colors[6], lighter) < contrast(colors[6], darker) ? darker : lighter;
    colors[8] = oklch_to_linear(l2, 0.55f * c, h);
    colors[9] = oklch_to_linear(l1, 0.115f, deg(150));   // green
    colors[10] = oklch_to_linear(l1, 0.125f, deg(75));   // yellow
    colors[11] = oklch_to_linear(l1, 0.14f, deg(24));    // red

    base::Span<float> radii(t.radii), spacing(t.spacing), sizes(t.font_sizes);
    for (size_t i = 0; i < radii.size(); i++) radii[i] = base::Span<const float>(RADII)[i];
    for (size_t i = 0; i < spacing.size(); i++) spacing[i] = base::Span<const float>(SPACING)[i];
    for (size_t i = 0; i < sizes.size(); i++) {
        float base_size = base::Span<const float>(FONT_SIZES)[i];
        sizes[i] = i < SCALED_FONT_SIZES ? base_size * s.font_scale : base_size;
    }
    return t;
}

Theme apply_settings(const Settings& s) {
    Theme t = derive(s);
    g_theme_bg[0] = t.colors[0].r;
    g_theme_bg[1] = t.colors[0].g;
    g_theme_bg[2] = t.colors[0].b;
    g_reduce_transparency = s.reduce_transparency;
    return t;
}

Theme load() {
    std::string text;
    Settings s;
    if (conf::read_file(appearance_path(), &text)) s = parse_settings(text);
    return apply_settings(s);
}

}  // namespace keltatheme
