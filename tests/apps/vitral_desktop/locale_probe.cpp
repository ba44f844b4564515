// Prints the locale categories as they stand when main begins, without
// setting any: what the linked-in constructor did.
#include <clocale>
#include <cstdio>

int main() {
    printf("%s %s %s\n", setlocale(LC_CTYPE, nullptr), setlocale(LC_TIME, nullptr),
           setlocale(LC_NUMERIC, nullptr));
    return 0;
}
