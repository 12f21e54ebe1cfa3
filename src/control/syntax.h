// The line-oriented format of vorsa.cfg and of control files: line tests and the header
// keys ver_fig, comp_mode and msg_file.
#pragma once

#include "platform/platform.h"

bool is_blank_or_comment(const char *line);
bool line_has_key(const char *line, const char *key);
// Where the value of a key line begins, or nullptr when it has none. Only for lines that
// passed line_has_key.
const char *key_value(const char *line, const char *key);

int read_ver_fig(text_file *file, const char *path);

enum header_mode { HEADER_CHECKING, HEADER_COPYING };
int read_header(text_file *file, const char *path, header_mode mode);
