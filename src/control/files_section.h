// The files section of a control file: one line per file of the original archive, a pattern
// with the version mask and the member name, read into the file table and matched against
// the original archive's files.
//
// Two rows collide when their patterns keep the same first 8 - t bytes and the same extension
// once a version text of t bytes is put in, for then both files would get one versioned name
// (in directory order only when the earlier row is plain). A plain row is one whose pattern
// is its member name. Two plain rows never collide: a plain row that shares its versioned form
// with another plain row is versioned as itself (`own_name`), so PROGRAM1.EXE and
// PROGRAM2.EXE can both be listed, each under its own name, where PROG????.EXE twice could
// not. A plain row alone keeps the versioned name its pattern gives (PROG.EXE, PROG0101.EXE).
#pragma once

// Reads the section for the original archive's version in the run's order.
int read_files_section();
// Reads the section as a run whose original has the version text `version` would, in
// directory order when `dir_order`.
int read_files_section_for(const char *version, bool dir_order);
int match_members();

// Passes over the files section from where ctl_file stands, up to and including its closing
// empty line; 0 after the message that the section does not end when the file ends first.
int skip_files_section();
// With ctl_file at its start: past the files line, the files section with its closing empty
// line and the readme line, as the final pass of every difference run finds them; ctl_file
// then stands after the readme line. 0 after the message of what is missing.
int find_readme_line();

// The row form of the writers: every row whose pattern would collide with another row's, for
// a version text of the length of `version`, is given its plain form, so that the section
// reads back in either order.
void settle_row_forms(const char *version);
