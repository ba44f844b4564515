// Locale set-up before main: time formatting and character types follow the
// environment. Kept in an object library so the linker cannot drop it.
#include <clocale>

__attribute__((constructor)) static void kl_locale_init() {
    setlocale(LC_TIME, "");
    setlocale(LC_CTYPE, "");
}
