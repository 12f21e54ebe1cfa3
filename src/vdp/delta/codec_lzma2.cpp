// Codec 2: a raw LZMA2 stream with its end marker, at xz's strongest preset.
#include "vdp/delta/codec_row.h"

#include <lzma.h>

#include <new>

namespace {

constexpr uint32_t LZMA_PRESET = 9 | LZMA_PRESET_EXTREME;

lzma_stream *strm_of(stream_reader *r) {
    return static_cast<lzma_stream *>(r->state);
}

// The options both sides derive from the stream's size and its dictionary.
int lzma_options_for(uint32_t preset, uint64_t raw_size, byte_span dictionary,
                     lzma_options_lzma *options) {
    if (lzma_lzma_preset(options, preset)) {
        return 0;
    }
    options->dict_size = lzma_dict_for(raw_size + dictionary.size);
    if (dictionary.size > 0) {
        options->preset_dict = dictionary.data;
        options->preset_dict_size = static_cast<uint32_t>(dictionary.size);
    }
    return 1;
}

int lzma2_pack(const stream_source &src, size_t limit, std::vector<uint8_t> *bytes) {
    pack_sink out{bytes, limit};
    lzma_options_lzma options;
    if (!lzma_options_for(LZMA_PRESET, src.size, src.dictionary, &options)) {
        return 0;
    }
    options.pb = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) {
        return 0;
    }
    src.rewind(src.self);
    size_t used = 0;
    int ok = 1;
    byte_span piece = src.next(src.self);
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (piece.size == 0) {
            action = LZMA_FINISH;
        }
        strm.next_in = piece.data;
        strm.avail_in = piece.size;
        lzma_ret ret = LZMA_OK;
        while (ok && (strm.avail_in > 0 || action == LZMA_FINISH)) {
            if (!sink_grow(&out, used)) {
                ok = 0;
                break;
            }
            strm.next_out = bytes->data() + used;
            strm.avail_out = bytes->size() - used;
            ret = lzma_code(&strm, action);
            used = bytes->size() - strm.avail_out;
            if (ret == LZMA_STREAM_END) {
                break;
            }
            if (ret != LZMA_OK) {
                ok = 0;
            }
        }
        if (!ok || action == LZMA_FINISH) {
            break;
        }
        piece = src.next(src.self);
    }
    lzma_end(&strm);
    bytes->resize(ok ? used : 0);
    return ok && used <= limit;
}

int lzma2_open(stream_reader *r, byte_span dictionary) {
    auto *strm = new (std::nothrow) lzma_stream(LZMA_STREAM_INIT);
    r->state = strm;
    lzma_options_lzma options;
    if (strm == nullptr || !lzma_options_for(0, r->raw_left, dictionary, &options)) {
        return 0;
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(strm, filters) != LZMA_OK) {
        return 0;
    }
    strm->next_in = r->in;
    strm->avail_in = r->in_size;
    return 1;
}

int lzma2_pull(stream_reader *r, uint8_t *dst, size_t n) {
    lzma_stream *strm = strm_of(r);
    strm->next_out = dst;
    strm->avail_out = n;
    while (strm->avail_out > 0) {
        size_t before_in = strm->avail_in;
        size_t before_out = strm->avail_out;
        lzma_ret ret = lzma_code(strm, LZMA_RUN);
        int stalled = strm->avail_in == before_in && strm->avail_out == before_out;
        if ((ret != LZMA_OK && ret != LZMA_STREAM_END) ||
            (ret == LZMA_STREAM_END && strm->avail_out > 0) || stalled) {
            return 0;
        }
        r->finished = ret == LZMA_STREAM_END;
    }
    return 1;
}

// Decodes on until the end marker; it must give no further byte.
int lzma2_at_end(stream_reader *r) {
    lzma_stream *strm = strm_of(r);
    uint8_t extra;
    strm->next_out = &extra;
    strm->avail_out = 1;
    while (!r->finished) {
        size_t before_in = strm->avail_in;
        lzma_ret ret = lzma_code(strm, LZMA_RUN);
        if (strm->avail_out == 0) {
            return 0;
        }
        if (ret != LZMA_STREAM_END && (ret != LZMA_OK || strm->avail_in == before_in)) {
            return 0;
        }
        r->finished = ret == LZMA_STREAM_END;
    }
    r->in_pos = r->in_size - strm->avail_in;
    return r->in_pos == r->in_size;
}

void lzma2_close(stream_reader *r) {
    lzma_stream *strm = strm_of(r);
    if (strm != nullptr) {
        lzma_end(strm);
        delete strm;
    }
}

// LZMA2 chunk headers (the .xz format's description of LZMA2): 0 ends the stream; 1 and 2 start
// a stored chunk with its size - 1 in two bytes; from 0x80 on an LZMA chunk, the low five bits
// and two bytes its unpacked size - 1, two bytes its packed size - 1, and from 0xC0 on a byte
// of properties.
constexpr uint8_t CHUNK_END = 0x00;
constexpr uint8_t CHUNK_STORED_LAST = 0x02;
constexpr uint8_t CHUNK_LZMA = 0x80;
constexpr uint8_t CHUNK_WITH_PROPERTIES = 0xC0;

uint32_t be16_at(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

// Walks the chunk headers, skipping their data; liblzma has no such walk of its own.
int lzma2_bound(const uint8_t *packed, size_t size, uint64_t *most) {
    *most = 0;
    size_t pos = 0;
    while (pos < size) {
        uint8_t control = packed[pos];
        if (control == CHUNK_END) {
            return 1;
        }
        size_t header = control >= CHUNK_WITH_PROPERTIES ? 6 : control >= CHUNK_LZMA ? 5 : 3;
        if ((control > CHUNK_STORED_LAST && control < CHUNK_LZMA) || size - pos < header) {
            return 0;
        }
        uint64_t unpacked = be16_at(packed + pos + 1) + 1;
        uint64_t data = unpacked;
        if (control >= CHUNK_LZMA) {
            unpacked += static_cast<uint64_t>(control & 0x1F) << 16;
            data = be16_at(packed + pos + 3) + 1;
        }
        if (data > size - pos - header) {
            return 0;
        }
        *most += unpacked;
        pos += header + data;
    }
    return 0;
}

} // namespace

const stream_codec_row LZMA2_ROW = {CODEC_LZMA2,  lzma2_pack,  lzma2_open, lzma2_pull,
                                    lzma2_at_end, lzma2_close, lzma2_bound};
