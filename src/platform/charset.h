// The character set messages reach a stream in, and the conversions into it. Code page 932 is
// the default, so pipes and files get the bytes DOS programs wrote; a person at a UTF-8
// terminal reads UTF-8. Internal to the platform layer.
#pragma once

#include <string>
#include <string_view>

enum message_charset { CHARSET_CP932, CHARSET_UTF8 };

// What the choice depends on: the variables (nullptr when not set) and whether the stream is a
// terminal.
struct charset_inputs {
    const char *vorsa_charset;
    const char *lc_all;
    const char *lc_ctype;
    const char *lang;
    bool to_terminal;
};

// VORSA_CHARSET wins when it is set: UTF-8 when it names UTF-8, code page 932 for anything
// else. Without it, UTF-8 only for a terminal whose locale (the first of LC_ALL, LC_CTYPE and
// LANG that is not empty) has the character set UTF-8.
message_charset choose_charset(const charset_inputs &in);

// True when a locale name such as "ja_JP.UTF-8", "C.utf8" or "UTF-8" has the character set
// UTF-8.
bool locale_is_utf8(const char *locale);

// A fixed text, UTF-8 in the source, as `charset` writes it.
std::string fixed_text_in(message_charset charset, const char *utf8);

// A name, raw bytes, as `charset` shows it. Code page 932 gets the bytes unchanged. For UTF-8
// each part of a path between slashes is taken for what it most likely is: left as it is
// when it is UTF-8 already (a Linux path, ASCII), converted when it is code page 932 (a name
// from a DOS file or archive), and left as it is when it is neither.
std::string name_in(message_charset charset, std::string_view raw);
