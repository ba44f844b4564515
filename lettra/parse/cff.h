// CFF (version 1): the INDEX and DICT structures shared with CFF2, and the
// table record that the charstring interpreter runs glyph programs against.
//
// A Cff keeps the CharStrings, the global subroutines and the top-level
// Private DICT's local subroutines with their biases. Everything else of the
// table (names, strings, charset, encodings, CID font dicts) is not read: a
// CID-keyed font is read with its top-level Private DICT only.
//
// DICT operands are signed: an offset written as a negative number is
// refused by the bound checks, never wrapped into a large one.
#pragma once

#include <cstdint>

#include "lettra/parse/limits.h"
#include "lettra/parse/parse.h"

namespace parse {

// An INDEX: count entries whose bytes lie in one data area. Entry i is
// data[offsets[i] - 1 : offsets[i + 1] - 1]; offsets are checked when an entry
// is fetched, not when the INDEX is read.
struct Cff_Index {
    int64_t count = 0;                // entries
    base::Span<uint32_t> offsets;     // count + 1 offsets as stored (1-based); owned; empty when count is 0
    Bytes data;                       // the data area; borrowed
};

// Reads the INDEX at pos. long_count selects the CFF2 form (32-bit count)
// over the CFF form (16-bit). *end (optional) receives the position after the
// data area. On failure the INDEX is empty and nothing stays allocated.
Result<Cff_Index> read_cff_index(Bytes data, int64_t pos, bool long_count, Allocator a,
                                 int64_t* end = nullptr);
// Entry i, or an empty slice and Malformed when i or its offsets are out of range.
Result<Bytes> cff_index_get(const Cff_Index& index, int64_t i);
void cff_index_destroy(Cff_Index& index, Allocator a);

// The bias added to a subroutine number, from the subroutine count.
inline int64_t cff_subr_bias(int64_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// --- DICT reading -------------------------------------------------------------

// Operators as one number: the byte itself, or 1200 + the second byte of an
// escaped (12 x) operator.
inline constexpr int CFF_OP_CHARSTRINGS = 17;
inline constexpr int CFF_OP_PRIVATE = 18;
inline constexpr int CFF_OP_SUBRS = 19;
inline constexpr int CFF_OP_VSTORE = 24;
inline constexpr int CFF_OP_CHARSTRING_TYPE = 1206;
inline constexpr int CFF_OP_FDARRAY = 1236;
inline constexpr int CFF_OP_FDSELECT = 1237;

// A cursor over a DICT. Each step gathers the operands up to the next
// operator; real numbers read as 0 and operands past CFF_DICT_MAX_OPERANDS
// are dropped.
struct Cff_Dict_Reader {
    Bytes data;
    size_t pos = 0;
    int op = 0;                                  // the operator of the last step
    int64_t operands[CFF_DICT_MAX_OPERANDS] = {};  // its operands, oldest first
    int count = 0;                               // how many are kept
};

enum class Dict_Step : uint8_t { Operator, End, Cut_Off };

// The next operator with its operands; Cut_Off when an operand or escape
// byte runs past the end.
Dict_Step cff_dict_next(Cff_Dict_Reader& r);

// Walks a whole DICT, handing each operator with its operands (in the
// reader) to on_op; false when an operand is cut off.
template <typename On_Op>
[[nodiscard]] bool cff_dict_each(Bytes dict, On_Op&& on_op) {
    Cff_Dict_Reader r;
    r.data = dict;
    for (;;) {
        Dict_Step s = cff_dict_next(r);
        if (s == Dict_Step::End) return true;
        if (s == Dict_Step::Cut_Off) return false;
        on_op(static_cast<const Cff_Dict_Reader&>(r));
    }
}

struct Cff_Top_Dict {
    int64_t charstrings_off = 0;  // 0 when absent
    int64_t private_size = 0;
    int64_t private_off = 0;
    int64_t charstring_type = 2;
};

// false when an operand is cut off.
[[nodiscard]] bool parse_top_dict(Bytes dict, Cff_Top_Dict* out);
// The Subrs offset (from the start of the Private DICT), 0 when absent.
[[nodiscard]] bool parse_private_dict(Bytes dict, int64_t* subrs_off);

// The local subroutines of the Private DICT at [private_off, private_off +
// private_size) of the table. A Private DICT or Subrs INDEX that cannot be
// read leaves *out empty without error (a charstring that calls one fails
// later); only an allocation failure is reported. long_count: the CFF2 form.
Error read_local_subrs(Bytes table, int64_t private_off, int64_t private_size, bool long_count, Allocator a,
                       Cff_Index* out);

// --- the table ----------------------------------------------------------------

struct Cff {
    Bytes data;                  // the whole table; borrowed
    int64_t num_glyphs = 0;      // entries of charstrings_index
    Cff_Index charstrings_index;
    Cff_Index global_subrs;
    int64_t global_subr_bias = 0;
    Cff_Index local_subrs;       // empty when the font has none
    int64_t local_subr_bias = 0;
    int64_t charstring_type = 0; // 2 once read
};

Result<Cff> new_cff(Bytes data, Allocator a);
// Frees the three INDEXes' offsets and zeroes the record.
void cff_destroy(Cff& cff, Allocator a);

}  // namespace parse
