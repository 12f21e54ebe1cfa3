#include "vdp/delta/zstd_prefix.h"

#include "vdp/delta/delta.h"
#include "vdp/delta/walked_pages.h"
#include "vdp/delta/zstd_params.h"

#include <xxhash.h>
#include <zstd.h>

#include <algorithm>

namespace {

constexpr int WINDOW_LOG_MIN = 10;
constexpr int WINDOW_LOG_MAX = 31;
// A fast level probes first, and a strong one runs only when the probe comes within
// REFINE_SHARE of the best payload so far (on text the strong level makes a frame of about
// four fifths of the probe's, 0.78 at best on the pairs we measured). Level 22 made the same
// frames as 19 on every pair, in up to fourteen times the time.
constexpr int LEVEL_PROBE = 3;
constexpr int LEVEL_STRONG = 19;
constexpr double REFINE_SHARE = 1.3;
// Nor does it run when at least this share of the probe's frame is literals that zstd left
// as they are: new bytes that the old content does not hold (the probe finds what long matches
// there are), which no stronger search packs tighter. What is left of the frame is the room the
// strong level has to gain in; as it indexes all of the old and new content first (about 70 ns
// a byte, and tables several times the window), it runs only where that room holds a byte for
// every SPAN_PER_ROOM bytes of content. On frames of a few hundred bytes and more it gained at
// most a quarter of the room, so where it is left out the payload grows by at most about a
// byte for every 4 KiB of content (lodash.js, 1 MiB of content: 73 bytes, for 0.1 s and 12 MB).
constexpr double RAW_SHARE = 0.5;
constexpr size_t SPAN_PER_ROOM = 1024;
// Above SMALL_SPAN of old and new content, when the best payload is still more than this share
// of the new size, the old content helps little: the strong level spends most of its time
// indexing it, for a frame that the probe has shown to be no better than that payload.
constexpr size_t SMALL_SPAN = static_cast<size_t>(1) << 20;
constexpr double POOR_SHARE = 0.5;
// Above this much old and new content together the trials are not run: they hold every page
// of the old content and tables of several MB, and on every such pair we measured the probe's
// frame had lost to the covers within its first few pieces.
constexpr size_t PREFIX_SPAN_MAX = static_cast<size_t>(16) << 20;
// Input is fed in pieces of this size; after each the output so far is noted.
constexpr size_t PIECE = static_cast<size_t>(1) << 20;
// The strong run is projected from the probe's path once this share of the input is in.
constexpr size_t PROJECT_AFTER_SHARE = 4;
// Output room is made this much at a time, or for all of a new content that packs into less.
constexpr size_t OUT_STEP = (128 << 10) + 1024;
constexpr size_t OUT_SLACK = 1024;
constexpr size_t DECODE_PIECE = 64 << 10;
// The frame layout (RFC 8878). A bare payload is the blocks of one frame whose header the
// sizes imply: a descriptor without content size, checksum or dictionary, and the window
// descriptor of the largest window allowed.
constexpr uint8_t FRAME_MAGIC[4] = {0x28, 0xB5, 0x2F, 0xFD};
constexpr size_t IMPLIED_HEADER_SIZE = 2;
constexpr uint8_t DESCRIPTOR_CHECKSUM_FLAG = 0x04;
constexpr int WINDOW_EXPONENT_SHIFT = 3;
constexpr size_t CHECKSUM_SIZE = 4;
constexpr size_t BLOCK_HEADER_SIZE = 3;
constexpr uint64_t BLOCK_SIZE_MAX = 128 << 10;
enum block_type : uint32_t { BLOCK_RAW = 0, BLOCK_RLE = 1, BLOCK_COMPRESSED = 2 };
constexpr uint8_t LITERALS_RAW = 0;

// The size of the raw literals that begin a compressed block: their section header holds it in
// 5, 12 or 20 bits (RFC 8878, 3.1.1.3.1.1).
size_t raw_literals_size(const uint8_t *section, size_t size) {
    switch ((section[0] >> 2) & 3) {
    case 1:
        return size < 2 ? 0 : (section[0] >> 4 | section[1] << 4);
    case 3:
        return size < 3 ? 0 : (section[0] >> 4 | section[1] << 4 | section[2] << 12);
    default:
        return section[0] >> 3;
    }
}

ZSTD_format_e format_of(bool bare) {
    return bare ? ZSTD_f_zstd1_magicless : ZSTD_f_zstd1;
}

// The window must reach from the end of the new content back to the start of the old one.
int window_log_for(size_t old_size, size_t new_size) {
    size_t span = old_size + new_size;
    int log = WINDOW_LOG_MIN;
    while (log < WINDOW_LOG_MAX && (static_cast<size_t>(1) << log) < span) {
        ++log;
    }
    return log;
}

void implied_header(size_t old_size, size_t new_size, uint8_t *header) {
    header[0] = 0;
    header[1] = static_cast<uint8_t>((window_log_for(old_size, new_size) - WINDOW_LOG_MIN)
                                     << WINDOW_EXPONENT_SHIFT);
}

ZSTD_CCtx *prefix_cctx(const uint8_t *old_data, size_t old_size, size_t new_size, int level) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    if (cctx == nullptr) {
        return nullptr;
    }
    int window_log = window_log_for(old_size, new_size);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
    // The reader knows the size, and the entry's hash checks the content: the frame needs
    // neither, nor a magic number.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_format, ZSTD_f_zstd1_magicless);
    // The fast level keeps its own small tables.
    if (level > LEVEL_PROBE) {
        zstd_cap_tables(cctx, window_log);
    }
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
    // The new content stays where it is while it is fed in pieces, so zstd reads it there
    // instead of copying it into a window of its own.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_stableInBuffer, 1);
    ZSTD_CCtx_setPledgedSrcSize(cctx, new_size);
    if (old_size > 0) {
        ZSTD_CCtx_refPrefix(cctx, old_data, old_size);
    }
    return cctx;
}

