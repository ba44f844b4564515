// Debian's hunspell word lists (UTF-8, as their .aff files say): the words
// of a .dic file without their affix flags, duplicates dropped.
#pragma once

#include <hb.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace shape::test {

// Words of /usr/share/hunspell/<name>.dic in file order. Lines that are not
// words of a script (the Arabic list's section headers) have no letter above
// U+0590 and are dropped; with skip_marks, so are words holding a mark.
inline std::vector<std::string> read_words(const std::string& name, bool skip_marks) {
    std::ifstream in("/usr/share/hunspell/" + name + ".dic");
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::string line;
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    bool first = true;
    while (std::getline(in, line)) {
        if (first) {  // the word count
            first = false;
            continue;
        }
        std::string w = line.substr(0, line.find('/'));
        while (!w.empty() && (w.back() == '\r' || w.back() == ' ' || w.back() == '\t')) w.pop_back();
        bool script = false, mark = false;
        for (size_t i = 0; i < w.size();) {
            uint32_t cp = base::utf8_next(w, &i);
            if (cp >= 0x0590) script = true;
            hb_unicode_general_category_t gc = hb_unicode_general_category(uf, cp);
            if (gc == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
                gc == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || gc == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK)
                mark = true;
        }
        if (!script || (skip_marks && mark) || !seen.insert(w).second) continue;
        out.push_back(w);
    }
    return out;
}

}  // namespace shape::test
