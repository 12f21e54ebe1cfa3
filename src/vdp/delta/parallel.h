// Independent jobs spread over threads. A job's result may not depend on which thread runs it
// or how many there are, so that the payload is the same bytes whatever the thread count.
#pragma once

#include <cstddef>
#include <functional>

// Runs jobs 0 to count - 1 on up to `threads` threads (the calling one among them). 1 when
// every job gave 1; a job that runs out of memory (std::bad_alloc) counts as a 0.
int run_jobs(int threads, size_t count, const std::function<int(size_t)> &job);
