// Reading vorsa.cfg, control files and their copies one line at a time, as every reader of
// them does.
#pragma once

#include "platform/platform.h"

// Reads the next line of `file` into `buf` (PATH_CAP bytes, so at most 255 bytes of a line,
// its line feed included): READ_LINE; READ_END when the file is at its end; READ_FAULT after
// the message that `path` cannot be read.
int next_line(text_file *file, const char *path, char *buf);
