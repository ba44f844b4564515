// Appearance settings of the desktop environment: a colour variant, an
// accent colour, a font scale and reduce-transparency, read once at start-up
// from "appearance.conf" and turned into the palette, radii, spacing and
// font sizes that the desktop draws with.
//
// Failure reporting in keltatheme: settings that cannot be read give the
// defaults; the steps that can fail otherwise (making the configuration
// folder, reading a collection's first font) return a nodiscard bool.
#pragma once

#include "apps/keltatheme/state.h"
#include "base/span.h"
#include "vitral/types.h"

namespace keltatheme {

struct Theme {
    vitral::Color colors[12];  // linear-light RGBA, alpha 1: 0-5 fixed per variant, 6-11 from the accent
    float radii[5];            // corner radii: 4, 8, 12, 16, 9999
    float spacing[5];          // spacing steps: 4, 8, 12, 16, 24
    float font_sizes[6];       // 11, 13, 14, 18 times the font scale, then 24 and 36
};

// What the settings file chooses; load's defaults when there is none.
struct Settings {
    int variant = 1;                    // 0 light, 1 default dark, 2 dark, 3 high contrast
    uint8_t accent[3] = {0x4c, 0xbf, 0x73};  // sRGB bytes
    float font_scale = 1.0f;            // 0.7 .. 2.0
    bool reduce_transparency = false;
};

// "kelta" under XDG_CONFIG_HOME when set and not empty, else ".config/kelta"
// under HOME (unset counts as empty). Scratch memory.
base::Str config_dir();
// Creates config_dir, and every missing folder above it, with mode 0700 as
// applications following the XDG base directories do. False, with errno
// set, when it cannot be made, and (ENOENT) when its base is not an
// absolute path: neither a folder relative to wherever the program was
// started nor one at the root for an unset HOME is ever created.
[[nodiscard]] bool make_config_dir();
// config_dir + "/appearance.conf". Scratch memory.
base::Str appearance_path();

// The settings that a file's text chooses.
Settings parse_settings(base::Str text);
// The theme for the settings (pure: sets no module state).
Theme derive(const Settings& s);

// OKLCH (lightness, chroma, hue in radians) to clamped linear sRGB, alpha 1.
vitral::Color oklch_to_linear(float l, float c, float h);

// The theme for the settings, with g_theme_bg and g_reduce_transparency
// (state.h) set from them.
Theme apply_settings(const Settings& s);

// Reads the settings file and applies its settings (the defaults when it
// cannot be read). Never fails.
Theme load();

}  // namespace keltatheme
