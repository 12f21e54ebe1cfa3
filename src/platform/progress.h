// A one-line indicator of long work, on standard error. It shows only when standard error is a
// terminal, and only once the work has lasted longer than a delay (a second, or as many
// seconds as VORSA_PROGRESS_DELAY says); it says what is being done and for how long, and it
// is erased when the work ends, so nothing of it reaches a pipe or a file. A message printed
// meanwhile (console.h) erases it first, and it comes back below the message.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

// Starts the indicator for the work that a template and its names (console.h) describe; one
// at a time, so a second one ends the first.
void progress_begin(const char *tmpl, std::initializer_list<std::string_view> names = {});
// How far the work has come: `done` of `total` steps.
void progress_steps(size_t done, size_t total);
// Stops the indicator and erases its line.
void progress_end();

// The indicator for the lifetime of a scope.
struct progress_scope {
    progress_scope(const char *tmpl, std::initializer_list<std::string_view> names) {
        progress_begin(tmpl, names);
    }
    ~progress_scope() {
        progress_end();
    }
    progress_scope(const progress_scope &) = delete;
    progress_scope &operator=(const progress_scope &) = delete;
};

// For the console: while one lives, the line is erased and stays away.
struct progress_pause {
    progress_pause();
    ~progress_pause();
    progress_pause(const progress_pause &) = delete;
    progress_pause &operator=(const progress_pause &) = delete;
    void *paused; // the indicator it keeps away, if any
};

// ---- the parts of the line, pure functions ----------------------------------------------

// The number of seconds VORSA_PROGRESS_DELAY gives (nullptr when it is not set): whole seconds
// in decimal digits; anything else gives the default.
long progress_delay_seconds(const char *value);

// How many columns a terminal gives the bytes: a code page 932 character of two bytes takes
// two, a UTF-8 character from U+0800 on takes two (half-width katakana one), anything else one
// per byte. `utf8` says which the bytes are.
size_t columns_of(std::string_view bytes, bool utf8);
// The longest start of `bytes` that fits into `columns`, cut between characters.
std::string_view fitted_to(std::string_view bytes, bool utf8, size_t columns);
