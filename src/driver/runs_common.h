// Steps that both runs take in the same way.
#pragma once

#include "run/run_state.h"

inline constexpr const char *CONFIG_NAME = "vorsa.cfg";

// Opens vorsa.cfg beside the program as cfg_file; a missing one is reported by its path, or
// by its name when the program's directory is unknown.
int open_configuration();

// Resolves an archive argument; on failure reports the argument as typed not found, with
// "(.lzh)" when it has no extension. A release whose base name is longer than 8 bytes is
// refused.
int resolve_or_report(archive_spec *spec);

// The control file's default name: the original archive's name without its version, with
// ".vrs", in the current directory.
void derive_ctl_path();

// A named control file gets ".vrs" when it has no extension; `refusal` is the message, with
// the path, when the name does not fit.
int settle_named_ctl_path(const char *refusal);

void fill_ver_mask();
