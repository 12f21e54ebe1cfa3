// The helper programs LHA.exe and VDP.exe, started the way every call of vorsa starts them.
#pragma once

struct work_meanwhile;

// Runs the helper `name` with `argv` (element 0 is the name, then the arguments, then nullptr)
// and waits; 1 when it ended with exit status 0. A helper that is missing or cannot be
// started is named in a message; any other failure is the caller's to report. `meanwhile`
// (nullptr: none) is done while the helper runs.
int run_helper(const char *name, const char *const *argv,
               const work_meanwhile *meanwhile = nullptr);
