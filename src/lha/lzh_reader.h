// Walks the members of an LZH archive with liblhasa. The archive is read only through the
// platform layer (liblhasa gets an input stream over it), and the walk tells a clean end from
// an archive that is cut short, damaged, or no LZH archive at all.
#pragma once

#include "lha/decoders/decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct lzh_member {
    std::string path; // stored directory and name, "\" between components, for listing
    std::string name; // the stored name without its directory part: the file "e" makes
    char method[6];   // "-lh5-" and so on
    uint64_t packed_size;
    uint64_t size;
    uint16_t crc;
    uint8_t attr;      // MS-DOS attribute byte
    bool is_file;      // false for directories and symbolic links
    int level;         // header level
    uint16_t dos_date; // the time stamp as a DOS date and time in local time
    uint16_t dos_time;
    int64_t mtime; // the time stamp to give the file
};

// How the walk over the members ended.
enum archive_end {
    END_CLEAN,      // end mark, or end of file right after the last member
    END_TRUNCATED,  // the file ends inside a header or inside a member's data
    END_DAMAGED,    // a header that cannot be read
    END_NOT_LZH,    // no member header at all
    END_READ_FAULT, // the file could not be read
};

// What reading one member's content gave.
enum member_data {
    DATA_WHOLE,        // every byte, and the CRC matches
    DATA_CRC_MISMATCH, // wrong length or CRC
    DATA_TRUNCATED,    // the archive ends inside the member's data
    DATA_READ_FAULT,
    DATA_SINK_FAULT, // the sink refused the data
};

struct lzh_archive;

// Opens `path` (a DOS path) for a walk; nullptr when it cannot be opened.
lzh_archive *open_archive(const char *path);
void close_archive(lzh_archive *archive);

// 1 and the next member, or 0 when the walk is over (see walk_end).
int next_member(lzh_archive *archive, lzh_member *member);
archive_end walk_end(const lzh_archive *archive);

// 1 when liblhasa can decode the member's method.
bool method_known(const lzh_member &member);

// Decodes the member last returned by next_member, handing its content to `sink` (nullptr to
// only check it), and checks its length and CRC.
member_data read_member(lzh_archive *archive, const lzh_member &member, data_sink sink,
                        void *context);
