// Appearance settings: where the file is, what every key and value does, and
// the derived palette against an independent double-precision computation
// of the same formulas.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "apps/keltatheme/theme.h"
#include "base/arena.h"

using namespace keltatheme;

namespace {

// Sets or unsets environment variables for one scope.
struct Env {
    // A variable that is unset and one set to the empty string are different states, so they need
    // separate lists: a pair here holds a name and the value it had, possibly empty.
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_names;
    void set(const char* name, const char* value) {
        // The old state has to be recorded before the change, since setenv and unsetenv overwrite
        // the only copy of it.
        remember(name);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // The value goes into a std::string at once, because the pointer from getenv may stop being
    // valid at the next setenv of that name.
    void remember(const char* name) {
        const char* v = getenv(name);
        if (v) saved.push_back({name, v});
        else unset_names.push_back(name);
    }
    ~Env() {
        for (auto& n : unset_names) unsetenv(n.c_str());
        for (auto& [n, v] : saved) setenv(n.c_str(), v.c_str(), 1);
    }
};

// ---- the oracle: the same formulas in double precision ----------------------

struct RGB {
    double r, g, b;
};

// Decodes one sRGB byte to linear light. The threshold 0.04045 lies between bytes 10 and 11, so 0
// to 10 take the straight segment and the rest the power curve: 0x4c is 76 / 255 = 0.298, which
// gives about 0.0723.
double lin(int byte) {
    double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The OKLCH formulas can leave the range 0 to 1 for colours sRGB cannot show, so each channel is
// clipped on its own; NaN becomes 0.
double clamp01(double v) { return std::isnan(v) ? 0 : std::fmin(std::fmax(v, 0.0), 1.0); }

// Goes from polar form to Oklab a and b, then through cubed cone responses to linear sRGB. The
// result is not gamma-encoded, which lum relies on. With L = 1 and C = 0 all three cubes are 1 and
// each matrix row sums to 1, giving white whatever the hue.
RGB oklch(double L, double C, double h_deg) {
    double h = h_deg * M_PI / 180, a = C * std::cos(h), b = C * std::sin(h);
    double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
    double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
    double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
    double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return {clamp01(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            clamp01(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            clamp01(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
}

// The reverse path of oklch, for chroma and hue only: lightness is dropped because the palette
// takes it from the variant. Chroma is capped at 0.16. For greys A and B are almost zero, so the
// hue carries no meaning, but the tiny chroma keeps it from showing.
void chroma_hue(int r8, int g8, int b8, double* c, double* h_deg) {
    double r = lin(r8), g = lin(g8), b = lin(b8);
    double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    *c = std::fmin(std::sqrt(A * A + B * B), 0.16);
    *h_deg = std::atan2(B, A) * 180 / M_PI;
    // atan2 yields -180 to 180 degrees; this moves negative angles up by a turn, so -30 becomes
    // 330. Cosine and sine stay the same, but the hue can then be compared with a documented
    // number.
    if (*h_deg < 0) *h_deg += 360;
}

double lum(RGB c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }
// Contrast ratio of two linear colours. The order of the arguments does not matter, and the result
// runs from 1 for equal luminance to 21 for white on black (1.05 / 0.05).
double ratio(RGB p, RGB q) {
    double a = lum(p), b = lum(q);
    return (std::fmax(a, b) + 0.05) / (std::fmin(a, b) + 0.05);
}

// The index order must match Theme::colors, since the tests compare the two arrays entry by entry:
// 0 to 5 ignore the accent, 6 to 8 are built from it, and 9 to 11 have fixed hues.
struct Palette {
    RGB c[12];
};

Palette oracle(int variant, int r8, int g8, int b8) {
    // Lightness and chroma pairs, one row per variant, all drawn at hue 262. Variant 3 has zero
    // chroma, so its entries are pure greys: 0.04 cubed puts 0.000064 in each channel.
    static const double FIX[4][6][2] = {
        {{0.96, 0.004}, {0.985, 0.002}, {1.0, 0}, {0.885, 0.005}, {0.30, 0.012}, {0.50, 0.012}},
        {{0.305, 0.009}, {0.345, 0.010}, {0.39, 0.011}, {0.43, 0.011}, {0.905, 0.006}, {0.73, 0.008}},
        {{0.215, 0.008}, {0.26, 0.009}, {0.31, 0.010}, {0.335, 0.010}, {0.925, 0.005}, {0.70, 0.008}},
        {{0.04, 0}, {0.11, 0}, {0.17, 0}, {0.92, 0}, {1.0, 0}, {0.82, 0}},
    };
    // The first number is the lightness of the accent and of entries 9 to 11, the second that of
    // entry 8.
    static const double L[4][2] = {{0.575, 0.94}, {0.66, 0.34}, {0.685, 0.295}, {0.78, 0.32}};
    Palette p;
    for (int i = 0; i < 6; i++) p.c[i] = oklch(FIX[variant][i][0], FIX[variant][i][1], 262);
    double C, h;
    chroma_hue(r8, g8, b8, &C, &h);
    double l1 = L[variant][0], l2 = L[variant][1];
    p.c[6] = oklch(l1, C, h);
    RGB light = oklch(0.99, 0.25 * C, h), dark = oklch(0.22, 0.4 * C, h);
    // Keeps whichever candidate contrasts more with the accent. The comparison is strict, so a tie
    // goes to the light one.
    p.c[7] = ratio(p.c[6], light) < ratio(p.c[6], dark) ? dark : light;
    p.c[8] = oklch(l2, 0.55 * C, h);
    // These three take only their lightness from the variant; hue and chroma are constants, so
    // changing the accent must leave them alone.
    p.c[9] = oklch(l1, 0.115, 150);
    p.c[10] = oklch(l1, 0.125, 75);
    p.c[11] = oklch(l1, 0.14, 24);
    return p;
}

// Callers pass channels from 0 to 255, as the casts keep only the low eight bits. Fields not set
// here keep their defaults.
Settings settings(int variant, int r, int g, int b) {
    Settings s;
    s.variant = variant;
    s.accent[0] = (uint8_t)r, s.accent[1] = (uint8_t)g, s.accent[2] = (uint8_t)b;
    return s;
}

}  // namespace

TEST(Theme, ConfigDirectoryChoice) {
    struct Case {
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        const char* want;
    };
    // An empty XDG_CONFIG_HOME counts as unset, a missing HOME as an empty one, and a relative
    // path is used as it stands.
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/kelta"},
        {"", "/home/u", "/home/u/.config/kelta"},
        {nullptr, "/home/u", "/home/u/.config/kelta"},
        {nullptr, nullptr, "/.config/kelta"},
        {nullptr, "", "/.config/kelta"},
        {"rel", "/home/u", "rel/kelta"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that its destructor restores both variables before the next
        // case changes them.
        Env env;
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(config_dir(), c.want) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(appearance_path(), std::string(c.want) + "/appearance.conf");
    }
    base::arena_reset(base::g_scratch);
}

TEST(Theme, KeysAndValues) {
    struct Case {
        const char* text;
        int variant;
        uint32_t accent;  // 0xRRGGBB
        float scale;
        bool reduce;
    };
    const uint32_t DEF = 0x4cbf73;
    // Each row lists the complete result, so it also shows that a line leaves the other settings
    // at their defaults. An unknown theme name selects variant 1, and a font scale that is
    // accepted is then clamped to 0.7 to 2.
    const Case cases[] = {
        {"", 1, DEF, 1.0f, false},
        {"dark=0\n", 0, DEF, 1.0f, false},
        {"dark = 0\ntheme = sepia\n", 1, DEF, 1.0f, false},     // any theme line beats dark
        {"theme = sepia\ndark = 0\n", 1, DEF, 1.0f, false},     // wherever it stands
        {"dark=false\n", 0, DEF, 1, false},
        {"dark=yes\n", 1, DEF, 1, false},
        {"dark=1\ndark=TRUE\n", 0, DEF, 1, false},              // "TRUE" is not true; the last wins
        {"theme=light\n", 0, DEF, 1, false},
        {"theme=dark\n", 2, DEF, 1, false},
        {"theme=Dark\n", 1, DEF, 1, false},
        {"theme=hc\n", 3, DEF, 1, false},
        {"theme=high_contrast\n", 3, DEF, 1, false},
        {"theme=high-contrast\r\n", 3, DEF, 1, false},
        {"theme=dark\ntheme=light\n", 0, DEF, 1, false},
        {"  theme  =  dark  \n", 2, DEF, 1, false},             // blanks around key, "=" and value
        {"Theme=dark\n", 1, DEF, 1, false},                     // keys are case-sensitive
        {"# theme=dark\n", 1, DEF, 1, false},                   // a comment's key matches nothing
        {"theme dark\n", 1, DEF, 1, false},                     // no "=": ignored
        {"theme=dark=x\n", 1, DEF, 1, false},                   // split at the first "="
        {"accent=#3584E4\n", 1, 0x3584e4, 1, false},
        {"accent=3584e4\n", 1, 0x3584e4, 1, false},
        {"accent=#35844\n", 1, DEF, 1, false},                  // five digits
        {"accent=#3584e4ff\n", 1, DEF, 1, false},               // eight digits
        {"accent=#3584eg\n", 1, DEF, 1, false},
        {"accent=##3584e\n", 1, DEF, 1, false},
        {"accent=+12345\n", 1, 0x012345, 1, false},             // a plus sign and five digits
        {"accent=12345_\n", 1, 0x012345, 1, false},             // five digits and an underscore
        {"accent=-12345\n", 1, DEF, 1, false},
        {"accent=#112233\naccent=bad\n", 1, 0x112233, 1, false},  // a bad value keeps the previous
        {"font_scale=0.05\n", 1, DEF, 1.0f, false},
        {"font_scale=0.5\n", 1, DEF, 0.7f, false},
        {"font_scale=3\n", 1, DEF, 2.0f, false},
        {"font_scale=1.25\n", 1, DEF, 1.25f, false},
        {"font_scale=0.1\n", 1, DEF, 1.0f, false},              // must be greater than 0.1
        {"font_scale=0.11\n", 1, DEF, 0.7f, false},
        {"font_scale=1.5x\n", 1, DEF, 1.0f, false},             // not consumed whole
        {"font_scale=\n", 1, DEF, 1.0f, false},
        {"font_scale=nan\n", 1, DEF, 1.0f, false},
        {"font_scale=inf\n", 1, DEF, 2.0f, false},
        {"font_scale=0x1.4p0\n", 1, DEF, 1.25f, false},         // hexadecimal form
        {"font_scale=1e0\n", 1, DEF, 1.0f, false},
        {"font_scale=-1.5\n", 1, DEF, 1.0f, false},
        {"ui_scale=1.5\nfont_scale=1.2\n", 1, DEF, 1.2f, false},
        {"font_scale=1.2\nui_scale=1.5\n", 1, DEF, 1.5f, false},
        {"font_scale=1.2\nui_scale=0\n", 1, DEF, 1.2f, false},  // a rejected value keeps the previous
        {"reduce_transparency=true\n", 1, DEF, 1, true},
        {"reduce_transparency=1\nreduce_transparency=no\n", 1, DEF, 1, false},
        {"reduce_transparency=yes", 1, DEF, 1, true},           // last line without LF
    };
    for (const Case& c : cases) {
        Settings s = parse_settings(c.text);
        EXPECT_EQ(s.variant, c.variant) << c.text;
        // Packs the three bytes into the table's form: 0x35, 0x84, 0xe4 become 0x3584e4.
        uint32_t acc = (uint32_t)s.accent[0] << 16 | (uint32_t)s.accent[1] << 8 | s.accent[2];
        EXPECT_EQ(acc, c.accent) << c.text;
        EXPECT_FLOAT_EQ(s.font_scale, c.scale) << c.text;
        EXPECT_EQ(s.reduce_transparency, c.reduce) << c.text;
    }
}

TEST(Theme, PaletteMatchesAnIndependentComputation) {
    // Besides ordinary colours this has magenta, which reaches the chroma cap, and grey, white and
    // black, where chroma is nearly zero and the hue is undefined.
    const int accents[][3] = {
        {0x4c, 0xbf, 0x73}, {0x35, 0x84, 0xe4}, {0xff, 0x00, 0xff}, {0x80, 0x80, 0x80},
        {0xff, 0xff, 0xff}, {0x00, 0x00, 0x00}, {0xe0, 0x1b, 0x24}, {0xf5, 0xc2, 0x11},
    };
    double worst = 0;
    for (int v = 0; v < 4; v++) {
        for (const auto& a : accents) {
            Theme t = derive(settings(v, a[0], a[1], a[2]));
            Palette p = oracle(v, a[0], a[1], a[2]);
            for (int i = 0; i < 12; i++) {
                const vitral::Color& got = t.colors[i];
                // The largest of the three channel differences. The limit of 1e-6 leaves room for
                // single-precision rounding, as floats just below 1 are about 6e-8 apart.
                double d = std::fmax(std::fabs(got.r - p.c[i].r),
                                     std::fmax(std::fabs(got.g - p.c[i].g), std::fabs(got.b - p.c[i].b)));
                worst = std::fmax(worst, d);
                EXPECT_LE(d, 1e-6) << "variant " << v << " accent " << a[0] << "," << a[1] << "," << a[2]
                                   << " colour " << i;
                EXPECT_EQ(got.a, 1.0f);
            }
        }
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%.3g", worst);
    // Stores the largest difference in the test report, so a drift towards the limit can be seen
    // while the test still passes.
    RecordProperty("worst_difference", buf);
}

TEST(Theme, DocumentedValues) {
    // Literal numbers are checked here as well as the oracle, because a mistake made in both
    // computations would pass the comparison above.
    Theme t = derive(Settings{});
    // colors 0 of variant 1.
    EXPECT_NEAR(t.colors[0].r, 0.0257706, 1e-6);
    EXPECT_NEAR(t.colors[0].g, 0.0285846, 1e-6);
    EXPECT_NEAR(t.colors[0].b, 0.0339898, 1e-6);
    // The default accent's chroma and hue: OKLCH(0.66, 0.1518, 151.7 degrees).
    RGB want = oklch(0.66, 0.1518, 151.7);
    // The tolerance is wider here since the chroma and hue in the literal are rounded to a few
    // digits.
    EXPECT_NEAR(t.colors[6].r, want.r, 2e-3);
    EXPECT_NEAR(t.colors[6].g, want.g, 2e-3);
    EXPECT_NEAR(t.colors[6].b, want.b, 2e-3);
    double c, h;
    chroma_hue(0x4c, 0xbf, 0x73, &c, &h);
    EXPECT_NEAR(c, 0.1518, 1e-4);
    EXPECT_NEAR(h, 151.7, 0.05);
    EXPECT_NEAR(lin(0x4c), 0.0722719, 1e-6);
    EXPECT_NEAR(lin(0xbf), 0.520996, 1e-6);
    EXPECT_NEAR(lin(0x73), 0.171441, 1e-6);
    // Text on the default accent is the darker candidate.
    RGB dark = oklch(0.22, 0.4 * c, h);
    // One channel is enough to tell the candidates apart: their lightness is 0.22 against 0.99,
    // and the formula cubes it.
    EXPECT_NEAR(t.colors[7].g, dark.g, 1e-6);
    // #3584e4: the lighter candidate on variant 0, the darker on variant 1.
    chroma_hue(0x35, 0x84, 0xe4, &c, &h);
    Theme t0 = derive(settings(0, 0x35, 0x84, 0xe4)), t1 = derive(settings(1, 0x35, 0x84, 0xe4));
    RGB light = oklch(0.99, 0.25 * c, h);
    dark = oklch(0.22, 0.4 * c, h);
    EXPECT_NEAR(t0.colors[7].r, light.r, 1e-6);
    EXPECT_NEAR(t0.colors[7].b, light.b, 1e-6);
    EXPECT_NEAR(t1.colors[7].r, dark.r, 1e-6);
    EXPECT_NEAR(t1.colors[7].b, dark.b, 1e-6);
    // #ff00ff: chroma capped at 0.16, hue kept.
    chroma_hue(0xff, 0x00, 0xff, &c, &h);
    // Exact equality holds because fmin returns the constant 0.16 itself when the cap applies.
    EXPECT_DOUBLE_EQ(c, 0.16);
    RGB capped = oklch(0.66, 0.16, h);
    Theme tm = derive(settings(1, 0xff, 0x00, 0xff));
    EXPECT_NEAR(tm.colors[6].r, capped.r, 1e-6);
    EXPECT_NEAR(tm.colors[6].b, capped.b, 1e-6);
}

TEST(Theme, RadiiSpacingAndFontSizes) {
    struct Case {
        float scale;
        float sizes[6];
    };
    // The first four sizes follow the scale and the last two stay at 24 and 36. Expected values
    // are float products, such as 11 * 0.7f, so that they round as single precision and can be
    // compared exactly.
    const Case cases[] = {
        {1.0f, {11, 13, 14, 18, 24, 36}},
        {1.25f, {13.75f, 16.25f, 17.5f, 22.5f, 24, 36}},
        {0.7f, {11 * 0.7f, 13 * 0.7f, 14 * 0.7f, 18 * 0.7f, 24, 36}},
        {2.0f, {22, 26, 28, 36, 24, 36}},
    };
    for (const Case& c : cases) {
        Settings s;
        s.font_scale = c.scale;
        Theme t = derive(s);
        for (int i = 0; i < 6; i++) EXPECT_EQ(t.font_sizes[i], c.sizes[i]) << c.scale << " " << i;
        const float radii[5] = {4, 8, 12, 16, 9999}, spacing[5] = {4, 8, 12, 16, 24};
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(t.radii[i], radii[i]);
            EXPECT_EQ(t.spacing[i], spacing[i]);
        }
    }
}

// load reads the file named by the environment and publishes the globals;
// without a file it gives the defaults.
TEST(Theme, LoadReadsTheFileAndSetsTheGlobals) {
    char dir[] = "/tmp/kelta-theme-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Env env;
    env.set("XDG_CONFIG_HOME", dir);
    state_reset();
    Theme none = load();
    EXPECT_FALSE(g_reduce_transparency);
    EXPECT_EQ(g_theme_bg[0], none.colors[0].r);
    EXPECT_NEAR(g_theme_bg[0], 0.0257706, 1e-6);

    std::string kdir = std::string(dir) + "/kelta";
    mkdir(kdir.c_str(), 0755);
    FILE* f = fopen((kdir + "/appearance.conf").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("theme = light\r\nreduce_transparency = true\r\nfont_scale = 1.25\r\n", f);
    fclose(f);
    Theme t = load();
    Theme want = derive(parse_settings("theme=light\nfont_scale=1.25\n"));
    EXPECT_TRUE(g_reduce_transparency);
    EXPECT_EQ(g_theme_bg[0], want.colors[0].r);
    EXPECT_EQ(g_theme_bg[2], want.colors[0].b);
    EXPECT_EQ(t.font_sizes[0], 13.75f);
    // A directory where the file should be: the defaults.
    remove((kdir + "/appearance.conf").c_str());
    mkdir((kdir + "/appearance.conf").c_str(), 0755);
    load();
    EXPECT_FALSE(g_reduce_transparency);
    EXPECT_NEAR(g_theme_bg[0], 0.0257706, 1e-6);
    // A FIFO (no writer: reading it would wait for ever) and a link to an
    // endless device: the defaults, at once.
    // Each after a file that set reduce_transparency, so that the default
    // shows as a change.
    auto reduce_then = [&](const std::function<bool(const std::string&)>& make) {
        std::string path = kdir + "/appearance.conf";
        remove(path.c_str());
        rmdir(path.c_str());
        FILE* r = fopen(path.c_str(), "w");
        if (!r) return false;
        fputs("reduce_transparency = true\n", r);
        fclose(r);
        load();
        if (!g_reduce_transparency) return false;
        remove(path.c_str());
        return make(path);
    };
    ASSERT_TRUE(reduce_then([](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }));
    load();
    EXPECT_FALSE(g_reduce_transparency);
    ASSERT_TRUE(reduce_then([](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }));
    load();
    EXPECT_FALSE(g_reduce_transparency);
    system(("rm -rf '" + std::string(dir) + "'").c_str());
    base::arena_reset(base::g_scratch);
}
