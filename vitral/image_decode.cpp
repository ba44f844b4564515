/*
 * Turns an encoded image into 8-bit RGBA through stb_image, whose implementation is compiled in
 * here with static linkage. image_decode reads the header, asks the caller's check about the size,
 * and only then lets read_pixels allocate and decode. Both readers take the file when one is set
 * and the bytes otherwise. The caller owns the pixels of a successful result until it passes them
 * to image_decoded_free.
 */
#include "vitral/image_decode.h"

#include <climits>

#include "base/third_party.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
KELTA_THIRD_PARTY_BEGIN
#include <stb/stb_image.h>
KELTA_THIRD_PARTY_END

namespace vitral {

[[nodiscard]] static bool read_header(const Image_Source& src, int* w, int* h) {
    int comp = 0;
    // From a file, the header read leaves the position where it was.
    if (src.file) return stbi_info_from_file(src.file, w, h, &comp) != 0;
    return stbi_info_from_memory(src.bytes.data(), (int)src.bytes.size(), w, h, &comp) != 0;
}

static stbi_uc* read_pixels(const Image_Source& src, int* w, int* h) {
    int comp = 0;
    if (src.file) return stbi_load_from_file(src.file, w, h, &comp, 4);
    return stbi_load_from_memory(src.bytes.data(), (int)src.bytes.size(), w, h, &comp, 4);
}

Image_Decoded image_decode(Image_Source src, Image_Size_Check check, void* ctx) {
    Image_Decoded d;
    // stb_image takes the length as an int, so this bound keeps the casts in both readers from
    // overflowing.
    if (!src.file && (src.bytes.empty() || src.bytes.size() > (size_t)INT_MAX)) {
        d.reason = "no image data";
        return d;
    }
    int w = 0, h = 0;
    if (!read_header(src, &w, &h)) {
        d.reason = stbi_failure_reason();
        return d;
    }
    if (check && !check(ctx, w, h)) {
        d.refused = true;
        return d;
    }
    int dw = 0, dh = 0;
    stbi_uc* px = read_pixels(src, &dw, &dh);
    if (!px) {
        d.reason = stbi_failure_reason();
        return d;
    }
    if (dw != w || dh != h || dw < 1 || dh < 1) {  // the header lied to one of the two readers
        stbi_image_free(px);
        d.reason = "size changed while decoding";
        return d;
    }
    d.rgba = px;
    d.w = (uint32_t)dw;
    d.h = (uint32_t)dh;
    return d;
}

void image_decoded_free(Image_Decoded& d) {
    stbi_image_free(d.rgba);
    d.rgba = nullptr;
}

}  // namespace vitral
