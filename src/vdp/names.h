// File names as a .vdp records them: the bare DOS 8.3 name of a file, nothing that could lead
// out of the directory the patch is applied to.
#pragma once

#include <cstddef>
#include <string>

// The file-name part of a path: what follows its last "/" or "\" (never the second byte of a
// double-byte character) or a leading drive colon.
const char *name_part(const char *path);

// 1 when the `size` bytes at `name` are a plain DOS file name (dos_names.h): nothing that
// could lead out of the directory.
bool is_plain_dos_name(const char *name, size_t size);

// The key under which names are matched: ASCII letters folded to capitals, as the platform
// matches names in a directory.
std::string name_key(const std::string &name);

// Writes bytes from outside (a name read from a patch) to standard error with every byte that
// could steer a terminal shown as "?".
void put_error_safe(const char *bytes, size_t size);
