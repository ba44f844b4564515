// Image files for the image-cache and image-view tests: PNGs written with
// stb_image_write into a fresh directory, removed again at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vitral::test {

struct Image_Dir {
    std::string path;  // empty when the directory could not be made

    Image_Dir();
    ~Image_Dir();
    Image_Dir(const Image_Dir&) = delete;
    Image_Dir& operator=(const Image_Dir&) = delete;

    // Writes name as a w x h PNG of the given RGBA bytes (rows top to
    // bottom) and returns its path; empty on failure.
    std::string png(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba);
    // A w x h PNG of one colour.
    std::string solid(const std::string& name, uint32_t w, uint32_t h, uint8_t r, uint8_t g,
                      uint8_t b, uint8_t a = 255);
    // A file with these bytes.
    std::string raw(const std::string& name, const std::string& bytes);
};

// A PNG signature and IHDR chunk claiming w x h RGBA pixels, and nothing
// else: a header that asks the decoder for a huge allocation.
std::string png_header_only(uint32_t w, uint32_t h);

}  // namespace vitral::test
