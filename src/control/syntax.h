// The line-oriented format of vorsa.cfg and of control files: line tests and the header
// keys ver_fig, comp_mode and msg_file.
#pragma once

#include "platform/platform.h"

// Keys and words of the format.
inline constexpr const char *KEY_VER_FIG = "ver_fig";
inline constexpr const char *KEY_COMP_MODE = "comp_mode";
inline constexpr const char *KEY_MSG_FILE = "msg_file";
inline constexpr const char *KEY_FILES = "files";
inline constexpr const char *KEY_README = "readme";

bool is_blank_or_comment(const char *line);
bool line_has_key(const char *line, const char *key);
// Where the value of a key line begins, or nullptr when it has none. Only for lines that
// passed line_has_key.
const char *key_value(const char *line, const char *key);

int read_ver_fig(text_file *file, const char *path);

enum header_mode { HEADER_CHECKING, HEADER_COPYING };
int read_header(text_file *file, const char *path, header_mode mode);

// Reads the control file into line_buf up to and including its first line that passes
// line_has_key with `key`, copying every line read to `copy_to` (named `copy_path`) when it
// is given. 0 after its message.
int read_through_key(const char *key, text_file *copy_to, const char *copy_path);
