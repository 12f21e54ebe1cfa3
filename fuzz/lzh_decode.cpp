// Arbitrary bytes as a -lh4- to -lh7- stream, for LHA.exe's own decoder and for liblhasa's:
// where both give the whole content, it must be the same. Layout of an input:
//   byte 0      the method, -lh4- to -lh7- by its low two bits
//   bytes 1-3   the content size, little-endian (bounded below)
//   the rest    the packed stream
#include "lha/decoders/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <lhasa.h>
#include <string>
#include <vector>

namespace {

constexpr size_t HEADER = 4;
constexpr size_t CONTENT_SIZE_MAX = 1 << 20;
const char *const METHODS[] = {"-lh4-", "-lh5-", "-lh6-", "-lh7-"};

struct packed_bytes {
    const uint8_t *data;
    size_t size;
    size_t at;
};

long pull(void *context, uint8_t *buf, size_t size) {
    packed_bytes *in = static_cast<packed_bytes *>(context);
    size_t n = std::min(size, in->size - in->at);
    std::copy_n(in->data + in->at, n, buf);
    in->at += n;
    return static_cast<long>(n);
}

size_t liblhasa_pull(void *buf, size_t size, void *context) {
    return static_cast<size_t>(pull(context, static_cast<uint8_t *>(buf), size));
}

int append(void *context, const uint8_t *data, size_t size) {
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), size);
    return 1;
}

bool decode_ours(const char *method, packed_bytes in, size_t size, std::string *content) {
    static decode_memory memory;
    const member_decoder *decoder = find_decoder(method);
    decode_job job{size, pull, &in, append, content, &memory};
    return decoder->decode(decoder->window_bits, job) == DECODE_DONE;
}

bool decode_liblhasa(const char *method, packed_bytes in, size_t size, std::string *content) {
    std::string name = method;
    LHADecoder *decoder =
        lha_decoder_new(lha_decoder_for_name(name.data()), liblhasa_pull, &in, size);
    uint8_t buf[64 * 1024];
    while (size_t got = lha_decoder_read(decoder, buf, sizeof buf)) {
        content->append(reinterpret_cast<const char *>(buf), got);
    }
    lha_decoder_free(decoder);
    return content->size() == size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < HEADER) {
        return 0;
    }
    const char *method = METHODS[data[0] & 3];
    size_t content_size = (data[1] | data[2] << 8 | data[3] << 16) % (CONTENT_SIZE_MAX + 1);
    packed_bytes in{data + HEADER, size - HEADER, 0};
    std::string ours;
    if (!decode_ours(method, in, content_size, &ours)) {
        return 0;
    }
    std::string theirs;
    if (ours.size() != content_size ||
        (decode_liblhasa(method, in, content_size, &theirs) && ours != theirs)) {
        std::abort();
    }
    return 0;
}
