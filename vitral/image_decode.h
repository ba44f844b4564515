// The tree's one image decoder (stb_image): image files to 8-bit RGBA, for
// the image cache and for the desktop's thumbnails. The header is read first
// and the caller's size check decides before anything is allocated for the
// pixels; each caller keeps its own limits and messages.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/span.h"

namespace vitral {

// Where an image comes from: an open file, read from its current position,
// when file is set; else bytes in memory.
struct Image_Source {
    FILE* file = nullptr;
    base::Bytes bytes;
};

// The caller's size check: true lets the header's width and height through.
using Image_Size_Check = bool (*)(void* ctx, int w, int h);

struct Image_Decoded {
    uint8_t* rgba = nullptr;        // w x h x 4 bytes; release with image_decoded_free
    uint32_t w = 0, h = 0;          // at least 1 each on success
    const char* reason = nullptr;   // why it failed, null on success or refusal
    bool refused = false;           // the size check turned the image down
};

// Decodes the source: the header, the size check, then the pixels; a decode
// whose size differs from the header's fails ("size changed while decoding").
Image_Decoded image_decode(Image_Source src, Image_Size_Check check, void* ctx);
void image_decoded_free(Image_Decoded& d);

}  // namespace vitral
