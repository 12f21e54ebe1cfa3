// Archive arguments and the version numbers in names: resolving an argument to a directory or
// an archive file, and finding, taking, cutting and inserting version texts.
#pragma once

#include "run/run_state.h"

#include <cstddef>

// The argument in `spec->path` names a directory, the file itself, or the file with ".lzh":
// 1. 0 when it names none of them; ARCHIVE_NOT_A_FILE when the name it stands for is a
// device or FIFO, which is never opened (`spec->path` is then that name).
inline constexpr int ARCHIVE_NOT_A_FILE = -1;
int resolve_archive(archive_spec *spec);

// The position of the first of the `digits` version digits in the name part of `path`, or -1.
long find_version(const char *path, int digits);

// Fills `spec->version` from its path, with opt_ver_fig digits.
int take_version(archive_spec *spec);

// Removes the version from the base name of `path`; 0 (unchanged) when there is none.
int cut_version(char *path, int digits);

// Puts `text` (a version text or the mask) at the end of the base name, within 8 bytes.
int insert_version(char *path, const char *text);
