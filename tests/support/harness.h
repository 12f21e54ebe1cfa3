// Scratch directories, child runs with a controlled environment, and file snapshots for the
// end-to-end and platform tests.
#pragma once

#include <map>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    std::string operator/(const std::string &name) const {
        return path + "/" + name;
    }
};

// Makes `dir` the current directory for its lifetime, then goes back.
struct working_dir_guard {
    std::string previous;
    explicit working_dir_guard(const std::string &dir);
    ~working_dir_guard();
    working_dir_guard(const working_dir_guard &) = delete;
    working_dir_guard &operator=(const working_dir_guard &) = delete;
};

struct run_result {
    int status; // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

// Runs `argv` in `dir` with exactly `env` as its environment and no standard input. With
// `give_up_after` seconds, a program that has not ended by then is killed (status 128 + 9), so
// that a test of something that must not hang fails instead of hanging.
run_result run_program_in(const std::string &dir, const std::vector<std::string> &argv,
                          const std::map<std::string, std::string> &env, int give_up_after = 0);

// Which standard streams of a run go to a pseudo-terminal (raw, 80 columns) instead of a pipe.
struct terminal_streams {
    bool out;
    bool err;
};

struct terminal_result {
    int status;
    std::string terminal; // what reached the terminal, both streams in order when both go there
    std::string out;      // what went to the pipes
    std::string err;
};

// Like run_program_in, with the streams `streams` names on a terminal.
terminal_result run_on_terminal(const std::string &dir, const std::vector<std::string> &argv,
                                const std::map<std::string, std::string> &env,
                                terminal_streams streams, int give_up_after = 0);

// What reached a terminal with every progress line taken out: each "\r", its text and the
// erase to the end of the line (ESC [ K). `lines` gets their texts in order (an erasure gives
// the empty text).
std::string without_progress(const std::string &terminal, std::vector<std::string> *lines);

// The environment an end-to-end run gets: PATH = the built programs' folder (and /usr/bin,
// /bin), TMP = `tmp`, USER = "tester", TZ = "UTC".
std::map<std::string, std::string> controlled_env(const std::string &tmp);

// Every regular file below `dir` (relative path -> content); directories as "name/" -> "".
std::map<std::string, std::string> snapshot(const std::string &dir);

bool ends_with(const std::string &text, const std::string &tail);
void write_file(const std::string &path, const std::string &content);
std::string read_file(const std::string &path);
void make_dir(const std::string &path);
void set_mtime(const std::string &path, long long mtime);
long long get_mtime(const std::string &path);
void copy_tree(const std::string &from, const std::string &to);

// The folder the programs were built into.
std::string bin_dir();
// The source tree's root.
std::string source_dir();
// ../shared beside the source tree, or "" when it is not there.
std::string shared_dir();

// A fixed message text as the programs write it (code page 932).
std::string cp932(const std::string &utf8);