// Output size after each piece of input.
using trial_path = std::vector<size_t>;

// Whether a run that has written `used` bytes after `piece + 1` pieces (the frame header
// counted) will end with blocks of `limit` bytes or more, if the rest of it compares to `guide`
// (the probe's path) as its start did.
int projected_to_lose(const trial_path &guide, size_t piece, size_t used, size_t limit) {
    if (piece >= guide.size() || guide[piece] == 0 ||
        (piece + 1) * PROJECT_AFTER_SHARE < guide.size()) {
        return 0;
    }
    double rest = static_cast<double>(guide.back() - guide[piece]);
    double projected = static_cast<double>(used) * (1.0 + rest / static_cast<double>(guide[piece]));
    return projected >= static_cast<double>(limit + IMPLIED_HEADER_SIZE);
}

// Leaves `payload` empty when the frame's blocks would not be smaller than `limit`, or when
// `guide` projects that they will not be. `path` (may be null) gets the output size after each
// piece.
int encode_frame(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
                 int level, size_t limit, const trial_path *guide, trial_path *path,
                 std::vector<uint8_t> *payload) {
    ZSTD_CCtx *cctx = prefix_cctx(old_data, old_size, new_size, level);
    if (cctx == nullptr) {
        return 0;
    }
    payload->clear();
    size_t step = std::min(OUT_STEP, ZSTD_compressBound(new_size) + OUT_SLACK);
    size_t used = 0;
    int ok = 1;
    int lost = 0;
    for (size_t piece = 0, done = 0; ok && !lost; ++piece) {
        size_t n = std::min(PIECE, new_size - done);
        ZSTD_EndDirective mode = done + n == new_size ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer in{new_data, done + n, done};
        size_t left;
        do {
            if (payload->size() < used + step) {
                payload->resize(used + step);
            }
            ZSTD_outBuffer out{payload->data() + used, payload->size() - used, 0};
            left = ZSTD_compressStream2(cctx, &out, &in, mode);
            used += out.pos;
            ok = !ZSTD_isError(left);
            lost = used >= limit + IMPLIED_HEADER_SIZE;
        } while (ok && !lost && (mode == ZSTD_e_end ? left != 0 : in.pos < in.size));
        done += n;
        let_go_of_walked_pages();
        if (path != nullptr) {
            path->push_back(used);
        }
        if (mode == ZSTD_e_end) {
            break;
        }
        lost = lost || (guide != nullptr && projected_to_lose(*guide, piece, used, limit));
    }
    ZSTD_freeCCtx(cctx);
    payload->resize(ok && !lost ? used : 0);
    // zstd writes the implied header (its window may be smaller, which the blocks never
    // notice); a frame with any other would not count.
    if (!payload->empty()) {
        uint8_t implied[IMPLIED_HEADER_SIZE];
        implied_header(old_size, new_size, implied);
        ZSTD_frameHeader header;
        bool fits = ZSTD_getFrameHeader_advanced(&header, payload->data(), payload->size(),
                                                 ZSTD_f_zstd1_magicless) == 0 &&
                    header.headerSize == IMPLIED_HEADER_SIZE && (*payload)[0] == implied[0] &&
                    header.windowSize <=
                        (static_cast<unsigned long long>(1) << window_log_for(old_size, new_size));
        payload->erase(payload->begin(),
                       payload->begin() + (fits ? IMPLIED_HEADER_SIZE : payload->size()));
    }
    return ok;
}

