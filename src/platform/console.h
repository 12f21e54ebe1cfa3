// Messages as whole templates. A template is the fixed text of one message with "%s" where a
// name goes (and "%%" for a percent sign); the fixed text is written in the message character
// set, each name as the raw bytes it is. Every program prints through these two functions.
#pragma once

#include <initializer_list>
#include <string_view>

// A message to the standard error stream.
void print_error(const char *tmpl, std::initializer_list<std::string_view> names = {});
// The same, to the standard output stream (usage texts, listings).
void print_output(const char *tmpl, std::initializer_list<std::string_view> names = {});
