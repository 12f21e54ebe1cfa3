// vorsa with failing platform services, for the tests that prove a failed run leaves nothing
// behind. VORSA_FAULT is a plan of the fault injector (fault_injector.h), such as "write:3" or
// "alloc_block:1+", or
//   count:FILE   nothing fails; the calls of each service are counted into FILE
#include "driver/entry.h"
#include "fault_injector.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char *COUNT_PREFIX = "count:";
constexpr int BAD_PLAN = 2;

void write_counts(const std::string &file) {
    FILE *out = std::fopen(file.c_str(), "w");
    if (out == nullptr) {
        return;
    }
    for (const auto &[service, n] : fault_counts()) {
        std::fprintf(out, "%s %ld\n", service.c_str(), n);
    }
    std::fclose(out);
}

} // namespace

int main(int argc, char **argv) {
    const char *setting = std::getenv("VORSA_FAULT");
    if (setting == nullptr) {
        return vorsa_main(argc, argv);
    }
    std::string text = setting;
    std::string count_file;
    if (text.starts_with(COUNT_PREFIX)) {
        count_file = text.substr(std::string(COUNT_PREFIX).size());
        text.clear();
    }
    fault_plan plan;
    if (parse_fault_plan(text.c_str(), &plan) != 1) {
        std::fprintf(stderr, "VORSA_FAULT: no plan: \"%s\"\n", setting);
        return BAD_PLAN;
    }
    fault_scope faults(plan);
    int status = vorsa_main(argc, argv);
    if (!count_file.empty()) {
        write_counts(count_file);
    }
    return status;
}
