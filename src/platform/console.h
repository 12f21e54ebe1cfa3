// Messages as whole templates. A template is the fixed text of one message with "%s" where a
// name goes (and "%%" for a percent sign); the fixed text is written in the message character
// set, each name as the raw bytes it is. Every program prints through these two functions.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// A message to the standard error stream.
void print_error(const char *tmpl, std::initializer_list<std::string_view> names = {});
// The same, to the standard output stream (usage texts, listings).
void print_output(const char *tmpl, std::initializer_list<std::string_view> names = {});
// The bytes print_error would write, made ahead for a message that is written later where
// nothing may be converted any more.
std::string error_message(const char *tmpl, std::initializer_list<std::string_view> names);

// The pieces of a template in order, for whoever writes them: `fixed` gets each run of fixed
// text, `name` each name.
struct template_pieces {
    void *self;
    void (*fixed)(void *self, const char *text);
    void (*name)(void *self, std::string_view bytes);
};
void split_template(const char *tmpl, std::span<const std::string_view> names,
                    const template_pieces &to);
