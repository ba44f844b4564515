// Screenshots through grim, decoded to RGBA for pixel checks.
#include <cstdio>

#include "base/span.h"
#include "tests/rig/rig.h"
#include "tests/rig/rig_internal.h"

namespace rig {

namespace {

constexpr int GRIM_DEADLINE_MS = 15000;

}  // namespace

// Aborts through base::ensure on coordinates outside the image, so a test cannot read a
// neighbouring row by mistake. Rows are packed without padding, four bytes to a pixel.
Pixel image_pixel(const Image& img, int x, int y) {
    base::ensure(x >= 0 && y >= 0 && x < img.w && y < img.h, "image_pixel outside the image");
    base::Span<const uint8_t> px(img.rgba.data(), img.rgba.size());
    // Widened to size_t before multiplying, so the product is not computed in int. In an image
    // 1280 wide, pixel (3, 2) starts at byte (2 * 1280 + 3) * 4 = 10252.
    size_t at = (static_cast<size_t>(y) * static_cast<size_t>(img.w) + static_cast<size_t>(x)) * 4;
    return Pixel{px[at], px[at + 1], px[at + 2], px[at + 3]};
}

bool png_load(const std::string& path, Image& img, std::string* err) {
    // The "e" flag sets close-on-exec, so a program started meanwhile does not inherit the file.
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return fail(err, "cannot open " + path);
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    return png_decode(bytes, img, err);
}

// The final "-" makes grim write the PNG to stdout, so the image arrives in r.out without a
// temporary file.
bool grim_shot(const Sway& s, const char* output, Image& img, std::string* err) {
    // Level 1: the image is decoded at once, so fast beats small.
    Child_Result r = run_child({"grim", "-l", "1", "-o", output, "-"}, sway_env(s),
                               {"WAYLAND_SOCKET"}, GRIM_DEADLINE_MS);
    if (r.status != 0)
        return fail(err, "grim -o " + std::string(output) + " failed (" +
                             std::to_string(r.status) + "): " + r.err);
    return png_decode(r.out, img, err);
}

// Here grim writes the file itself and nothing is decoded, so success rests on its exit status
// alone.
bool grim_shot_file(const Sway& s, const char* output, const std::string& path, std::string* err) {
    Child_Result r = run_child({"grim", "-o", output, path}, sway_env(s), {"WAYLAND_SOCKET"},
                               GRIM_DEADLINE_MS);
    if (r.status != 0)
        return fail(err, "grim -o " + std::string(output) + " failed (" +
                             std::to_string(r.status) + "): " + r.err);
    return true;
}

}  // namespace rig
