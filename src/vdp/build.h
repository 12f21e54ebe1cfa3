// The four building calls: each appends one entry to the patch, creating it on the first call.
// A call that fails prints a message, returns 0 and leaves the patch as it was (or absent).
#pragma once

int add_removal(const char *backup_path, const char *old_path, const char *patch);
int add_change(const char *old_path, const char *new_path, const char *patch);
int add_addition(const char *new_path, const char *patch);
int add_rename(const char *old_path, const char *new_path, const char *patch);

// A patch without entries, for an update that changes nothing; refused when `patch` exists.
int make_empty_patch(const char *patch);
