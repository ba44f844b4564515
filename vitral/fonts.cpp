#include "vitral/fonts.h"

namespace vitral {

base::Bytes font_inter_regular() { return {}; }
base::Bytes font_inter_bold() { return {}; }
base::Bytes font_inter_italic() { return {}; }
base::Bytes font_inter_bold_italic() { return {}; }
base::Bytes font_twemoji() { return {}; }

}  // namespace vitral
