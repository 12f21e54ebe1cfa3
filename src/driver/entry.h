// The program's entry: banner, command line, run modes, final lines and exit status.
#pragma once

int vorsa_main(int argc, char **argv);
