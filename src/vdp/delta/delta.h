// The delta engine of VDP.exe: turns an old content into a new one with the smallest payload
// it can find. The method byte and the payload layout of each method are part of the .vdp
// file format (docs/vdp-delta-format.md): a method value keeps its meaning for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum delta_method : uint8_t {
    // No payload: the entry carries no new content, or its new content is its old one. The
    // .vdp container writes it; the engine never makes it.
    METHOD_NONE = 0,
    // zstd with the old content as its reference prefix.
    METHOD_ZSTD_PREFIX = 1,
    // Covers found with a suffix array over the old content: their differences to the old
    // bytes and the literals between them, in separately compressed streams.
    METHOD_COVERS = 2,
    // The new content compressed with LZMA2 on its own.
    METHOD_LZMA2 = 3,
    // The new content as it is.
    METHOD_STORED = 4,
    // Methods 1 and 2 without a check of their own: the blocks of a zstd frame without its magic
    // number, header and checksum, covers without their XXH32. The entry's hash of the new
    // content checks what they rebuild.
    METHOD_ZSTD_PREFIX_BARE = 5,
    METHOD_COVERS_BARE = 6,
    // The new content compressed with brotli on its own; the entry's hash checks it.
    METHOD_BROTLI = 7,
};

// 1 when a payload of the method checks the content it rebuilds itself (1 to 3). A decode of
// any other method may give 1 for a damaged payload too, so its caller compares the result
// with the entry's hash before it counts.
int method_checks_content(uint8_t method);

// Makes the payload that rebuilds `new_data` from `old_data` (which may be empty, for an
// added file), on up to `threads` threads; the payload is the same whatever their number.
// 1 on success, 0 when memory runs out.
int delta_encode(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
                 int threads, std::vector<uint8_t> *payload, uint8_t *method);

// Turns a payload of delta_encode into one of methods 1 to 4 that rebuilds the same content
// (for a file whose readers may know only those): a bare payload gets its check, a brotli one
// is made again with LZMA2. 1 on success, 0 when memory runs out.
int delta_checked_form(size_t old_size, const uint8_t *new_data, size_t new_size, uint8_t *method,
                       std::vector<uint8_t> *payload);

// Where a streaming decode reads the old content and hands on the new one.
struct delta_io {
    void *self;
    // `n` old bytes from `pos` into `dst`; 1 on success.
    int (*read_old)(void *self, uint64_t pos, uint8_t *dst, size_t n);
    // The next `n` bytes of the new content; 1 on success.
    int (*put_new)(void *self, const uint8_t *data, size_t n);
};

// Like delta_decode, but the old content is read where the payload points and the new one
// handed on in order, so that memory stays within a few windows whatever the sizes (a zstd
// prefix payload refers to all of the old content, which it reads whole first). The bytes
// handed on are only known to be right when it gives 1 and, for a method that does not check
// its content (method_checks_content), once they match the entry's hash: the caller keeps them
// apart until then. 0 also when `io` fails.
int delta_decode_stream(uint8_t method, size_t old_size, const uint8_t *payload,
                        size_t payload_size, size_t new_size, const delta_io &io);

// 1 when the payload can rebuild `new_size` bytes at all, read from its framing alone: cheap,
// and before anything is allocated for the new content, so that no declared size costs memory
// that the payload could never fill. A zstd frame asking for a larger window than the format
// allows fails here too.
int delta_can_rebuild(uint8_t method, size_t old_size, const uint8_t *payload, size_t payload_size,
                      size_t new_size);

// Rebuilds exactly `new_size` bytes into `out`. 0 when the method is unknown or the payload is
// damaged or does not give exactly `new_size` bytes. Whatever the payload holds, it reads and
// writes only inside the given buffers and allocates no more than the sizes given justify.
int delta_decode(uint8_t method, const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                 size_t payload_size, uint8_t *out, size_t new_size);
