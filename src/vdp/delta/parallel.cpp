/*
 * Hands out job numbers from one shared atomic counter to helper threads and the calling thread,
 * and gathers failures in one shared flag.
 */
#include "vdp/delta/parallel.h"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

void work(std::atomic<size_t> *next, std::atomic<int> *ok, size_t count,
          const std::function<int(size_t)> &job) {
    // Each fetch_add claims a different job, and a failed job does not stop the rest.
    for (size_t i = next->fetch_add(1); i < count; i = next->fetch_add(1)) {
        int done = 0;
        try {
            done = job(i);
        } catch (const std::bad_alloc &) {
            done = 0;
        }
        if (!done) {
            ok->store(0);
        }
    }
}

} // namespace

int run_jobs(int threads, size_t count, const std::function<int(size_t)> &job) {
    std::atomic<size_t> next{0};
    std::atomic<int> ok{1};
    std::vector<std::thread> helpers;
    size_t wanted = threads > 1 ? static_cast<size_t>(threads) - 1 : 0;
    // The caller works too, so 8 threads and 3 jobs start only 2 helpers.
    for (size_t t = 0; t < wanted && t + 1 < count; ++t) {
        // A thread that cannot be started leaves its share to the others.
        try {
            helpers.emplace_back(work, &next, &ok, count, std::cref(job));
        } catch (const std::system_error &) {
            break;
        }
    }
    work(&next, &ok, count, job);
    // Helpers hold pointers to this call's locals, so they must finish before it returns.
    for (std::thread &h : helpers) {
        h.join();
    }
    return ok.load();
}
