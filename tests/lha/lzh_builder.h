// Small level 0 archives made byte by byte, for cases no archiver writes: hostile names,
// unknown methods, wrong CRCs, attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct stored_member {
    std::string name; // the name field exactly as stored
    std::string content;
    std::string method = "-lh0-";
    uint8_t attr = 0x20;
    uint16_t dos_time = (4 << 11) | (5 << 5) | 3; // 04:05:06
    uint16_t dos_date = (21 << 9) | (2 << 5) | 3; // 2001-02-03
    bool wrong_crc = false;
};

// One member: its level 0 header followed by its content, stored as it is.
std::string level_0_member(const stored_member &member);

// The members and the end mark.
std::string level_0_archive(const std::vector<stored_member> &members);
