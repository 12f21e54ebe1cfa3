/*
 * Hands the command line to vorsa_main and returns its status.
 */
#include "driver/entry.h"

int main(int argc, char **argv) {
    return vorsa_main(argc, argv);
}
