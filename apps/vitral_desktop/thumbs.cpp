#include "apps/vitral_desktop/thumbs.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "apps/appdb/files.h"
#include "base/arena.h"
#include "base/third_party.h"
#include "conf/atomic.h"
#include "vitral/image_decode.h"

// The resizer and the PNG writer, private to this file (images are decoded
// by the toolkit's decoder). Thumbnails are encoded in memory, so the
// writer's stdio half is left out.
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
KELTA_THIRD_PARTY_BEGIN
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
KELTA_THIRD_PARTY_END

namespace desktop {

base::Str thumb_dir() {
    const char* xdg = getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0]) return base::arena_printf(base::g_scratch, "%s/kelta/desktop-thumbs", xdg);
    const char* home = getenv("HOME");
    return base::arena_printf(base::g_scratch, "%s/.cache/kelta/desktop-thumbs", home ? home : "");
}

uint64_t fnv1a64(base::Str bytes, uint64_t h) {
    for (char c : bytes) h = (h ^ (uint8_t)c) * 0x100000001b3u;
    return h;
}

base::Str thumb_path(base::Str path, int64_t mtime_ns) {
    uint64_t t = (uint64_t)mtime_ns;
    char le[8];
    for (int i = 0; i < 8; i++) le[i] = (char)(uint8_t)(t >> (8 * i));
    uint64_t h = fnv1a64(base::Str(le, 8), fnv1a64(path));
    base::Str dir = thumb_dir();
    return base::arena_printf(base::g_scratch, "%.*s/%016llx.png", (int)dir.size(), dir.data(),
                              (unsigned long long)h);
}

// The dimensions are checked before anything is allocated for the pixels.
static bool source_size_ok(void*, int w, int h) {
    return w >= 1 && h >= 1 && (uint64_t)w * (uint64_t)h <= THUMB_SOURCE_MAX_PIXELS;
}

base::Str make_thumb(base::Str path, int64_t mtime_ns) {
    base::Str out = thumb_path(path, mtime_ns);
    // Trusted as it is: only complete files ever get this name.
    if (appdb::regular_file_exists(out)) return out;
    appdb::make_dirs(thumb_dir());

    // Regular files only (a FIFO named photo.png would block the scan), of
    // a bounded size, with the dimensions checked before anything is
    // allocated for the pixels.
    std::vector<uint8_t> file;
    if (!appdb::read_regular_file(path, THUMB_SOURCE_MAX_BYTES, &file) || file.empty() ||
        file.size() > (size_t)INT32_MAX)
        return {};
    vitral::Image_Source src;
    src.bytes = base::Bytes(file.data(), file.size());
    vitral::Image_Decoded img = vitral::image_decode(src, source_size_ok, nullptr);
    if (!img.rgba) return {};
    uint8_t* px = img.rgba;
    int w = (int)img.w, h = (int)img.h;

    float s = std::min({(float)THUMB_MAX_SIDE / (float)w, (float)THUMB_MAX_SIDE / (float)h, 1.0f});
    int nw = std::max((int)((float)w * s), 1);
    int nh = std::max((int)(s * (float)h), 1);
    base::Span<uint8_t> small = base::arena_array<uint8_t>(base::g_scratch, (size_t)nw * (size_t)nh * 4);
    if (small.empty() || !stbir_resize_uint8(px, w, h, 0, small.data(), nw, nh, 0, 4)) {
        vitral::image_decoded_free(img);
        return {};
    }
    vitral::image_decoded_free(img);

    // Encoded in memory and written aside with checked writes, then renamed:
    // a full disk or a concurrent instance never leaves a truncated file.
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(small.data(), nw * 4, nw, nh, 4, &len);
    if (!png || len <= 0) {
        free(png);
        return {};
    }
    conf::Write_Result wr = conf::write_atomic(out, base::Str((const char*)png, (size_t)len));
    free(png);
    if (!wr.ok()) return {};
    return out;
}

}  // namespace desktop
