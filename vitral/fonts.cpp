// The built-in faces, assembled into the program's read-only data. The build
// checks and prepares the files (vitral/fonts/prepare.cmake) and hands the
// assembler their directory as an include path.
#include "vitral/fonts.h"

#include <cstdint>

// Pushing .rodata and popping it afterwards puts the assembler back in whatever section it was in,
// so the compiler's own output around the asm is undisturbed. The _end label stands before the
// extra zero byte, so that byte is never counted in a font's length. No .globl is given, so the
// labels are local to this object file and their declarations must stay in it.
#define VITRAL_EMBED(sym, file)                                    \
    asm(".pushsection .rodata\n"                                   \
        ".balign 16\n" #sym ":\n"                                  \
        ".incbin \"" file "\"\n" #sym "_end:\n"                    \
        ".byte 0\n"                                                \
        ".popsection\n")

VITRAL_EMBED(vitral_inter_regular, "Inter-Regular.otf");
VITRAL_EMBED(vitral_inter_bold, "Inter-Bold.otf");
VITRAL_EMBED(vitral_inter_italic, "Inter-Italic.otf");
VITRAL_EMBED(vitral_inter_bold_italic, "Inter-BoldItalic.otf");
VITRAL_EMBED(vitral_twemoji, "twemoji.ttf");

extern "C" {
// C linkage keeps the names unmangled, to match the assembler labels. They must be arrays, not
// pointers: the label is the address of the bytes, and a pointer would load the font's first bytes
// as an address.
extern const uint8_t vitral_inter_regular[], vitral_inter_regular_end[];
extern const uint8_t vitral_inter_bold[], vitral_inter_bold_end[];
extern const uint8_t vitral_inter_italic[], vitral_inter_italic_end[];
extern const uint8_t vitral_inter_bold_italic[], vitral_inter_bold_italic_end[];
extern const uint8_t vitral_twemoji[], vitral_twemoji_end[];
}

namespace vitral {

namespace {
// Both labels must come from the same VITRAL_EMBED: b at 0x1000 and e at 0x1400 give 1024 bytes,
// while an e below b would wrap to a huge size.
base::Bytes span(const uint8_t* b, const uint8_t* e) { return base::Bytes(b, size_t(e - b)); }
}  // namespace

base::Bytes font_inter_regular() { return span(vitral_inter_regular, vitral_inter_regular_end); }
base::Bytes font_inter_bold() { return span(vitral_inter_bold, vitral_inter_bold_end); }
base::Bytes font_inter_italic() { return span(vitral_inter_italic, vitral_inter_italic_end); }
base::Bytes font_inter_bold_italic() {
    return span(vitral_inter_bold_italic, vitral_inter_bold_italic_end);
}
base::Bytes font_twemoji() { return span(vitral_twemoji, vitral_twemoji_end); }

}  // namespace vitral
