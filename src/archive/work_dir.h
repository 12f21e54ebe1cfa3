// Work directories: the directory that holds an archive's files, either the directory given
// as the archive or a fresh temporary one under TMP into which LHA.exe extracts the archive.
#pragma once

#include "run/run_state.h"

// A work directory leaves room for a file name after it, so every file path in it fits a path
// buffer.
inline constexpr size_t WORK_DIR_MAX = PATH_CAP - NAME_CAP;

// Makes a new, empty, uniquely named directory under TMP in one step; `buf` then holds its
// path ending in a separator. No message.
int make_work_dir(char *buf);

// Runs "LHA.exe e ARCHIVE WORK_DIR" and waits; 1 when it ended with exit status 0.
int extract_archive(const char *archive, const char *work_dir);

// Deletes the normal files of the directory and the directory itself; failures are passed
// over.
int remove_work_dir(const char *work_dir);

// The work directory of `org_arc` or `new_arc`; sets its run flag (org_dir_made,
// new_dir_made) as soon as the directory is there. 0 after its message.
int prepare_work_dir(archive_spec *spec);
