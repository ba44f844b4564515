// Files dropped onto the desktop by other clients: the URI list becomes the
// pending drops, each with the grid cell it will take, and the drop menu
// opens at the drop point. The files themselves are touched only when a row
// of that menu is chosen (drop_run).
//
// Only local files count: "file:///path" and "file://localhost/path". A
// file that already lies in the Desktop folder (or below it) is left out,
// tested on resolved paths so that no other spelling of the folder ("//",
// "/./", "..", a symbolic link) slips through; the file operations' refusal
// to put an entry onto itself stays the last guard.
#include "apps/vitral_desktop/drop.h"

#include <limits.h>
#include <stdlib.h>

#include <cmath>
#include <unordered_set>

#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/input.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/limits.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "base/uri.h"
#include "wl/shim.h"

namespace desktop {

using base::Str;

namespace {

constexpr Str FILE_SCHEME = "file://";
constexpr Str LOCALHOST = "localhost";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

Str trim(Str s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A resolved spelling of a folder: links followed when it exists, else
// cleaned lexically.
std::string resolved_folder(Str folder) {
    char buf[PATH_MAX];
    if (realpath(std::string(folder).c_str(), buf)) return buf;
    return std::string(path_clean(folder));
}

// A cell index from a pixel offset and a pitch, truncated toward zero.
int64_t cell_index(float offset, float pitch) {
    float f = offset / pitch;
    if (!(f > 0)) return 0;  // negative, zero or not a number
    return (int64_t)std::fmin(f, CELL_INDEX_MAX);
}

}  // namespace

std::string url_decode(Str s) {
    std::string out(s.size(), '\0');
    out.resize(base::percent_decode(s, base::Span<char>(out.data(), out.size())));
    return out;
}

Str last_part(Str path) {
    size_t slash = path.rfind('/');
    return slash == Str::npos ? path : path.substr(slash + 1);
}

Uri_Kind uri_local_path(Str line, std::string* path) {
    line = trim(line);
    // Comment lines ("#...") fail the scheme test too.
    if (line.size() < FILE_SCHEME.size() || !line.starts_with(FILE_SCHEME)) return Uri_Kind::Skipped;
    Str rest = line.substr(FILE_SCHEME.size());
    // The host part ends at the first "/": empty or "localhost" is this
    // machine; a path on another host is no local file.
    size_t slash = rest.find('/');
    if (slash == Str::npos) return Uri_Kind::Skipped;
    Str host = rest.substr(0, slash);
    if (!host.empty() && host != LOCALHOST) return Uri_Kind::Skipped;
    std::string p = url_decode(rest.substr(slash));
    if (p.find('\0') != std::string::npos) return Uri_Kind::Skipped;
    // ".../Photos/" and ".../Photos/." name the folder Photos.
    for (;;) {
        if (p.size() > 1 && p.ends_with('/')) p.pop_back();
        else if (p.size() > 2 && p.ends_with("/.")) p.resize(p.size() - 2);
        else break;
    }
    Str name = last_part(p);
    // The root, or a last part of ".." whose meaning depends on links.
    if (name.empty() || name == "." || name == "..") return Uri_Kind::Skipped;
    *path = std::move(p);
    return Uri_Kind::Local;
}

bool path_inside(Str path, Str folder) {
    std::string dir = resolved_folder(folder);
    Str name = last_part(path);
    Str parent = path.substr(0, path.size() - name.size());
    if (parent.empty()) parent = ".";
    // The entry itself is not followed: a link in the folder that points
    // elsewhere still lies in the folder.
    std::string at = resolved_folder(parent);
    if (!at.ends_with('/')) at += '/';
    at += name;
    if (dir == "/") return at != "/";
    return at.size() > dir.size() + 1 && Str(at).starts_with(dir) && base::chars(at)[dir.size()] == '/';
}

Cell drop_cell(float x, float y, const Geometry& g, int64_t rows) {
    int64_t col = cell_index(x - GRID_MARGIN, g.col_pitch);
    int64_t row = cell_index(y - GRID_MARGIN, g.row_pitch);
    if (row > rows - 1) row = rows - 1;
    if (row < 0) row = 0;
    return {col, row};
}

void clear_drop_pending() {
    g_drop_pending.clear();
    g_drop_pending.shrink_to_fit();
}

void handle_drop(std::string_view text, float x, float y) {
    int64_t rows = grid_rows();
    Cell start = drop_cell(x, y, geometry(), rows);
    clear_drop_pending();
    std::string desk(desktop_dir());

    // Cells of the items on the grid and of the files already given one in
    // this drop, so that no two files of one drop share a cell.
    std::unordered_set<Cell, Cell_Hash> taken;
    taken.reserve(g_items.size());
    for (const Item& it : g_items) taken.insert({it.col, it.row});

    // A list the platform cut at its limit may end inside a path, which
    // could name some other existing file: an unterminated last line of a
    // list that long is not taken.
    if (text.size() >= (size_t)KL_DROP_MAX && !text.ends_with('\n')) {
        size_t nl = text.rfind('\n');
        text = nl == Str::npos ? Str() : text.substr(0, nl + 1);
    }

    int64_t accepted = 0;
    size_t at = 0;
    while (at < text.size()) {
        // A list may hold ten thousand lines; each gives back its scratch.
        base::Arena_Scope scratch(base::g_scratch);
        size_t nl = text.find('\n', at);
        if (nl == Str::npos) nl = text.size();
        Str line = text.substr(at, nl - at);
        at = nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);

        std::string src;
        if (uri_local_path(line, &src) != Uri_Kind::Local) continue;
        if (path_inside(src, desk)) continue;

        // Down the column from the drop cell, then on at the top of the next.
        int64_t k = start.row + accepted;
        Cell c{start.col + k / rows, k % rows};
        while (taken.count(c)) {
            if (c.row + 1 < rows) c.row++;
            else c = {c.col + 1, 0};
        }
        taken.insert(c);

        Pending_Drop p;
        p.name = std::string(last_part(src));
        p.src = std::move(src);
        p.col = c.col;
        p.row = c.row;
        g_drop_pending.push_back(std::move(p));
        accepted++;
    }
    if (accepted > 0) {
        g_menu_item = DROP_MENU;
        g_menu_x = x;
        g_menu_y = y;
    }
    g_dirty = true;
}

}  // namespace desktop
