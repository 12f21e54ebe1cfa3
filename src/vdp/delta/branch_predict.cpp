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
constexpr uint8_t RIP_OPCODE = 2;

constexpr std::array<uint8_t, 256> byte_classes() {
    std::array<uint8_t, 256> classes{};
    for (int b = 0; b < 256; ++b) {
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

uint32_t load_u32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// What the two bytes before a position (from position 3 on) say of a field there, so that the
// walk over every byte of a cover mostly loads one entry and goes on: PAIR_FIELD when they
// make one, PAIR_IF_TWO_BYTE when they make one only if a 0F byte comes before them, 0 when
// no field can be there.
constexpr uint8_t PAIR_FIELD = 1;
constexpr uint8_t PAIR_IF_TWO_BYTE = 2;

constexpr uint8_t pair_class(uint8_t op, uint8_t prev) {
    if (prev == CALL || prev == JUMP || (op == TWO_BYTE && (prev & 0xF0) == 0x80)) {
        return PAIR_FIELD;
    }
    if ((prev & 0xC7) != 0x05) {
        return 0;
    }
    return (BYTE_CLASSES[op] & RIP_OPCODE) ? PAIR_FIELD : PAIR_IF_TWO_BYTE;
}

constexpr std::array<uint8_t, 65536> pair_classes() {
    std::array<uint8_t, 65536> classes{};
    for (int op = 0; op < 256; ++op) {
        for (int prev = 0; prev < 256; ++prev) {
            classes[op << 8 | prev] =
                pair_class(static_cast<uint8_t>(op), static_cast<uint8_t>(prev));
        }
    }
    return classes;
}

constexpr std::array<uint8_t, 65536> PAIR_CLASSES = pair_classes();

// 1 when position `pos` (at least 3) holds a field, by the pair table.
int field_from_pair(const old_window &old, const uint8_t *b, size_t pos) {
    uint8_t pair = PAIR_CLASSES[static_cast<size_t>(b[pos - 2]) << 8 | b[pos - 1]];
    if (pair == 0 || (pair != PAIR_FIELD && b[pos - 3] != TWO_BYTE) ||
        pos + BRANCH_FIELD_SIZE > old.old_size) {
        return 0;
    }
    long long target =
        static_cast<long long>(pos + BRANCH_FIELD_SIZE) + static_cast<int32_t>(load_u32(b + pos));
    return target >= 0 && target < static_cast<long long>(old.old_size);
}

// Positions are first sifted GROUP at a time by the byte before each: a bit for each one
// whose byte before may precede a field (a byte of 80 to 8F only after a 0F).
constexpr size_t GROUP = 16;
typedef uint8_t bytes16 __attribute__((vector_size(16)));

uint32_t may_precede_mask(const uint8_t *before) {
    bytes16 prev;
    bytes16 op;
    std::memcpy(&prev, before, sizeof prev);
    std::memcpy(&op, before - 1, sizeof op);
    bytes16 hit = (prev == CALL) | (prev == JUMP) | ((prev & 0xC7) == 0x05) |
                  (((prev & 0xF0) == 0x80) & (op == TWO_BYTE));
    uint64_t halves[2];
    std::memcpy(halves, &hit, sizeof halves);
    uint32_t mask = 0;
    for (int h = 0; h < 2; ++h) {
        // One bit of each byte (0 or FF) gathered into the top byte.
        uint64_t bits = ((halves[h] & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56;
        mask |= static_cast<uint32_t>(bits) << (8 * h);
    }
    return mask;
}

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
    return is_rip_opcode(op) || (pos >= 3 && byte_at(old, pos - 3) == TWO_BYTE);
}

int32_t field_value(const old_window &old, size_t pos) {
    uint32_t v;
    std::memcpy(&v, old.bytes + (pos - old.start), 4);
    return static_cast<int32_t>(v);
}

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
        auto next = painted.upper_bound(begin);
        if (next != painted.begin()) {
            begin = std::max(begin, std::prev(next)->second.old_end);
        }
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
    if (pos == 0 || pos + BRANCH_FIELD_SIZE > old.old_size || !looks_like_field(old, pos)) {
        return 0;
    }
    long long target = target_of(old, pos);
    return target >= 0 && target < static_cast<long long>(old.old_size);
}

size_t next_branch_field(const old_window &old, size_t from, size_t to) {
    size_t pos = std::max<size_t>(from, 1);
    // The pair table needs the two bytes before a position.
    for (; pos < to && pos < 3; ++pos) {
        if (branch_field_at(old, pos)) {
            return pos;
        }
    }
    const uint8_t *b = old.bytes - old.start;
    while (pos < to) {
        size_t group = std::min(GROUP, to - pos);
        uint32_t candidates = group == GROUP ? may_precede_mask(b + pos - 1)
                                             : (static_cast<uint32_t>(1) << group) - 1;
        for (; candidates != 0; candidates &= candidates - 1) {
            size_t at = pos + static_cast<size_t>(__builtin_ctz(candidates));
            if (field_from_pair(old, b, at)) {
                return at;
            }
        }
        pos += group;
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
    return old_value + static_cast<uint32_t>(align - target_align);
}
