// The rig's one copy of stb_image. Its functions stay private to this file
// (STB_IMAGE_STATIC) so that a test linking the toolkit's own copy as well
// sees no duplicate symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <cstring>

#include "tests/rig/rig.h"
#include "tests/rig/rig_internal.h"

namespace rig {

bool png_decode(std::string_view png, Image& img, std::string* err) {
    img = Image{};
    if (png.empty() || png.size() > 0x7fffffff) return fail(err, "png_decode: no data");
    int w = 0, h = 0, channels = 0;
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                        static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!px) return fail(err, std::string("png_decode: ") + stbi_failure_reason());
    img.w = w;
    img.h = h;
    img.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    memcpy(img.rgba.data(), px, img.rgba.size());
    stbi_image_free(px);
    return true;
}

}  // namespace rig
