/*
 * Writes image files for tests into a temporary directory that lives as long as its Image_Dir
 * object. Failure shows as an empty string: without a directory, png and raw return one, and solid
 * passes on what png returns. The header builder touches no file; its bytes can be written with
 * raw.
 */
#include "tests/vitral/view_images.h"

#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vitral::test {

Image_Dir::Image_Dir() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vitral-images-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
}

Image_Dir::~Image_Dir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which matters inside a
    // destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string Image_Dir::png(const std::string& name, uint32_t w, uint32_t h,
                           const std::vector<uint8_t>& rgba) {
    // The cast makes the product size_t before it can overflow 32 bits. A 2 x 3 image needs
    // exactly 24 bytes.
    if (path.empty() || rgba.size() != (size_t)w * h * 4) return {};
    std::string p = path + "/" + name;
    if (!stbi_write_png(p.c_str(), (int)w, (int)h, 4, rgba.data(), (int)w * 4)) return {};
    return p;
}

std::string Image_Dir::solid(const std::string& name, uint32_t w, uint32_t h, uint8_t r, uint8_t g,
                             uint8_t b, uint8_t a) {
    std::vector<uint8_t> px;
    px.reserve((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; i++) px.insert(px.end(), {r, g, b, a});
    return png(name, w, h, px);
}

std::string Image_Dir::raw(const std::string& name, const std::string& bytes) {
    if (path.empty()) return {};
    std::string p = path + "/" + name;
    FILE* f = fopen(p.c_str(), "wb");
    if (!f) return {};
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk only then.
    ok = fclose(f) == 0 && ok;
    return ok ? p : std::string();
}

std::string png_header_only(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // PNG stores numbers with the highest byte first, so 13 becomes 00 00 00 0D.
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; i--) s.push_back((char)((v >> (8 * i)) & 0xFF));
    };
    // The length of the IHDR data: two 4-byte sizes and five single bytes, without the chunk name
    // and the CRC.
    be32(13);
    s += "IHDR";
    be32(w);
    be32(h);
    s.push_back(8);  // bit depth
    s.push_back(6);  // RGBA
    s.push_back(0);
    s.push_back(0);
    s.push_back(0);
    be32(0);  // CRC (not checked by the reader)
    return s;
}

}  // namespace vitral::test
