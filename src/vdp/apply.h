// VDP.exe -t and -a: checking a patch, and applying it to a directory all or nothing.
#pragma once

// Checks the patch; with a directory (not nullptr) also that it holds, for every entry, the
// original content (or already the new one) and that every new content can be rebuilt,
// changing nothing. 1 when all is well; otherwise 0 after a message for each problem.
int test_patch(const char *patch, const char *dir);

// Applies the patch to `dir` (nullptr: the current directory): rolls back or completes an
// apply stopped there before, checks everything, writes the new contents to temporary files,
// and only then puts them in place. With `keep_backups` old files stay under their entries'
// backup names. 1 when the directory holds the new release; otherwise 0 after messages, with
// the directory as it was.
int apply_patch(const char *patch, const char *dir, bool keep_backups);
