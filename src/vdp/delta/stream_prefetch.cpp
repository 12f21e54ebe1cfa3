#include "vdp/delta/stream_prefetch.h"

#include "vdp/delta/codec_row.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t BLOCK = 64 << 10;
constexpr size_t SLOTS = 4;

// The reader that unpacks, owned by the thread, and the blocks it has unpacked and the
// consumer has not yet taken, in a ring.
struct prefetch {
    stream_reader source;
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> blocks[SLOTS];
    size_t sizes[SLOTS] = {};
    size_t head = 0;  // the oldest full block
    size_t count = 0; // full blocks
    size_t taken = 0; // bytes of the head block already given
    bool failed = false;
    bool done = false; // the thread has unpacked the whole stream
    bool stop = false;
};

prefetch *prefetch_of(stream_reader *r) {
    return static_cast<prefetch *>(r->state);
}

void unpack_ahead(prefetch *p) {
    for (;;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK, p->source.raw_left));
        std::unique_lock<std::mutex> held(p->lock);
        if (n == 0) {
            p->done = true;
            p->changed.notify_all();
            return;
        }
        p->changed.wait(held, [p] { return p->stop || p->count < SLOTS; });
        if (p->stop) {
            return;
        }
        size_t slot = (p->head + p->count) % SLOTS;
        held.unlock();
        // The slot is free: the consumer takes only full blocks.
        int ok = reader_read(&p->source, p->blocks[slot].data(), n);
        held.lock();
        if (!ok) {
            p->failed = true;
            p->changed.notify_all();
            return;
        }
        p->sizes[slot] = n;
        ++p->count;
        p->changed.notify_all();
    }
}

int prefetch_pull(stream_reader *r, uint8_t *dst, size_t n) {
    prefetch *p = prefetch_of(r);
    while (n > 0) {
        std::unique_lock<std::mutex> held(p->lock);
        p->changed.wait(held, [p] { return p->count > 0 || p->failed || p->done; });
        if (p->count == 0) {
            return 0;
        }
        const uint8_t *block = p->blocks[p->head].data() + p->taken;
        size_t m = std::min(n, p->sizes[p->head] - p->taken);
        held.unlock();
        std::memcpy(dst, block, m);
        held.lock();
        p->taken += m;
        if (p->taken == p->sizes[p->head]) {
            p->head = (p->head + 1) % SLOTS;
            --p->count;
            p->taken = 0;
            p->changed.notify_all();
        }
        dst += m;
        n -= m;
    }
    return 1;
}

void stop_worker(prefetch *p) {
    if (p->worker.joinable()) {
        {
            std::lock_guard<std::mutex> held(p->lock);
            p->stop = true;
        }
        p->changed.notify_all();
        p->worker.join();
    }
}

// Every byte was taken, so the thread has unpacked all and ended; the source must end there.
int prefetch_at_end(stream_reader *r) {
    prefetch *p = prefetch_of(r);
    stop_worker(p);
    return !p->failed && reader_at_end(&p->source);
}

void prefetch_close(stream_reader *r) {
    prefetch *p = prefetch_of(r);
    if (p != nullptr) {
        stop_worker(p);
        reader_close(&p->source);
        delete p;
    }
}

int no_pack(const stream_source &, size_t, std::vector<uint8_t> *) {
    return 0;
}

int no_open(stream_reader *, byte_span) {
    return 0;
}

int no_bound(const uint8_t *, size_t, uint64_t *) {
    return 0;
}

// A row of its own that no payload names: it only stands in for the codec being read ahead.
const stream_codec_row PREFETCH_ROW = {
    0, no_pack, no_open, prefetch_pull, prefetch_at_end, prefetch_close, no_bound};

} // namespace

void reader_prefetch(stream_reader *r) {
    if (r->raw_left < PREFETCH_MIN || r->row == nullptr || r->row == &STORED_ROW) {
        return;
    }
    prefetch *p = new (std::nothrow) prefetch;
    if (p == nullptr) {
        return;
    }
    try {
        for (std::vector<uint8_t> &block : p->blocks) {
            block.resize(BLOCK);
        }
    } catch (const std::bad_alloc &) {
        delete p;
        return;
    }
    // The opened reader moves into the thread's keeping; `r` keeps counting what is taken.
    p->source = *r;
    try {
        p->worker = std::thread(unpack_ahead, p);
    } catch (const std::system_error &) {
        delete p;
        return;
    }
    r->row = &PREFETCH_ROW;
    r->state = p;
    r->buffer_pos = 0;
    r->buffer_len = 0;
}
