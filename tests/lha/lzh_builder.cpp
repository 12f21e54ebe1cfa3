/*
 * Puts together level 0 archives from member descriptions: a header with checksum and CRC, the
 * content unpacked, and a zero byte after the last member.
 */
#include "lzh_builder.h"

#include "lha/crc16.h"

namespace {

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

} // namespace

std::string level_0_member(const stored_member &m) {
    uint16_t crc =
        crc16_update(0, reinterpret_cast<const uint8_t *>(m.content.data()), m.content.size());
    // Flipping one bit is enough for a mismatch. The header checksum is summed afterwards over the
    // changed CRC, so the header itself stays valid.
    if (m.wrong_crc) {
        crc ^= 1;
    }
    auto size = static_cast<uint32_t>(m.content.size());
    std::string body = m.method + le32(size) + le32(size) + le16(m.dos_time) + le16(m.dos_date) +
                       std::string(1, static_cast<char>(m.attr)) + std::string(1, '\0') +
                       std::string(1, static_cast<char>(m.name.size())) + m.name + le16(crc);
    unsigned sum = 0;
    for (char c : body) {
        sum += static_cast<uint8_t>(c);
    }
    // The size byte leaves out itself and the checksum. With a five-character method the body is
    // 22 bytes plus the name, so names may have up to 233 bytes.
    return std::string(1, static_cast<char>(body.size())) +
           std::string(1, static_cast<char>(sum & 0xFF)) + body + m.content;
}

std::string level_0_archive(const std::vector<stored_member> &members) {
    std::string archive;
    for (const stored_member &m : members) {
        archive += level_0_member(m);
    }
    return archive + std::string(1, '\0');
}
