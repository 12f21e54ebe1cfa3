// A tiny program for the program-start tests: exits with the status named by its first
// argument, or kills itself when the argument is "signal".
#include <csignal>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "signal") == 0) {
        std::raise(SIGKILL);
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
