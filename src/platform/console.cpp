#include "platform/console.h"

#include "platform/platform.h"

#include <string>

namespace {

struct console_stream {
    void (*put_fixed)(const char *text);
    void (*put_raw)(const char *bytes, size_t size);
};

void flush_fixed(const console_stream &to, std::string *fixed) {
    if (!fixed->empty()) {
        to.put_fixed(fixed->c_str());
        fixed->clear();
    }
}

void print_to(const console_stream &to, const char *tmpl,
              std::initializer_list<std::string_view> names) {
    const std::string_view *name = names.begin();
    std::string fixed;
    for (const char *p = tmpl; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            fixed.push_back('%');
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && name != names.end()) {
            flush_fixed(to, &fixed);
            to.put_raw(name->data(), name->size());
            ++name;
            ++p;
        } else {
            fixed.push_back(*p);
        }
    }
    flush_fixed(to, &fixed);
}

} // namespace

void print_error(const char *tmpl, std::initializer_list<std::string_view> names) {
    print_to({os.put_error, os.put_error_raw}, tmpl, names);
}

void print_output(const char *tmpl, std::initializer_list<std::string_view> names) {
    print_to({os.put_output, os.put_output_raw}, tmpl, names);
}
