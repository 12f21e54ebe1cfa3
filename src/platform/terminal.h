// The console streams as the platform writes them. Internal to the platform layer.
#pragma once

#include "platform/charset.h"

#include <cstddef>
#include <string_view>

inline constexpr int OUTPUT_STREAM = 1;
inline constexpr int ERROR_STREAM = 2;

bool stream_is_terminal(int stream);
// The character set of the messages that go to the stream (charset.h), as the environment and
// the stream say now.
message_charset stream_charset(int stream);
// Writes every byte, going on after an interruption.
void write_to_stream(int stream, std::string_view bytes);
// The width of the terminal the stream goes to; 0 when it is none or does not say.
size_t terminal_columns(int stream);

// While one lives, what goes to the console streams is held and written when it ends, in one
// write per stream, and each stream's character set is looked up once: for the pieces of one
// message.
struct console_message {
    console_message();
    ~console_message();
    console_message(const console_message &) = delete;
    console_message &operator=(const console_message &) = delete;
};
