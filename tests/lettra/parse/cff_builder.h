// Hand-built CFF and CFF2 bytes for the tests: INDEXes, DICT and charstring
// number encodings, and whole tables laid out from a few parts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace cff_test {

using Bytes = std::vector<uint8_t>;

inline void put_be(Bytes& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) b.push_back(uint8_t(v >> (8 * i)));
}

inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) append(out, p);
    return out;
}

// An INDEX; off_size 0 picks the smallest that fits.
inline Bytes index(const std::vector<Bytes>& entries, bool long_count = false, int off_size = 0) {
    Bytes b;
    put_be(b, entries.size(), long_count ? 4 : 2);
    if (entries.empty()) return b;
    uint64_t total = 1;
    for (const Bytes& e : entries) total += e.size();
    if (off_size == 0) off_size = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
    b.push_back(uint8_t(off_size));
    uint64_t off = 1;
    put_be(b, off, off_size);
    for (const Bytes& e : entries) put_be(b, off += e.size(), off_size);
    for (const Bytes& e : entries) append(b, e);
    return b;
}

// DICT integers: the 5-byte form keeps sizes fixed while offsets are laid out.
inline Bytes d32(int32_t v) {
    Bytes b{29};
    put_be(b, uint32_t(v), 4);
    return b;
}
inline Bytes dop(int op) { return op >= 1200 ? Bytes{12, uint8_t(op - 1200)} : Bytes{uint8_t(op)}; }

// Charstring numbers in the shortest form; fractions as 16.16 fixed.
inline Bytes cs(double v) {
    int iv = int(v);
    if (double(iv) != v) {
        Bytes b{255};
        put_be(b, uint32_t(int32_t(v * 65536.0)), 4);
        return b;
    }
    if (iv >= -107 && iv <= 107) return Bytes{uint8_t(iv + 139)};
    if (iv >= 108 && iv <= 1131) {
        iv -= 108;
        return Bytes{uint8_t((iv >> 8) + 247), uint8_t(iv & 0xFF)};
    }
    if (iv >= -1131 && iv <= -108) {
        iv = -iv - 108;
        return Bytes{uint8_t((iv >> 8) + 251), uint8_t(iv & 0xFF)};
    }
    Bytes b{28};
    put_be(b, uint16_t(int16_t(iv)), 2);
    return b;
}

// A charstring from numbers and operators: prog({10, 20, OP(21), ...}) where
// OP(x) marks an operator (12 x written as 1200 + x).
struct Tok {
    double v;
    bool op;
};
inline Tok OP(int o) { return Tok{double(o), true}; }
inline Tok N(double v) { return Tok{v, false}; }
inline Bytes prog(std::initializer_list<Tok> toks) {
    Bytes b;
    for (const Tok& t : toks) {
        if (!t.op) append(b, cs(t.v));
        else if (t.v >= 1200) append(b, Bytes{12, uint8_t(int(t.v) - 1200)});
        else b.push_back(uint8_t(int(t.v)));
    }
    return b;
}

// A charstring written as text: numbers, operator names, and raw bytes as
// "#hh" (hint mask bytes, or bytes that must stay unencoded).
inline Bytes cs_text(const std::string& text) {
    static const struct {
        const char* name;
        int op;
    } ops[] = {{"hstem", 1},      {"vstem", 3},      {"vmoveto", 4},     {"rlineto", 5},    {"hlineto", 6},
               {"vlineto", 7},    {"rrcurveto", 8},  {"callsubr", 10},   {"return", 11},    {"endchar", 14},
               {"vsindex", 15},   {"blend", 16},     {"hstemhm", 18},    {"hintmask", 19},  {"cntrmask", 20},
               {"rmoveto", 21},   {"hmoveto", 22},   {"vstemhm", 23},    {"rcurveline", 24}, {"rlinecurve", 25},
               {"vvcurveto", 26}, {"hhcurveto", 27}, {"callgsubr", 29},  {"vhcurveto", 30}, {"hvcurveto", 31},
               {"flex", 1235},    {"hflex", 1234},   {"flex1", 1237},    {"hflex1", 1236},  {"dotsection", 1200}};
    Bytes b;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        if (w[0] == '#') {
            b.push_back(uint8_t(std::strtoul(w.c_str() + 1, nullptr, 16)));
            continue;
        }
        bool found = false;
        for (const auto& o : ops) {
            if (w != o.name) continue;
            if (o.op >= 1200) append(b, Bytes{12, uint8_t(o.op - 1200)});
            else b.push_back(uint8_t(o.op));
            found = true;
        }
        if (!found) append(b, cs(std::strtod(w.c_str(), nullptr)));
    }
    return b;
}

struct Cff_Parts {
    std::vector<Bytes> charstrings;
    std::vector<Bytes> global_subrs;
    std::vector<Bytes> local_subrs;  // written only when not empty
    Bytes top_extra;                 // more Top DICT entries, written first
    uint8_t major = 1;
};

