// Reading a packed stream ahead on a thread of its own: while the decoder of a payload works
// on what it has, the next blocks of a large stream are being unpacked.
#pragma once

#include "vdp/delta/stream_codec.h"

// Streams shorter than this, and stored ones, are read as they are asked for.
constexpr uint64_t PREFETCH_MIN = 256 << 10;

// Turns the reader `r`, just opened, into one that is read ahead on a thread of its own; the
// bytes it gives and its verdicts stay the same. When no thread can be started, `r` is left as
// it was. reader_close stops the thread, which must happen before a dictionary given to the
// open goes.
void reader_prefetch(stream_reader *r);
