// The command line of VDP.exe.
#pragma once

// Exit statuses.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_FAILED = 255;

// Runs VDP.exe with its arguments (argv[0] is the program) and gives its exit status.
int vdp_main(int argc, const char *const *argv);
