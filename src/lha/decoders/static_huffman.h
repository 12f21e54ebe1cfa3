// -lh4- to -lh7-: LZSS over a window of 2^window_bits bytes (8, 32 or 64 KiB), its
// literals, match lengths and match offsets coded in blocks, each with Huffman tables of its
// own.
#pragma once

#include "lha/decoders/decoder.h"

decode_end decode_static_huffman(unsigned window_bits, const decode_job &job);
