// The command line: banner, usage text, options and positional arguments.
#pragma once

void print_banner();
void print_usage();

// Fills the options and the three argument slots. 1: go on; 0: the process ends with
// `*exit_status` (the usage text or the version has been printed).
int parse_command_line(int argc, char **argv, int *exit_status);
