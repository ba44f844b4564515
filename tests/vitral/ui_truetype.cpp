// stb_truetype, the oracle of the glyph-atlas and text tests, compiled once
// for the test program; the toolkit keeps its own private copy. Debian's
// header is a system header, so its own warnings stay quiet.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