// The bytes of a bare frame that are literals stored as they are: raw blocks, and the literals
// of compressed blocks that zstd left raw (too few, or too random, for a Huffman table). A
// stronger level cannot pack those any tighter, only find more of them in the old content.
size_t raw_literal_bytes(const std::vector<uint8_t> &blocks) {
    size_t raw = 0;
    for (size_t pos = 0; pos + BLOCK_HEADER_SIZE <= blocks.size();) {
        uint32_t head = blocks[pos] | blocks[pos + 1] << 8 | blocks[pos + 2] << 16;
        pos += BLOCK_HEADER_SIZE;
        uint32_t type = (head >> 1) & 3;
        size_t block_size = head >> 3;
        if (type == BLOCK_RAW) {
            raw += block_size;
        } else if (type == BLOCK_COMPRESSED && block_size > 0 && pos < blocks.size() &&
                   (blocks[pos] & 3) == LITERALS_RAW) {
            raw +=
                raw_literals_size(blocks.data() + pos, std::min(block_size, blocks.size() - pos));
        }
        pos += type == BLOCK_RLE ? 1 : block_size;
        if ((head & 1) != 0) {
            break;
        }
    }
    return raw;
}

// Whether the probe's frame leaves the strong level room enough to gain what its run costs.
int strong_may_pay(size_t old_size, size_t new_size, const std::vector<uint8_t> &probe) {
    size_t raw = raw_literal_bytes(probe);
    size_t room = probe.size() - std::min(raw, probe.size());
    return static_cast<double>(raw) < RAW_SHARE * static_cast<double>(probe.size()) &&
           room * SPAN_PER_ROOM >= old_size + new_size;
}

int small_span(size_t old_size, size_t new_size) {
    return old_size + new_size <= SMALL_SPAN;
}

} // namespace

size_t zstd_probe_limit(size_t, size_t, size_t best_size) {
    return static_cast<size_t>(static_cast<double>(best_size) * REFINE_SHARE);
}

int zstd_prefix_probe(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                      size_t new_size, size_t limit, zstd_probe *probe) {
    probe->path.clear();
    // Each block gives at most BLOCK_SIZE_MAX bytes and takes its header and a byte at least,
    // so a frame of fewer bytes cannot be made: where the limit is that low (a few bytes of
    // covers for a large content) the old content is not indexed for nothing.
    uint64_t blocks = (new_size + BLOCK_SIZE_MAX - 1) / BLOCK_SIZE_MAX;
    if (blocks * (BLOCK_HEADER_SIZE + 1) >= limit || old_size + new_size > PREFIX_SPAN_MAX) {
        probe->frame.clear();
        return 1;
    }
    return encode_frame(old_data, old_size, new_data, new_size, LEVEL_PROBE, limit, nullptr,
                        &probe->path, &probe->frame);
}

int zstd_prefix_finish(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                       size_t new_size, size_t best_size, zstd_probe *probe,
                       std::vector<uint8_t> *payload) {
    payload->clear();
    size_t limit = zstd_probe_limit(old_size, new_size, best_size);
    if (probe->frame.empty() || probe->frame.size() >= limit) {
        return 1;
    }
    if (strong_may_pay(old_size, new_size, probe->frame) &&
        (small_span(old_size, new_size) ||
         static_cast<double>(best_size) <= POOR_SHARE * static_cast<double>(new_size))) {
        size_t refine_limit = std::min(best_size, probe->frame.size());
        if (!encode_frame(old_data, old_size, new_data, new_size, LEVEL_STRONG, refine_limit,
                          &probe->path, nullptr, payload)) {
            return 0;
        }
        if (!payload->empty()) {
            return 1;
        }
    }
    if (probe->frame.size() < best_size) {
        payload->swap(probe->frame);
    }
    return 1;
}

int zstd_prefix_checked(size_t old_size, const uint8_t *new_data, size_t new_size,
                        std::vector<uint8_t> *payload) {
    if (payload->empty()) {
        return 0;
    }
    uint64_t sum = XXH64(new_data, new_size, 0);
    uint8_t header[IMPLIED_HEADER_SIZE];
    implied_header(old_size, new_size, header);
    header[0] |= DESCRIPTOR_CHECKSUM_FLAG;
    payload->insert(payload->begin(), header, header + IMPLIED_HEADER_SIZE);
    payload->insert(payload->begin(), FRAME_MAGIC, FRAME_MAGIC + sizeof FRAME_MAGIC);
    for (size_t k = 0; k < CHECKSUM_SIZE; ++k) {
        payload->push_back(static_cast<uint8_t>(sum >> (8 * k)));
    }
    return 1;
}

