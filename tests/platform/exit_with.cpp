// A tiny program for the program-start tests: exits with the status named by its first
// argument; kills itself when the argument is "signal"; with "interrupt", sends SIGTERM to its
// parent and waits to be stopped (status 9 when it is not, after a long wait); with
// "dispositions", tells how it found the interruptions: 0 when SIGINT and SIGTERM are at their
// default, SIGHUP is ignored and none is blocked, else a bit for each that is not.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

int dispositions() {
    struct sigaction now;
    int status = 0;
    if (sigaction(SIGINT, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
        status |= 1;
    }
    if (sigaction(SIGTERM, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
        status |= 2;
    }
    if (sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) {
        status |= 4;
    }
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&blocked, signal)) {
            status |= 8;
        }
    }
    return status;
}

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "dispositions") == 0) {
        return dispositions();
    }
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
