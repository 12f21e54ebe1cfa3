#include "lha/header_fields.h"

namespace {

// Levels 0 and 1: name length and name.
constexpr size_t AT_NAME_LENGTH = 21;
constexpr size_t AT_NAME = 22;
// Levels 2 and 3: where the first extended header's size field lies.
constexpr size_t LEVEL_2_EXTENDED_AT = 24;
constexpr size_t LEVEL_3_EXTENDED_AT = 28;

// Extended header types.
constexpr uint8_t EXT_NAME = 0x01;
constexpr uint8_t EXT_DIRECTORY = 0x02;
constexpr uint8_t EXT_ATTRIBUTE = 0x40;
constexpr uint8_t EXT_UNIX_TIME = 0x54;

// Level 1 and 2 directory names separate their components with 0xFF.
constexpr uint8_t LEVEL_SEPARATOR = 0xFF;

void take_extended(uint8_t type, const uint8_t *data, size_t size, header_fields *fields) {
    if (type == EXT_NAME) {
        fields->name.assign(reinterpret_cast<const char *>(data), size);
    } else if (type == EXT_DIRECTORY) {
        fields->directory.clear();
        for (size_t i = 0; i < size; ++i) {
            fields->directory.push_back(data[i] == LEVEL_SEPARATOR ? '\\'
                                                                   : static_cast<char>(data[i]));
        }
    } else if (type == EXT_ATTRIBUTE && size >= 1) {
        fields->attr = data[0];
    } else if (type == EXT_UNIX_TIME && size >= 4) {
        fields->stamp = STAMP_UNIX;
        fields->unix_time = little_endian(data, 4);
    }
}

// An extended header is its size field (`width` bytes), a type byte and its data; the size
// counts the type, the data and the next header's size field. A size of 0 ends the chain.
int read_extended(const uint8_t *raw, size_t size, size_t at, size_t width, header_fields *fields) {
    while (at + width <= size) {
        size_t length = little_endian(raw + at, width);
        if (length == 0) {
            return 1;
        }
        if (length < width + 1 || length > size - at - width) {
            return 0;
        }
        take_extended(raw[at + width], raw + at + width + 1, length - width - 1, fields);
        at += length;
    }
    return 1;
}

int read_level_0_or_1(const uint8_t *raw, size_t size, int level, header_fields *fields) {
    if (size < AT_NAME) {
        return 0;
    }
    size_t name_length = raw[AT_NAME_LENGTH];
    size_t base_size = static_cast<size_t>(raw[0]) + 2;
    if (AT_NAME + name_length > size || base_size > size || base_size < 2) {
        return 0;
    }
    fields->name.assign(reinterpret_cast<const char *>(raw + AT_NAME), name_length);
    fields->attr = raw[HEADER_AT_ATTR];
    fields->stamp = STAMP_DOS;
    fields->dos_time = static_cast<uint16_t>(little_endian(raw + HEADER_AT_STAMP, 2));
    fields->dos_date = static_cast<uint16_t>(little_endian(raw + HEADER_AT_STAMP + 2, 2));
    if (level == 0) {
        return 1;
    }
    // The base header ends with the first extended header's size field.
    return read_extended(raw, size, base_size - 2, 2, fields);
}

int read_level_2_or_3(const uint8_t *raw, size_t size, int level, header_fields *fields) {
    size_t at = level == 2 ? LEVEL_2_EXTENDED_AT : LEVEL_3_EXTENDED_AT;
    if (size < at) {
        return 0;
    }
    fields->attr = 0;
    fields->stamp = STAMP_UNIX;
    fields->unix_time = little_endian(raw + HEADER_AT_STAMP, 4);
    return read_extended(raw, size, at, level == 2 ? 2 : 4, fields);
}

} // namespace

uint32_t little_endian(const uint8_t *p, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;) {
        value = (value << 8) | p[i];
    }
    return value;
}

int read_header_fields(const uint8_t *raw, size_t size, int level, header_fields *fields) {
    *fields = header_fields{};
    if (level == 0 || level == 1) {
        return read_level_0_or_1(raw, size, level, fields);
    }
    if (level == 2 || level == 3) {
        return read_level_2_or_3(raw, size, level, fields);
    }
    return 0;
}
