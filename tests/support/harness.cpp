/*
 * Creates temporary trees, runs programs as child processes and turns what they print and leave on
 * disk into strings and maps that tests can compare. A run goes through run_on_terminal: it makes
 * the channels, forks, collects the output until the channels close or time runs out, and then
 * reaps the child. Setup problems in the calling process surface as exceptions, while a child that
 * cannot start shows up only as an exit status. The file helpers work on whole contents and whole
 * seconds, so snapshots taken before and after a run compare directly.
 */
#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
    const char *base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the path would begin at the root directory.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vorsa-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = buf.data();
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    // Read-only files and directories must not keep their tree alive.
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A directory is opened only by the increment after its visit, so the rights granted here
        // arrive in time for the descent into it.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
}

// The old directory is stored before the change; if `dir` cannot be entered, the constructor
// throws and the current directory stays as it was.
working_dir_guard::working_dir_guard(const std::string &dir) : previous(fs::current_path()) {
    fs::current_path(dir);
}

working_dir_guard::~working_dir_guard() {
    std::error_code ec;
    // The error code form keeps the destructor from throwing when the previous directory has gone.
    fs::current_path(previous, ec);
}

bool ends_with(const std::string &text, const std::string &tail) {
    // The size test comes first because the subtraction below would wrap around for a tail longer
    // than the text. An empty tail always matches.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

namespace {

// Reads every stream into its sink until each one ends (a terminal ends with an error once
// the child and its descendants have closed it); false when `give_up_after` seconds (0: never)
// passed first.
bool drain(const std::vector<std::pair<int, std::string *>> &streams, int give_up_after) {
    std::vector<struct pollfd> fds;
    for (const auto &[fd, sink] : streams) {
        fds.push_back({fd, POLLIN, 0});
    }
    size_t open_count = fds.size();
    // One deadline covers the whole run, so a program that keeps printing does not extend it.
    time_t deadline = time(nullptr) + give_up_after;
    while (open_count > 0) {
        int wait_ms = -1;
        if (give_up_after > 0) {
            time_t left = deadline - time(nullptr);
            if (left <= 0) {
                for (struct pollfd &fd : fds) {
                    if (fd.fd >= 0) {
                        close(fd.fd);
                    }
                }
                return false;
            }
            wait_ms = static_cast<int>(left) * 1000;
        }
        if (poll(fds.data(), fds.size(), wait_ms) < 0) {
            // A signal only interrupts the wait; the next round computes the time left afresh.
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            // A hang-up also leads to a read, because bytes may still be queued when the writer
            // closes; the stream counts as ended only when read returns nothing or fails.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the entry stays in place and index i keeps
                // matching `streams`.
                fds[i].fd = -1;
                --open_count;
            } else {
                streams[i].second->append(buf, static_cast<size_t>(n));
            }
        }
    }
    return true;
}

// A pseudo-terminal in raw mode (bytes pass unchanged), 80 columns wide.
void open_terminal(int *master, int *slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    *slave = open(ptsname(*master), O_RDWR | O_NOCTTY);
    struct termios mode;
    if (*slave < 0 || tcgetattr(*slave, &mode) != 0) {
        throw std::runtime_error("cannot open the pseudo-terminal");
    }
    cfmakeraw(&mode);
    struct winsize size = {24, 80, 0, 0};
    if (tcsetattr(*slave, TCSANOW, &mode) != 0 || ioctl(*master, TIOCSWINSZ, &size) != 0) {
        throw std::runtime_error("cannot set up the pseudo-terminal");
    }
}

void make_pipe(int ends[2]) {
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

} // namespace

run_result run_program_in(const std::string &dir, const std::vector<std::string> &argv,
                          const std::map<std::string, std::string> &env, int give_up_after) {
    terminal_result r = run_on_terminal(dir, argv, env, {false, false}, give_up_after);
    return {r.status, r.out, r.err};
}

terminal_result run_on_terminal(const std::string &dir, const std::vector<std::string> &argv,
                                const std::map<std::string, std::string> &env,
                                terminal_streams streams, int give_up_after) {
    int out_pipe[2], err_pipe[2], master = -1, slave = -1;
    // Both pipes are made even for a stream that goes to the terminal. Such a pipe ends without
    // data and leaves its result string empty.
    make_pipe(out_pipe);
    make_pipe(err_pipe);
    if (streams.out || streams.err) {
        open_terminal(&master, &slave);
    }
    std::vector<std::string> env_strings;
    for (const auto &[key, value] : env) {
        env_strings.push_back(key + "=" + value);
    }
    // Pointers are taken only after env_strings is complete, since a later push_back could move
    // the strings. Both string vectors must outlive the execve call.
    std::vector<char *> envp, args;
    for (std::string &s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (std::string &s : argv_copy) {
        args.push_back(s.data());
    }
    args.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(streams.out ? slave : out_pipe[1], 1);
        dup2(streams.err ? slave : err_pipe[1], 2);
        // The program keeps only descriptors 1 and 2 as its write ends, so a stream ends when the
        // program closes it.
        for (int end : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(end);
        }
        if (master >= 0) {
            close(master);
            close(slave);
        }
        // The directory changes before execve, so a relative program path is resolved against
        // `dir`. execve does not search PATH.
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        execve(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process. The caller sees 127 for a program that could not be started and 126 for a
        // directory that could not be entered.
        _exit(127);
    }
    // While the parent holds a write end, its read end never reports the end and drain would wait
    // on. The same goes for the slave below.
    close(out_pipe[1]);
    close(err_pipe[1]);
    terminal_result result{0, "", "", ""};
    std::vector<std::pair<int, std::string *>> sinks = {{out_pipe[0], &result.out},
                                                        {err_pipe[0], &result.err}};
    if (master >= 0) {
        close(slave);
        sinks.push_back({master, &result.terminal});
    }
    // Output is drained before waitpid because a child blocked on a full pipe would never exit.
    if (!drain(sinks, give_up_after)) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string without_progress(const std::string &terminal, std::vector<std::string> *lines) {
    const std::string erase = "\x1b[K";
    std::string rest;
    size_t i = 0;
    while (i < terminal.size()) {
        size_t start = terminal.find('\r', i);
        // For "a\r50%\x1b[Kb", start is 1 and end is 5: "a" goes to `rest`, "50%" to `lines`, and
        // the scan resumes at "b". A "\r" with no erase after it stays in `rest` with everything
        // that follows.
        size_t end = start == std::string::npos ? start : terminal.find(erase, start);
        if (end == std::string::npos) {
            rest += terminal.substr(i);
            break;
        }
        rest += terminal.substr(i, start - i);
        lines->push_back(terminal.substr(start + 1, end - start - 1));
        i = end + erase.size();
    }
    return rest;
}

// The built programs' folder comes first in PATH, so they win over system programs of the same
// name.
std::map<std::string, std::string> controlled_env(const std::string &tmp) {
    return {
        {"PATH", bin_dir() + ":/usr/bin:/bin"}, {"TMP", tmp}, {"USER", "tester"}, {"TZ", "UTC"}};
}

std::map<std::string, std::string> snapshot(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            // The trailing slash makes empty directories visible and tells a directory from an
            // empty file of the same name.
            files[rel + "/"] = "";
        } else {
            files[rel] = read_file(entry.path().string());
        }
    }
    return files;
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Catches both a failed open and a failed write, since either leaves the stream in a failed
    // state.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream content;
    // An empty file sets the fail bit on `content`, not on `in`, and the result is still the empty
    // string.
    content << in.rdbuf();
    return content.str();
}

void make_dir(const std::string &path) {
    fs::create_directories(path);
}

void set_mtime(const std::string &path, long long mtime) {
    // The access time is set to the same value, as utime takes both.
    struct utimbuf times {
        static_cast<time_t>(mtime), static_cast<time_t>(mtime)
    };
    if (utime(path.c_str(), &times) != 0) {
        throw std::runtime_error("cannot set time of " + path);
    }
}

long long get_mtime(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    return st.st_mtime;
}

void copy_tree(const std::string &from, const std::string &to) {
    // Links are copied as links rather than as their targets. Without an overwrite option, a file
    // that already exists at the destination makes the copy throw.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::string bin_dir() {
    return VORSA_BIN_DIR;
}

std::string source_dir() {
    return VORSA_SOURCE_DIR;
}

std::string shared_dir() {
    std::string dir = source_dir() + "/../shared";
    // The canonical form drops the ".." and any links from the path.
    return fs::is_directory(dir) ? fs::canonical(dir).string() : "";
}

std::string cp932(const std::string &utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    // Each UTF-8 character takes at least one byte and becomes at most two in code page 932, so
    // this buffer cannot run short.
    std::string out(utf8.size() * 2 + 4, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t in_left = utf8.size();
    char *dst = out.data();
    size_t dst_left = out.size();
    if (iconv(cd, &in, &in_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
        iconv_close(cd);
        throw std::runtime_error("not code page 932: " + utf8);
    }
    iconv_close(cd);
    // iconv lowers dst_left by what it wrote. For "aあ", 4 bytes in give a buffer of 12 with 9
    // left, so 3 bytes remain.
    out.resize(out.size() - dst_left);
    return out;
}