// header, Name, Top DICT, String, Global Subrs, CharStrings, Private, Subrs.
inline Bytes build_cff(const Cff_Parts& p) {
    Bytes gsubrs = index(p.global_subrs);
    Bytes names = index({Bytes{'T'}});
    Bytes strings = index({});
    Bytes charstrings = index(p.charstrings);
    Bytes priv = p.local_subrs.empty() ? Bytes{} : cat({d32(0), dop(19)});
    // The Top DICT has a fixed size; lay it out once with zero offsets.
    auto top_dict = [&](int32_t cs_off, int32_t priv_size, int32_t priv_off) {
        Bytes t = p.top_extra;
        append(t, cat({d32(cs_off), dop(17)}));
        if (!priv.empty()) append(t, cat({d32(priv_size), d32(priv_off), dop(18)}));
        return t;
    };
    size_t top_len = index({top_dict(0, 0, 0)}).size();
    size_t cs_off = 4 + names.size() + top_len + strings.size() + gsubrs.size();
    size_t priv_off = cs_off + charstrings.size();
    if (!priv.empty()) priv = cat({d32(int32_t(priv.size())), dop(19)});  // Subrs right after the DICT
    Bytes top = index({top_dict(int32_t(cs_off), int32_t(priv.size()), int32_t(priv_off))});
    Bytes out{p.major, 0, 4, 4};
    append(out, names);
    append(out, top);
    append(out, strings);
    append(out, gsubrs);
    append(out, charstrings);
    append(out, priv);
    if (!priv.empty()) append(out, index(p.local_subrs));
    return out;
}

struct Cff2_Parts {
    std::vector<Bytes> charstrings;
    std::vector<Bytes> global_subrs;
    std::vector<std::vector<Bytes>> fd_subrs;  // one font DICT per entry; empty: no Private
    Bytes fdselect;                            // written when not empty
    Bytes vstore;                              // the ItemVariationStore; written (with its length) when not empty
    uint8_t major = 2;
    bool shared_private = false;               // every font DICT names the first one's Private DICT
    bool fdselect_last = false;                // FDSelect at the very end, so that it can be cut off
};

// header, Top DICT, Global Subrs, CharStrings, FDSelect, vstore, FDArray,
// then each font DICT's Private DICT and Subrs.
inline Bytes build_cff2(const Cff2_Parts& p) {
    auto top_dict = [&](int32_t cs, int32_t fda, int32_t fds, int32_t vs) {
        Bytes t = cat({d32(cs), dop(17), d32(fda), dop(1236)});
        if (!p.fdselect.empty()) append(t, cat({d32(fds), dop(1237)}));
        if (!p.vstore.empty()) append(t, cat({d32(vs), dop(24)}));
        return t;
    };
    size_t top_len = top_dict(0, 0, 0, 0).size();
    Bytes gsubrs = index(p.global_subrs, true);
    Bytes charstrings = index(p.charstrings, true);
    size_t cs_off = 5 + top_len + gsubrs.size();
    size_t fds_off = cs_off + charstrings.size();
    size_t vs_off = fds_off + (p.fdselect_last ? 0 : p.fdselect.size());
    Bytes vstore;
    if (!p.vstore.empty()) {
        put_be(vstore, p.vstore.size(), 2);
        append(vstore, p.vstore);
    }
    size_t fda_off = vs_off + vstore.size();
    // Font DICTs of fixed size: Private size and offset.
    auto font_dict = [&](int32_t size, int32_t off) { return cat({d32(size), d32(off), dop(18)}); };
    std::vector<Bytes> fds(p.fd_subrs.size(), font_dict(0, 0));
    size_t privs_off = fda_off + index(fds, true).size();
    Bytes privs;
    Bytes priv = cat({d32(0), dop(19)});
    for (size_t i = 0; i < p.fd_subrs.size(); i++) {
        if (p.shared_private && i > 0) {
            fds[i] = fds[0];
            continue;
        }
        if (p.fd_subrs[i].empty()) continue;
        size_t at = privs_off + privs.size();
        fds[i] = font_dict(int32_t(priv.size()), int32_t(at));
        append(privs, cat({d32(int32_t(priv.size())), dop(19)}));
        append(privs, index(p.fd_subrs[i], true));
    }
    if (p.fdselect_last) fds_off = privs_off + privs.size();
    Bytes top = top_dict(int32_t(cs_off), int32_t(fda_off), int32_t(fds_off), int32_t(vs_off));
    Bytes out{p.major, 0, 5};
    put_be(out, top.size(), 2);
    append(out, top);
    append(out, gsubrs);
    append(out, charstrings);
    if (!p.fdselect_last) append(out, p.fdselect);
    append(out, vstore);
    append(out, index(fds, true));
    append(out, privs);
    if (p.fdselect_last) append(out, p.fdselect);
    return out;
}

// An ItemVariationStore of one region list and ItemVariationData entries
// holding only their region indexes (no delta rows).
struct Region {
    std::vector<double> start, peak, end;  // one per axis
};
inline Bytes item_variation_store(const std::vector<Region>& regions, size_t axes,
                                  const std::vector<std::vector<uint16_t>>& ivds) {
    Bytes out;
    put_be(out, 1, 2);  // format
    size_t head = 8 + 4 * ivds.size();
    put_be(out, head, 4);
    put_be(out, ivds.size(), 2);
    Bytes region_list;
    put_be(region_list, axes, 2);
    put_be(region_list, regions.size(), 2);
    auto f2 = [&](double v) { put_be(region_list, uint16_t(int16_t(v * 16384.0)), 2); };
    for (const Region& r : regions)
        for (size_t a = 0; a < axes; a++) f2(r.start[a]), f2(r.peak[a]), f2(r.end[a]);
    size_t off = head + region_list.size();
    Bytes data;
    for (const auto& ivd : ivds) {
        put_be(out, off + data.size(), 4);
        put_be(data, 0, 2);  // itemCount
        put_be(data, 0, 2);  // wordDeltaCount
        put_be(data, ivd.size(), 2);
        for (uint16_t ri : ivd) put_be(data, ri, 2);
    }
    append(out, region_list);
    append(out, data);
    return out;
}

}  // namespace cff_test
