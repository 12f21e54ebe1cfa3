// The files section of a control file: one line per file of the original archive, a pattern
// with the version mask and the member name, read into the file table and matched against
// the original archive's files.
#pragma once

int read_files_section();
int match_members();
