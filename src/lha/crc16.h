// The CRC-16 that LZH headers carry for each member's content (polynomial 0x8005 reflected,
// starting at 0, as LHA has always computed it).
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t crc16_update(uint16_t crc, const uint8_t *data, size_t size);
