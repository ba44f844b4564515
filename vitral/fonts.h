// The built-in faces, embedded in the program. The bytes are static and
// never written, so both text back ends may borrow them.
#pragma once

#include "base/span.h"

namespace vitral {

base::Bytes font_inter_regular();
base::Bytes font_inter_bold();
base::Bytes font_inter_italic();
base::Bytes font_inter_bold_italic();
base::Bytes font_twemoji();

}  // namespace vitral
