/*
 * Hands the command line to vdp_main, whose result becomes the exit status.
 */
#include "vdp/cli.h"

int main(int argc, char **argv) {
    return vdp_main(argc, argv);
}
