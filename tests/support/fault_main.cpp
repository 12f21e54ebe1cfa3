// vorsa with failing platform services, for the tests that prove a failed run leaves nothing
// behind. VORSA_FAULT says what fails:
//   SERVICE:N    the N-th call of that service fails
//   SERVICE:N+   the N-th call and every later one fail
//   count:FILE   nothing fails; the calls of each service are counted into FILE
// Services: write (text writes and closes), create (text files, unique files, directories),
// rename, start (programs), alloc (memory), read (text lines).
#include "driver/entry.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

platform_services real;
std::map<std::string, int> calls;
// Streams open for writing: closing one is where a full disk shows at the latest.
std::set<text_file *> writing;
std::string failing;
int fail_at = 0;
bool fail_onward = false;

bool fails(const char *service) {
    int n = ++calls[service];
    return failing == service && (n == fail_at || (fail_onward && n > fail_at));
}

void install_faults() {
    real = os;
    os.text_write = [](text_file *f, const char *t) {
        return fails("write") ? 0 : real.text_write(f, t);
    };
    os.text_close = [](text_file *f) {
        bool was_writing = writing.erase(f) == 1;
        int closed = real.text_close(f);
        return was_writing && fails("write") ? 0 : closed;
    };
    os.open_text_write = [](const char *p) {
        text_file *f = fails("create") ? nullptr : real.open_text_write(p);
        if (f != nullptr) {
            writing.insert(f);
        }
        return f;
    };
    os.create_unique_file = [](char *dir, size_t cap) {
        return fails("create") ? 0 : real.create_unique_file(dir, cap);
    };
    os.make_directory = [](const char *p) { return fails("create") ? 0 : real.make_directory(p); };
    os.rename_file = [](const char *a, const char *b) {
        return fails("rename") ? 0 : real.rename_file(a, b);
    };
    os.replace_file = [](const char *a, const char *b) {
        return fails("rename") ? 0 : real.replace_file(a, b);
    };
    os.run_program = [](const char *n, const char *const *argv) {
        return fails("start") ? -1 : real.run_program(n, argv);
    };
    os.alloc_block = [](size_t size) { return fails("alloc") ? nullptr : real.alloc_block(size); };
    os.text_read_line = [](text_file *f, char *buf, size_t cap) {
        return fails("read") ? READ_FAULT : real.text_read_line(f, buf, cap);
    };
}

void write_counts(const char *file) {
    FILE *out = std::fopen(file, "w");
    if (out == nullptr) {
        return;
    }
    for (const auto &[service, n] : calls) {
        std::fprintf(out, "%s %d\n", service.c_str(), n);
    }
    std::fclose(out);
}

} // namespace

int main(int argc, char **argv) {
    const char *plan = std::getenv("VORSA_FAULT");
    std::string count_file;
    if (plan != nullptr) {
        std::string text = plan;
        size_t colon = text.find(':');
        failing = text.substr(0, colon);
        std::string at = colon == std::string::npos ? "" : text.substr(colon + 1);
        if (failing == "count") {
            count_file = at;
            failing.clear();
        } else {
            fail_at = std::atoi(at.c_str());
            fail_onward = !at.empty() && at.back() == '+';
        }
        install_faults();
    }
    int status = vorsa_main(argc, argv);
    if (!count_file.empty()) {
        write_counts(count_file.c_str());
    }
    return status;
}
