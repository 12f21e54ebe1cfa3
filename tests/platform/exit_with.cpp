// A tiny program for the program-start tests: exits with the status named by its first
// argument; kills itself when the argument is "signal"; with "interrupt", sends SIGTERM to its
// parent and waits to be stopped (status 9 when it is not, after a long wait).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "signal") == 0) {
        std::raise(SIGKILL);
    }
    if (argc > 1 && std::strcmp(argv[1], "interrupt") == 0) {
        kill(getppid(), SIGTERM);
        sleep(60);
        return 9;
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
