#include "vdp/delta/cover_layout.h"

#include <algorithm>

namespace {

// The literal stream is packed with old bytes as its dictionary: for each run of literals,
// where the old content sat under the alignment of the cover before the run and of the one
// after it, widened by CONTEXT_MARGIN bytes on each side. A changed line or a rewritten
// function coded as literals then finds its old version close by.
constexpr size_t CONTEXT_MARGIN = 32;
constexpr size_t CONTEXT_MAX = 4 << 20;

void add_stretch(size_t old_size, size_t begin, size_t end, long long align, size_t *total,
                 std::vector<old_stretch> *stretches) {
    long long lo = static_cast<long long>(begin) + align - static_cast<long long>(CONTEXT_MARGIN);
    long long hi = static_cast<long long>(end) + align + static_cast<long long>(CONTEXT_MARGIN);
    lo = std::max(lo, 0LL);
    hi = std::min(hi, static_cast<long long>(old_size));
    if (hi <= lo) {
        return;
    }
    size_t n = std::min(static_cast<size_t>(hi - lo), CONTEXT_MAX - *total);
    if (n > 0) {
        stretches->push_back({static_cast<size_t>(lo), static_cast<size_t>(lo) + n});
        *total += n;
    }
}

} // namespace

void literal_context_plan(size_t old_size, size_t new_size, const std::vector<cover> &covers,
                          std::vector<old_stretch> *stretches) {
    stretches->clear();
    size_t total = 0;
    size_t run_begin = 0;
    for (size_t i = 0; i <= covers.size(); ++i) {
        size_t run_end = i < covers.size() ? covers[i].new_pos : new_size;
        if (run_end > run_begin) {
            if (i > 0) {
                add_stretch(old_size, run_begin, run_end, alignment_of(covers[i - 1]), &total,
                            stretches);
            }
            if (i < covers.size() &&
                (i == 0 || alignment_of(covers[i]) != alignment_of(covers[i - 1]))) {
                add_stretch(old_size, run_begin, run_end, alignment_of(covers[i]), &total,
                            stretches);
            }
        }
        if (i < covers.size()) {
            run_begin = covers[i].new_pos + covers[i].length;
        }
    }
}
