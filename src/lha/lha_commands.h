// What LHA.exe does with an archive, shared by the program and its fuzz target. Each prints
// its own messages and gives 1 when everything succeeded, 0 otherwise.
#pragma once

// Extracts every file member of `archive` into the directory `dir` ("" for the current
// directory) under its stored name without its directory part, with its time stamp and
// read-only attribute. A member that is refused leaves no file behind, and no file that was
// there before is touched.
int extract_members(const char *archive, const char *dir);

// Decodes every file member and checks its length and CRC, writing nothing; with
// `name_members`, each member found whole is named on standard output.
int test_members(const char *archive, bool name_members);

// Lists every member on standard output: name, size, packed size, method, date and time.
int list_members(const char *archive);
