#include "vitral/widget.h"

namespace vitral {

struct Widget_Store {
    int unused = 0;
};

Widget_Store* widget_store_init() { return new Widget_Store(); }
void widget_store_destroy(Widget_Store* s) { delete s; }

}  // namespace vitral
