// The desktop's records: items, icon sizes, grid cells and the files of a
// drop waiting for the drop menu's choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace desktop {

// A desktop item: one shown entry of the Desktop folder.
struct Item {
    std::string name;    // file name in the Desktop folder
    std::string label;   // text under the tile
    std::string path;    // full path
    std::string icon;    // icon image path, empty for none
    std::string exec;    // launch command (application entries only)
    bool is_dir = false;     // a folder
    bool selected = false;   // selected by the user
    int64_t col = -1;        // grid cell, -1 while not placed
    int64_t row = -1;
};

// Values written to the layout file's "_size" line.
enum class Icon_Size : uint32_t { Small = 0, Medium = 1, Large = 2, Huge = 3 };

// A grid cell.
struct Cell {
    int64_t col = 0;  // 0 at the left
    int64_t row = 0;  // 0 at the top
    bool operator==(const Cell&) const = default;
};
struct Cell_Hash {
    size_t operator()(const Cell& c) const {
        return std::hash<uint64_t>()((uint64_t)c.col * 0x9E3779B97F4A7C15u ^ (uint64_t)c.row);
    }
};

// One file of the last drop, waiting for the drop menu's choice.
struct Pending_Drop {
    std::string src;    // local path of the dropped file
    std::string name;   // the part of src after its last slash
    int64_t col = -1;   // the cell chosen for it
    int64_t row = -1;
};

}  // namespace desktop
