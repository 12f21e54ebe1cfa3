// Throughput of vorsa's content comparison on two files: the best of several passes.
#include "difference/compare.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: compare_bench FILE1 FILE2 [PASSES]\n");
        return 1;
    }
    int passes = argc > 3 ? std::atoi(argv[3]) : 5;
    double best = 1e9;
    for (int i = 0; i < passes; ++i) {
        // steady_clock never runs backwards, so an adjusted system time cannot distort a pass.
        auto start = std::chrono::steady_clock::now();
        int same = compare_files(argv[1], argv[2], 3);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Any result but 1 ends the run without a figure, so a printed time means that the passes
        // found the files equal.
        if (same != 1) {
            std::fprintf(stderr, "files differ or cannot be read\n");
            return 1;
        }
        // Passes of 0.30, 0.25 and 0.28 seconds print 0.2500.
        best = took.count() < best ? took.count() : best;
    }
    std::printf("%.4f\n", best);
    return 0;
}
