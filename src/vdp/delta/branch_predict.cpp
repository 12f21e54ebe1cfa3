/*
 * Finds the 32-bit displacements in old x86 code by the bytes before them, and works out what each
 * becomes once its instruction and its target have moved. build_target_map paints the covers onto
 * the old content as sorted, disjoint stretches, which predict_field searches by target.
 * next_branch_field scans with a table built at compile time and passes likely positions to
 * branch_field_at; predict_field expects a position that this has accepted. No instruction is
 * decoded, so data that happens to look alike is accepted too.
 */
#include "vdp/delta/branch_predict.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace {

// Opcodes that take a ModRM byte and, with ModRM mod 00 and r/m 101, a RIP-relative 32-bit
// displacement: mov, lea, arithmetic, compare, test, movsxd, push/inc/call indirect.
constexpr uint8_t RIP_OPCODES[] = {0x01, 0x03, 0x09, 0x0B, 0x13, 0x1B, 0x21, 0x23, 0x29,
                                   0x2B, 0x31, 0x33, 0x38, 0x39, 0x3A, 0x3B, 0x63, 0x80,
                                   0x81, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A,
                                   0x8B, 0x8D, 0xC6, 0xC7, 0xF7, 0xFF};
constexpr uint8_t CALL = 0xE8;
constexpr uint8_t JUMP = 0xE9;
constexpr uint8_t TWO_BYTE = 0x0F;

// Bytes that can stand just before a field: most bytes cannot, which the walk over every
// byte of a cover checks with one load.
constexpr uint8_t MAY_PRECEDE = 1;
// A bit of its own, as a byte can be in both classes: 0x8B is an opcode here and also ends a
// two-byte conditional jump.
constexpr uint8_t RIP_OPCODE = 2;

constexpr std::array<uint8_t, 256> byte_classes() {
    std::array<uint8_t, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        // The mask 0xC7 drops ModRM's reg bits, so 0x05, 0x0D and so on up to 0x3D pass.
        if (b == CALL || b == JUMP || (b & 0xF0) == 0x80 || (b & 0xC7) == 0x05) {
            classes[b] |= MAY_PRECEDE;
        }
    }
    for (uint8_t op : RIP_OPCODES) {
        classes[op] |= RIP_OPCODE;
    }
    return classes;
}

constexpr std::array<uint8_t, 256> BYTE_CLASSES = byte_classes();

int is_rip_opcode(uint8_t op) {
    return BYTE_CLASSES[op] & RIP_OPCODE;
}

uint8_t byte_at(const old_window &old, size_t pos) {
    return old.bytes[pos - old.start];
}

int looks_like_field(const old_window &old, size_t pos) {
    uint8_t prev = byte_at(old, pos - 1);
    if (!(BYTE_CLASSES[prev] & MAY_PRECEDE)) {
        return 0;
    }
    if (prev == CALL || prev == JUMP) {
        return 1;
    }
    if (pos < 2) {
        return 0;
    }
    uint8_t op = byte_at(old, pos - 2);
    if (op == TWO_BYTE && (prev & 0xF0) == 0x80) {
        return 1;
    }
    if ((prev & 0xC7) != 0x05) {
        return 0;
    }
    // After 0x0F the opcode itself is not checked, so 0F B6 05 passes.
    return is_rip_opcode(op) || (pos >= 3 && byte_at(old, pos - 3) == TWO_BYTE);
}

int32_t field_value(const old_window &old, size_t pos) {
    uint32_t v;
    std::memcpy(&v, old.bytes + (pos - old.start), 4);
    return static_cast<int32_t>(v);
}

// Counts from the field's end: at position 100 a value of 20 gives 124, and -200 gives -96, hence
// the signed result.
long long target_of(const old_window &old, size_t pos) {
    return static_cast<long long>(pos + BRANCH_FIELD_SIZE) + field_value(old, pos);
}

} // namespace

void build_target_map(const std::vector<cover> &covers, target_map *map) {
    std::vector<const cover *> by_length;
    by_length.reserve(covers.size());
    for (const cover &c : covers) {
        by_length.push_back(&c);
    }
    // Longest first, so a stretch of old content claimed by several covers goes to the one
    // that carries most of it; new position breaks ties.
    std::stable_sort(by_length.begin(), by_length.end(),
                     [](const cover *a, const cover *b) { return a->length > b->length; });
    std::map<size_t, target_map::stretch> painted;
    for (const cover *c : by_length) {
        long long align = alignment_of(*c);
        size_t begin = c->old_pos;
        size_t end = c->old_pos + c->length;
        // With upper_bound, a stretch starting exactly at `begin` counts as the previous one and
        // trims the cover too.
        auto next = painted.upper_bound(begin);
        if (next != painted.begin()) {
            begin = std::max(begin, std::prev(next)->second.old_end);
        }
        // Fills the gaps between stretches already painted: with [10, 20) taken, a cover of [5,
        // 30) adds [5, 10) and [20, 30).
        while (begin < end) {
            next = painted.lower_bound(begin);
            size_t stop = next == painted.end() ? end : std::min(end, next->first);
            if (stop > begin) {
                painted[begin] = {begin, stop, align};
            }
            if (next == painted.end() || next->first >= end) {
                break;
            }
            begin = next->second.old_end;
        }
    }
    map->stretches.clear();
    map->stretches.reserve(painted.size());
    for (const auto &entry : painted) {
        map->stretches.push_back(entry.second);
    }
}

int branch_field_at(const old_window &old, size_t pos) {
    // The test for 0 must come first, since looks_like_field reads the byte before `pos`.
    if (pos == 0 || pos + BRANCH_FIELD_SIZE > old.old_size || !looks_like_field(old, pos)) {
        return 0;
    }
    long long target = target_of(old, pos);
    return target >= 0 && target < static_cast<long long>(old.old_size);
}

size_t next_branch_field(const old_window &old, size_t from, size_t to) {
    // A field may start before `to` and end past it, so the window must reach up to three bytes
    // further.
    for (size_t pos = std::max<size_t>(from, 1); pos < to; ++pos) {
        if ((BYTE_CLASSES[byte_at(old, pos - 1)] & MAY_PRECEDE) && branch_field_at(old, pos)) {
            return pos;
        }
    }
    return to;
}

uint32_t predict_field(const target_map &map, const old_window &old, size_t pos, long long align) {
    uint32_t old_value = static_cast<uint32_t>(field_value(old, pos));
    size_t target = static_cast<size_t>(target_of(old, pos));
    const auto &s = map.stretches;
    auto after =
        std::upper_bound(s.begin(), s.end(), target,
                         [](size_t t, const target_map::stretch &x) { return t < x.old_begin; });
    if (after == s.begin()) {
        return old_value;
    }
    long long target_align = std::prev(after)->align;
    // A call at 1000 with value 500 targets 1504. If the call moved by 16 (align -16) and the
    // target by 48 (align -48), the result is 500 - 16 + 48 = 532, which is 1552 - 1020. Unsigned
    // arithmetic lets the sum wrap as the 32-bit field does.
    return old_value + static_cast<uint32_t>(align - target_align);
}
