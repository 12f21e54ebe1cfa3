// Stretches of a stream that no codec can pack smaller: compressed data inside a binary, for
// one. They look like random bytes, so a cheap look at each block finds them, and a codec
// can store them as they are instead of spending its strongest search on them.
#pragma once

#include "vdp/delta/stream_codec.h"

#include <cstddef>
#include <vector>

struct plain_run {
    size_t begin;
    size_t end;
};

// The long stretches of `source` whose blocks show neither a skewed count of byte values nor
// repeated strings, in ascending order; none when the whole stream looks compressible. The
// outcome depends only on the stream's bytes.
void find_plain_runs(const stream_source &source, std::vector<plain_run> *runs);
