/*
 * Splits a message template into fixed text and names and hands the pieces, in order, to a pair of
 * callbacks. print_error and print_output send them to a stream through print_to, while
 * error_message gathers the converted bytes in a string. `self` carries the target of each pair: a
 * console_stream for printing, the string for gathering.
 */
#include "platform/console.h"

#include "platform/platform.h"
#include "platform/progress.h"
#include "platform/terminal.h"

#include <string>

namespace {

// Empty runs are not passed on, so "%s%s" yields two names and nothing between. The text is good
// only during the call, as the buffer is cleared right after it.
void flush_fixed(const template_pieces &to, std::string *fixed) {
    if (!fixed->empty()) {
        to.fixed(to.self, fixed->c_str());
        fixed->clear();
    }
}

struct console_stream {
    void (*put_fixed)(const char *text);
    void (*put_raw)(const char *bytes, size_t size);
};

void put_fixed(void *self, const char *text) {
    static_cast<const console_stream *>(self)->put_fixed(text);
}

void put_name(void *self, std::string_view bytes) {
    static_cast<const console_stream *>(self)->put_raw(bytes.data(), bytes.size());
}

void append_error_form(void *self, const char *text) {
    static_cast<std::string *>(self)->append(os.error_form(text));
}

void append_error_form_raw(void *self, std::string_view bytes) {
    static_cast<std::string *>(self)->append(os.error_form_raw(bytes.data(), bytes.size()));
}

void print_to(console_stream to, const char *tmpl, std::initializer_list<std::string_view> names) {
    // A progress line on the terminal makes room for the message and comes back below it.
    progress_pause pause;
    // Declared after the pause and so destroyed before it: the message ends before the progress
    // line may return.
    console_message message;
    split_template(tmpl, {names.begin(), names.size()}, {&to, put_fixed, put_name});
}

} // namespace

void split_template(const char *tmpl, std::span<const std::string_view> names,
                    const template_pieces &to) {
    auto name = names.begin();
    std::string fixed;
    // "a%%b%s!" with the name "X" gives the fixed text "a%b", the name "X" and the fixed text "!".
    // A "%" inside a name is not looked at.
    for (const char *p = tmpl; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            fixed.push_back('%');
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && name != names.end()) {
            flush_fixed(to, &fixed);
            to.name(to.self, *name);
            ++name;
            ++p;
        } else {
            // A "%s" for which no name is left lands here and is printed as it stands; surplus
            // names are ignored.
            fixed.push_back(*p);
        }
    }
    flush_fixed(to, &fixed);
}

void print_error(const char *tmpl, std::initializer_list<std::string_view> names) {
    print_to({os.put_error, os.put_error_raw}, tmpl, names);
}

void print_output(const char *tmpl, std::initializer_list<std::string_view> names) {
    print_to({os.put_output, os.put_output_raw}, tmpl, names);
}

std::string error_message(const char *tmpl, std::initializer_list<std::string_view> names) {
    std::string bytes;
    split_template(tmpl, {names.begin(), names.size()},
                   {&bytes, append_error_form, append_error_form_raw});
    return bytes;
}
