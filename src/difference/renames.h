// A changed original file is present under its versioned name only while the difference
// tool runs. These renames report their own failure.
#pragma once

// Renames `from` to `to`; prints the message of a failed rename.
int rename_for_call(const char *from, const char *to);

// Renames the file back; when that fails, the clean-up tries once more, so an original
// release directory is never left changed.
int rename_back(const char *from, const char *to);