namespace {

// The most bytes the blocks of a bare payload can give, read from their headers; 0 unless the
// last block ends exactly at the end of the payload.
int bare_blocks_bound(const uint8_t *payload, size_t size, int window_log, uint64_t *most) {
    uint64_t block_max = std::min<uint64_t>(static_cast<uint64_t>(1) << window_log, BLOCK_SIZE_MAX);
    size_t pos = 0;
    *most = 0;
    for (bool last = false; !last;) {
        if (size - pos < BLOCK_HEADER_SIZE) {
            return 0;
        }
        uint32_t head = payload[pos] | payload[pos + 1] << 8 | payload[pos + 2] << 16;
        pos += BLOCK_HEADER_SIZE;
        last = (head & 1) != 0;
        uint32_t type = (head >> 1) & 3;
        uint64_t block_size = head >> 3;
        uint64_t stored = type == BLOCK_RLE ? 1 : block_size;
        if (type > BLOCK_COMPRESSED || block_size > block_max || stored > size - pos) {
            return 0;
        }
        pos += static_cast<size_t>(stored);
        *most += type == BLOCK_COMPRESSED ? block_max : block_size;
    }
    return pos == size ? 1 : 0;
}

// A context for the payload's frames; a bare payload's implied header is fed to it already.
ZSTD_DCtx *prefix_dctx(const uint8_t *old_data, size_t old_size, size_t new_size, bool bare) {
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    if (dctx == nullptr) {
        return nullptr;
    }
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, window_log_for(old_size, new_size));
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_format, format_of(bare));
    if (old_size > 0) {
        ZSTD_DCtx_refPrefix(dctx, old_data, old_size);
    }
    if (bare) {
        uint8_t header[IMPLIED_HEADER_SIZE];
        implied_header(old_size, new_size, header);
        uint8_t none = 0;
        ZSTD_inBuffer in{header, sizeof header, 0};
        ZSTD_outBuffer out{&none, 0, 0};
        if (ZSTD_isError(ZSTD_decompressStream(dctx, &out, &in)) || in.pos != in.size) {
            ZSTD_freeDCtx(dctx);
            return nullptr;
        }
    }
    return dctx;
}

} // namespace

int zstd_prefix_can_rebuild(bool bare, size_t old_size, const uint8_t *payload, size_t payload_size,
                            size_t new_size) {
    int window_log = window_log_for(old_size, new_size);
    if (bare) {
        uint64_t most = 0;
        return bare_blocks_bound(payload, payload_size, window_log, &most) && new_size <= most;
    }
    unsigned long long most = ZSTD_decompressBound(payload, payload_size);
    return zstd_windows_within(payload, payload_size, window_log) &&
           most != ZSTD_CONTENTSIZE_ERROR && new_size <= most;
}

int zstd_prefix_decode(bool bare, const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                       size_t payload_size, uint8_t *out, size_t new_size) {
    ZSTD_DCtx *dctx = prefix_dctx(old_data, old_size, new_size, bare);
    if (dctx == nullptr) {
        return 0;
    }
    if (!bare) {
        size_t n = ZSTD_decompressDCtx(dctx, out, new_size, payload, payload_size);
        ZSTD_freeDCtx(dctx);
        return !ZSTD_isError(n) && n == new_size ? 1 : 0;
    }
    // The frame began with its implied header; the blocks must end it, and fill `out` exactly.
    ZSTD_inBuffer in{payload, payload_size, 0};
    ZSTD_outBuffer o{out, new_size, 0};
    size_t ret = ZSTD_decompressStream(dctx, &o, &in);
    ZSTD_freeDCtx(dctx);
    return ret == 0 && o.pos == new_size && in.pos == payload_size ? 1 : 0;
}

int zstd_prefix_decode_stream(bool bare, size_t old_size, const uint8_t *payload,
                              size_t payload_size, size_t new_size, const delta_io &io) {
    std::vector<uint8_t> old_data(old_size);
    if (old_size > 0 && !io.read_old(io.self, 0, old_data.data(), old_size)) {
        return 0;
    }
    ZSTD_DCtx *dctx = prefix_dctx(old_data.data(), old_size, new_size, bare);
    if (dctx == nullptr) {
        return 0;
    }
    std::vector<uint8_t> piece(DECODE_PIECE);
    ZSTD_inBuffer in{payload, payload_size, 0};
    size_t written = 0;
    size_t ret = 1;
    int ok = 1;
    while (ok && ret != 0) {
        ZSTD_outBuffer out{piece.data(), piece.size(), 0};
        size_t before = in.pos;
        ret = ZSTD_decompressStream(dctx, &out, &in);
        ok = !ZSTD_isError(ret) && out.pos <= new_size - written &&
             (out.pos > 0 || in.pos > before || ret == 0) &&
             (out.pos == 0 || io.put_new(io.self, piece.data(), out.pos));
        written += ok ? out.pos : 0;
    }
    ZSTD_freeDCtx(dctx);
    return ok && written == new_size && in.pos == payload_size;
}
