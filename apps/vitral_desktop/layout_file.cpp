// The layout file that every instance shares: the icon size, and for every
// desktop entry its cell and the output that shows it.
//
// Text: a header line, "_size = <size>", then "name = col row output" lines.
// The reader splits a line at its last "=", so names may contain "="; a name
// that would not come back as the same key (CR or LF in it, white space at
// either end, the name "_size") gets no line at all rather than one that
// would move another entry or reset the size: such an item takes a free cell
// at each scan instead.
#include <cerrno>
#include "apps/vitral_desktop/layout_file.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "apps/keltatheme/theme.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "apps/vitral_desktop/fileops.h"
#include "base/arena.h"
#include "base/diag.h"
#include "conf/atomic.h"
#include "conf/read.h"
#include "conf/text.h"

namespace desktop {

static constexpr uint32_t LAYOUT_FILE_MODE = 0600;

static constexpr const char* HEADER =
    "# desktop icon positions (name = col row [output]); managed by kelta-desktop\n";

std::string_view layout_path() {
    base::Str dir = keltatheme::config_dir();
    return base::arena_printf(base::g_scratch, "%.*s/desktop-layout.conf", (int)dir.size(), dir.data());
}

// ---- reading ----------------------------------------------------------------

Layout_Map layout_parse(std::string_view text, Icon_Size* size) {
    Layout_Map map;
    for (base::Str line : conf::lines(text)) {
        size_t eq = line.rfind('=');
        if (eq == base::Str::npos) continue;
        base::Str key = conf::trim_space(line.substr(0, eq));
        base::Str value = conf::trim_space(line.substr(eq + 1));
        if (key == "_size") {
            if (!size) continue;
            if (value == "huge") *size = Icon_Size::Huge;
            else if (value == "small") *size = Icon_Size::Small;
            else if (value == "large") *size = Icon_Size::Large;
            else *size = Icon_Size::Medium;
            continue;
        }
        if (value.empty()) continue;
        std::vector<base::Str> fv = conf::fields(value);
        base::Span<const base::Str> f(fv.data(), fv.size());
        if (f.size() < 2) continue;
        Saved s;
        // The header line ends up here too and fails: its first word after
        // the last "=" is no integer.
        if (!conf::parse_int(f[0], &s.col) || !conf::parse_int(f[1], &s.row)) continue;
        if (f.size() >= 3) s.output = std::string(f[2]);
        map.insert_or_assign(std::string(key), std::move(s));  // the last line for a name wins
    }
    return map;
}

static Layout_Map read_layout(Icon_Size* size) {
    std::string text;
    if (!conf::read_file(layout_path(), &text)) return {};
    return layout_parse(text, size);
}

Layout_Map layout_load() { return read_layout(&g_size); }

// ---- ownership --------------------------------------------------------------

bool icon_is_mine(std::string_view output) {
    if (g_my_output.empty()) return true;  // an instance told no output shows everything
    if (output == g_my_output) return true;
    if (!g_primary) return false;
    if (output.empty()) return true;
    for (const std::string& p : g_present)
        if (output == p) return false;
    return true;  // an output without an instance: the primary's
}

// ---- writing ----------------------------------------------------------------

bool layout_name_ok(std::string_view name) {
    if (name.empty() || name == "_size") return false;
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
    return conf::trim_space(name).size() == name.size();
}

// An output name that reads back as the third field of its line.
static bool output_ok(std::string_view output) {
    if (output.find_first_of("=\r\n") != std::string_view::npos) return false;
    std::vector<base::Str> f = conf::fields(output);
    return output.empty() || (f.size() == 1 && f.front().size() == output.size());
}

static void append_entry(std::string& out, std::string_view name, int64_t col, int64_t row,
                         std::string_view output) {
    if (!layout_name_ok(name) || !output_ok(output)) return;
    out += base::arena_printf(base::g_scratch, "%.*s = %lld %lld %.*s\n", (int)name.size(), name.data(),
                              (long long)col, (long long)row, (int)output.size(), output.data());
}

static const char* size_word(Icon_Size s) {
    switch (s) {
    case Icon_Size::Small: return "small";
    case Icon_Size::Large: return "large";
    case Icon_Size::Huge: return "huge";
    default: return "medium";
    }
}

std::string layout_text(const Layout_Map& old) {
    std::string out = HEADER;
    out += "_size = ";
    out += size_word(g_size);
    out += "\n";
    std::unordered_set<std::string_view> current;
    current.reserve(g_items.size());
    for (const Item& it : g_items) current.insert(it.name);
    // Other instances' entries survive; ours are rewritten from the items.
    for (const auto& [name, s] : old)
        if (!current.count(name) && !icon_is_mine(s.output)) append_entry(out, name, s.col, s.row, s.output);
    for (const Item& it : g_items) append_entry(out, it.name, it.col, it.row, g_my_output);
    return out;
}

// Remembers our own write so the change check does not rescan for it. The
// time comes from the file we wrote, not from a later look at the path,
// which might already show another instance's newer file.
//
// A fresh account has no configuration folder yet; without one every
// arrangement would be lost at the next scan, so the first save makes it.
// The file lists the user's file names: it is kept private, like its folder.
static void write_layout(base::Str path, base::Str text) {
    conf::Write_Result r = conf::write_atomic(path, text, LAYOUT_FILE_MODE);
    int err = r.err;
    if (r.failed == conf::Write_Step::Open && err == ENOENT) {
        if (keltatheme::make_config_dir()) {
            r = conf::write_atomic(path, text, LAYOUT_FILE_MODE);
            err = r.err;
        } else {
            err = errno;
        }
    }
    if (r.ok()) {
        g_layout_mtime = r.mtime_ns;
        return;
    }
    // The old file stays as it was; the next save tries again.
    base::app_log("not saving the layout to %s: %s", printable(path), strerror(err));
}

void layout_save() {
    // The size in memory is the one written; the file's size line is ignored.
    std::string text = layout_text(read_layout(nullptr));
    write_layout(layout_path(), text);
}

void layout_set_output(std::string_view output) {
    std::string to(output);  // output may point into an item that goes away
    for (size_t i = g_items.size(); i-- > 0;) {
        base::Span<Item> items(g_items.data(), g_items.size());
        if (!items[i].selected) continue;
        Item it = std::move(items[i]);
        g_items.erase(g_items.begin() + (ptrdiff_t)i);
        layout_save();  // drops this item's line: it is no longer ours
        base::Str path = layout_path();
        std::string text;
        if (!conf::read_file(path, &text)) continue;  // the item stays away until the next scan
        // Someone else's file may lack its final LF; the new line must not join it.
        if (!text.empty() && text.back() != '\n') text += '\n';
        append_entry(text, it.name, it.col, it.row, to);
        write_layout(path, text);
    }
}

}  // namespace desktop
