/*
 * Reads a CFF table by walking its leading INDEXes in file order, since each one's position is
 * known only from the end of the one before. The first Top DICT then gives the offsets of the
 * CharStrings and the Private DICT, which leads on to the local subroutines. Offset arrays are
 * allocated and owned by each INDEX, while entry bytes stay slices of the caller's table, which
 * must outlive the result.
 */
#include "lettra/parse/cff.h"

#include "lettra/parse/reader.h"

namespace parse {

// --- INDEX --------------------------------------------------------------------

Result<Cff_Index> read_cff_index(Bytes data, int64_t pos, bool long_count, Allocator a, int64_t* end) {
    Reader r = reader_at(data, pos);
    uint64_t count = 0;
    if (long_count) {
        auto c = read_u32(r);
        if (!c.ok()) return {{}, Error::Malformed};
        count = c.value;
    } else {
        auto c = read_u16(r);
        if (!c.ok()) return {{}, Error::Malformed};
        count = c.value;
    }
    // An empty INDEX is just its count field, with no offset size or offsets after it, so the next
    // structure starts right here.
    if (count == 0) {
        if (end) *end = r.pos;
        return {{}, Error::None};
    }
    auto off_size = read_u8(r);
    if (!off_size.ok() || off_size.value < 1 || off_size.value > 4) return {{}, Error::Malformed};
    uint64_t os = off_size.value;
    uint64_t n = count + 1;  // at most 2^32: no overflow below
    // Checked before allocating: each offset takes at least one byte of the table, so a false
    // count cannot request memory out of proportion to it.
    if (!reader_has(r, n * os)) return {{}, Error::Malformed};

    Cff_Index index;
    index.count = int64_t(count);
    index.offsets = base::mem_array<uint32_t>(a, size_t(n));
    if (index.offsets.empty()) return {{}, Error::Out_Of_Memory};
    const uint8_t* p = r.data.ptr + r.pos;
    for (uint64_t i = 0; i < n; i++, p += os) {
        uint32_t v = 0;
        for (uint64_t k = 0; k < os; k++) v = (v << 8) | p[k];
        index.offsets[i] = v;
    }
    uint64_t data_start = uint64_t(r.pos) + n * os;
    uint32_t last = index.offsets[n - 1];
    // Offsets count from 1, so the last one is the data length plus 1 and a zero would underflow.
    // Offsets 1, 4, 6 describe 5 data bytes: entry 0 has 3, entry 1 has 2.
    if (last == 0 || !fits(data, data_start, uint64_t(last) - 1)) {
        cff_index_destroy(index, a);
        return {{}, Error::Malformed};
    }
    index.data = Bytes(data.ptr + data_start, size_t(last - 1));
    if (end) *end = int64_t(data_start + last - 1);
    return {index, Error::None};
}

Result<Bytes> cff_index_get(const Cff_Index& index, int64_t i) {
    if (i < 0 || i >= index.count) return {{}, Error::Malformed};
    uint32_t o0 = index.offsets[size_t(i)];
    uint32_t o1 = index.offsets[size_t(i) + 1];
    // Offsets need not ascend across the INDEX, so each pair is tested here. Equal offsets give a
    // valid empty entry.
    if (o0 == 0 || o1 < o0 || uint64_t(o1) - 1 > index.data.len) return {{}, Error::Malformed};
    return {Bytes(index.data.ptr + (o0 - 1), o1 - o0), Error::None};
}

void cff_index_destroy(Cff_Index& index, Allocator a) {
    base::mem_free_array(a, index.offsets);
    index = Cff_Index{};
}

// --- DICT ---------------------------------------------------------------------

Dict_Step cff_dict_next(Cff_Dict_Reader& r) {
    // Operands belong to one operator only, so they start afresh while r.pos carries on from the
    // last step.
    r.count = 0;
    const uint8_t* d = r.data.ptr;
    const size_t len = r.data.len;
    while (r.pos < len) {
        uint8_t b0 = d[r.pos];
        size_t left = len - r.pos;
        int64_t v = 0;
        if (b0 >= 32 && b0 <= 246) {
            // One byte covers -107 to 107; byte 139 is 0.
            v = int64_t(b0) - 139;
            r.pos += 1;
        } else if (b0 >= 247 && b0 <= 254) {
            if (left < 2) return Dict_Step::Cut_Off;
            int64_t b1 = d[r.pos + 1];
            // Two bytes extend the range on both sides: 247 0 is 108, 250 255 is 1131, 251 0 is
            // -108 and 254 255 is -1131.
            v = b0 <= 250 ? (int64_t(b0) - 247) * 256 + b1 + 108 : -(int64_t(b0) - 251) * 256 - b1 - 108;
            r.pos += 2;
        } else if (b0 == 28) {
            if (left < 3) return Dict_Step::Cut_Off;
            // The cast through int16_t restores the sign: FF FE reads as -2.
            v = int16_t(be16(d + r.pos + 1));
            r.pos += 3;
        } else if (b0 == 29) {
            if (left < 5) return Dict_Step::Cut_Off;
            v = int32_t(be32(d + r.pos + 1));
            r.pos += 5;
        } else if (b0 == 30) {
            // Real numbers are never offsets or counts the readers need; the
            // nibbles are skipped up to the end marker and the value is 0.
            r.pos += 1;
            for (;;) {
                if (r.pos >= len) return Dict_Step::Cut_Off;
                uint8_t b = d[r.pos++];
                // The end marker may sit in either nibble. The number still takes an operand slot,
                // so the operands around it keep their places.
                if ((b >> 4) == 0xF || (b & 0xF) == 0xF) break;
            }
        } else {
            if (b0 == 12) {
                if (left < 2) return Dict_Step::Cut_Off;
                r.op = 1200 + d[r.pos + 1];
                r.pos += 2;
            } else {
                r.op = b0;
                r.pos += 1;
            }
            return Dict_Step::Operator;
        }
        if (r.count < CFF_DICT_MAX_OPERANDS) r.operands[r.count++] = v;
    }
    // Operands left after the last operator are not handed to the callback of cff_dict_each.
    return Dict_Step::End;
}

// Needs r.count >= 1, which the callers test first.
static int64_t last_operand(const Cff_Dict_Reader& r) { return r.operands[r.count - 1]; }

bool parse_top_dict(Bytes dict, Cff_Top_Dict* out) {
    *out = Cff_Top_Dict{};
    return cff_dict_each(dict, [out](const Cff_Dict_Reader& r) {
        if (r.op == CFF_OP_CHARSTRINGS && r.count >= 1) {
            out->charstrings_off = last_operand(r);
        } else if (r.op == CFF_OP_PRIVATE && r.count >= 2) {
            // Private takes the size first, then the offset: operands 50 2000 mean 50 bytes at
            // 2000. If an operator repeats, the later one wins.
            out->private_size = r.operands[r.count - 2];
            out->private_off = last_operand(r);
        } else if (r.op == CFF_OP_CHARSTRING_TYPE && r.count >= 1) {
            out->charstring_type = last_operand(r);
        }
    });
}

bool parse_private_dict(Bytes dict, int64_t* subrs_off) {
    *subrs_off = 0;
    return cff_dict_each(dict, [subrs_off](const Cff_Dict_Reader& r) {
        if (r.op == CFF_OP_SUBRS && r.count >= 1) *subrs_off = last_operand(r);
    });
}

// --- the table ----------------------------------------------------------------

Error read_local_subrs(Bytes data, int64_t private_off, int64_t private_size, bool long_count, Allocator a,
                       Cff_Index* out) {
    *out = Cff_Index{};
    Bytes priv;
    // Negative values must be turned away before the unsigned casts below.
    if (private_off < 0 || private_size < 0) return Error::None;
    if (!sub_bytes(data, uint64_t(private_off), uint64_t(private_size), &priv)) return Error::None;
    int64_t subrs = 0;
    if (!parse_private_dict(priv, &subrs) || subrs == 0) return Error::None;
    // Subrs counts from the start of the Private DICT, not of the table: a DICT at 2000 with Subrs
    // 50 puts the INDEX at 2050.
    auto idx = read_cff_index(data, private_off + subrs, long_count, a);
    if (idx.err == Error::Out_Of_Memory) return idx.err;
    if (idx.ok()) *out = idx.value;
    return Error::None;
}

Result<Cff> new_cff(Bytes data, Allocator a) {
    if (data.len < 4) return {{}, Error::Malformed};
    if (data.ptr[0] != 1) return {{}, Error::Unsupported};
    int64_t hdr_size = data.ptr[2];
    // The INDEXes start at the stored header size, so a header longer than 4 bytes is skipped
    // whole.
    if (hdr_size < 4 || uint64_t(hdr_size) > data.len) return {{}, Error::Malformed};

    Cff cff;
    cff.data = data;
    Cff_Index top_index;
    Error err = Error::None;
    int64_t pos = hdr_size;

    // Usable at any stage, since both records start empty. An INDEX must be stored in one of them
    // before the next failure can occur, or its offsets leak.
    auto fail = [&](Error e) -> Result<Cff> {
        cff_index_destroy(top_index, a);
        cff_destroy(cff, a);
        return {{}, e};
    };

    // Name and String INDEXes only locate what follows them.
    auto names = read_cff_index(data, pos, false, a, &pos);
    if (!names.ok()) return fail(names.err);
    cff_index_destroy(names.value, a);

    auto top = read_cff_index(data, pos, false, a, &pos);
    if (!top.ok()) return fail(top.err);
    top_index = top.value;
    if (top_index.count < 1) return fail(Error::Malformed);

    auto strings = read_cff_index(data, pos, false, a, &pos);
    if (!strings.ok()) return fail(strings.err);
    cff_index_destroy(strings.value, a);

    auto gsubrs = read_cff_index(data, pos, false, a, &pos);
    if (!gsubrs.ok()) return fail(gsubrs.err);
    cff.global_subrs = gsubrs.value;

    auto top_bytes = cff_index_get(top_index, 0);
    Cff_Top_Dict top_dict;
    // Offset 0 is the header, so it can stand for a missing CharStrings operator.
    if (!top_bytes.ok() || !parse_top_dict(top_bytes.value, &top_dict) || top_dict.charstrings_off == 0)
        return fail(Error::Malformed);
    if (top_dict.charstring_type != 2) return fail(Error::Unsupported);

    // This offset counts from the start of the table, so pos is no longer needed.
    auto cs = read_cff_index(data, top_dict.charstrings_off, false, a);
    if (!cs.ok()) return fail(cs.err);
    cff.charstrings_index = cs.value;
    cff.num_glyphs = cff.charstrings_index.count;

    if (top_dict.private_size != 0 && top_dict.private_off != 0) {
        int64_t off = top_dict.private_off, size = top_dict.private_size;
        // DICT integers have at most 32 bits, so the sum cannot overflow. A Private DICT outside
        // the table fails the font here, whereas an unreadable Subrs INDEX only leaves local_subrs
        // empty.
        if (off < 0 || size < 0 || uint64_t(off) + uint64_t(size) > data.len) return fail(Error::Malformed);
        err = read_local_subrs(data, off, size, false, a, &cff.local_subrs);
        if (err != Error::None) return fail(err);
    }

    // Biases depend on the final counts: with 1239 subroutines the bias is 107, so operand -107
    // calls entry 0; from 1240 it is 1131.
    cff.global_subr_bias = cff_subr_bias(cff.global_subrs.count);
    cff.local_subr_bias = cff_subr_bias(cff.local_subrs.count);
    cff.charstring_type = top_dict.charstring_type;
    cff_index_destroy(top_index, a);
    return {cff, Error::None};
}

void cff_destroy(Cff& cff, Allocator a) {
    cff_index_destroy(cff.charstrings_index, a);
    cff_index_destroy(cff.global_subrs, a);
    cff_index_destroy(cff.local_subrs, a);
    cff = Cff{};
}

}  // namespace parse
