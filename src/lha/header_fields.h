// The fields of a member header that LHA.exe reads from the raw header bytes itself, because
// liblhasa either changes them (it turns an all-capital DOS name into lower case) or does not
// give them (the DOS attribute, the time stamp in the form it was stored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the fields of a base header lie; the same at every level unless said.
inline constexpr size_t HEADER_AT_CHECKSUM = 1; // levels 0 and 1
inline constexpr size_t HEADER_AT_METHOD = 2;
inline constexpr size_t HEADER_METHOD_SIZE = 5;
inline constexpr size_t HEADER_AT_PACKED_SIZE = 7;
inline constexpr size_t HEADER_AT_STAMP = 15;
inline constexpr size_t HEADER_AT_ATTR = 19;
inline constexpr size_t HEADER_AT_LEVEL = 20;
inline constexpr size_t HEADER_AT_LEVEL_3_SIZE = 24; // level 3: the whole header's size

// A number of `bytes` bytes (at most 4), least significant first, as LZH headers store them.
uint32_t little_endian(const uint8_t *p, size_t bytes);

enum stamp_kind {
    STAMP_DOS,  // DOS date and time words, local time
    STAMP_UNIX, // seconds since 1970, UTC
};

struct header_fields {
    std::string directory; // stored directory, "\" between its components; may be empty
    std::string name;      // stored name field; at level 0 it may hold a directory part too
    uint8_t attr;          // MS-DOS attribute byte; 0 when the header has none
    stamp_kind stamp;
    uint16_t dos_date;
    uint16_t dos_time;
    uint32_t unix_time;
};

// Reads the fields of a raw header (as liblhasa keeps it: base header and every extended
// header) of the given level. 1 on success, 0 when the bytes do not hold those fields.
int read_header_fields(const uint8_t *raw, size_t size, int level, header_fields *fields);
