#include "lha/crc16.h"

#include <array>

namespace {

constexpr uint16_t REFLECTED_POLYNOMIAL = 0xA001;

// tables[k][b] is the CRC of byte b followed by k zero bytes, so eight bytes are folded in
// with eight look-ups instead of eight dependent steps; the content check must not slow the
// extraction down noticeably next to the decoder.
using crc_tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr crc_tables make_tables() {
    crc_tables tables{};
    for (unsigned b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ REFLECTED_POLYNOMIAL : crc >> 1);
        }
        tables[0][b] = crc;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t prev = tables[k - 1][b];
            tables[k][b] = static_cast<uint16_t>((prev >> 8) ^ tables[0][prev & 0xFF]);
        }
    }
    return tables;
}

constexpr crc_tables TABLES = make_tables();

} // namespace

uint16_t crc16_update(uint16_t crc, const uint8_t *data, size_t size) {
    while (size >= 8) {
        uint16_t low = static_cast<uint16_t>(crc ^ (data[0] | (data[1] << 8)));
        crc = static_cast<uint16_t>(TABLES[7][low & 0xFF] ^ TABLES[6][low >> 8] ^
                                    TABLES[5][data[2]] ^ TABLES[4][data[3]] ^ TABLES[3][data[4]] ^
                                    TABLES[2][data[5]] ^ TABLES[1][data[6]] ^ TABLES[0][data[7]]);
        data += 8;
        size -= 8;
    }
    for (; size > 0; ++data, --size) {
        crc = static_cast<uint16_t>((crc >> 8) ^ TABLES[0][(crc ^ *data) & 0xFF]);
    }
    return crc;
}
