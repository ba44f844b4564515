#include "vitral/fontstash.h"

namespace vitral::fons {

struct Context {
    int width = 0, height = 0;
};

Context* create(const Params& p) {
    if (p.width <= 0 || p.height <= 0) return nullptr;
    Context* fs = new Context();
    fs->width = p.width;
    fs->height = p.height;
    return fs;
}
void destroy(Context* fs) { delete fs; }
int add_font_mem(Context*, const char*, base::Bytes) { return -1; }
bool add_fallback(Context*, int, int) { return false; }
const uint8_t* texture_data(Context* fs, int* w, int* h) {
    if (w) *w = fs ? fs->width : 0;
    if (h) *h = fs ? fs->height : 0;
    return nullptr;
}
bool validate_texture(Context*, int dirty[4]) {
    dirty[0] = dirty[1] = dirty[2] = dirty[3] = 0;
    return false;
}

}  // namespace vitral::fons
