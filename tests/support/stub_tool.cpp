// A stand-in for LHA.exe and VDP.exe in tests that must see the exact calls. Every call
// appends its arguments (tab-separated, one line) to the file STUB_LOG names. STUB_FAIL_CALL
// = N makes the N-th logged call exit with status 1 without doing anything. STUB_INTERRUPT_CALL
// = N makes the N-th call send its parent the signal STUB_INTERRUPT_SIGNAL (INT, TERM or HUP)
// and wait to be stopped; a call that is not stopped logs "not stopped" after a long wait and
// goes on. STUB_WAIT_MS = N makes every call take N milliseconds more, as a real call takes
// its time. STUB_LOG_ENV = NAME ends every logged line with "NAME=value" as the call sees it
// (or "NAME unset").
//
// As LHA.exe, "e ARCHIVE DIR/" copies the files of the directory that ARCHIVE names on its
// first line ("copy:PATH", relative to ARCHIVE's folder). As VDP.exe, every call appends its
// arguments to the patch file (the last argument), after checking that the files it names
// exist.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int log_call(const std::vector<std::string> &args) {
    const char *log = std::getenv("STUB_LOG");
    int count = 1;
    if (log != nullptr) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            ++count;
        }
        std::ofstream out(log, std::ios::app);
        for (size_t i = 0; i < args.size(); ++i) {
            out << (i ? "\t" : "") << args[i];
        }
        if (const char *name = std::getenv("STUB_LOG_ENV")) {
            const char *value = std::getenv(name);
            out << "\t" << name << (value ? std::string("=") + value : std::string(" unset"));
        }
        out << "\n";
    }
    return count;
}

int extract(const std::string &archive, const std::string &dir) {
    std::ifstream in(archive);
    std::string first;
    if (!in || !std::getline(in, first) || first.rfind("copy:", 0) != 0) {
        std::cerr << archive << ": no stub archive\n";
        return 2;
    }
    fs::path source = fs::path(archive).parent_path() / first.substr(5);
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(source, ec)) {
        fs::copy(entry.path(), fs::path(dir) / entry.path().filename(),
                 fs::copy_options::copy_symlinks, ec);
        if (ec) {
            return 3;
        }
        fs::last_write_time(fs::path(dir) / entry.path().filename(), entry.last_write_time(), ec);
    }
    return ec ? 3 : 0;
}

// Names are found ignoring case, as the real programs find them.
bool exists_ignoring_case(const fs::path &path) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
        return true;
    }
    fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string wanted = path.filename().string();
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() == wanted.size() &&
            std::equal(name.begin(), name.end(), wanted.begin(),
                       [](char a, char b) { return std::toupper(a) == std::toupper(b); })) {
            return true;
        }
    }
    return false;
}

// The files a call names must be there while it runs (a changed file under its versioned
// name); the backup name of a removal and the patch itself need not.
bool named_files_exist(const std::vector<std::string> &args) {
    size_t first = 0;
    if (args[0] == "-e") {
        first = 2;
    } else if (args[0] == "-c" || args[0] == "-r" || args[0] == "-n") {
        first = 1;
    }
    for (size_t i = first; i + 1 < args.size(); ++i) {
        if (!exists_ignoring_case(args[i])) {
            std::cerr << args[i] << ": missing\n";
            return false;
        }
    }
    return true;
}

int record_entry(const std::vector<std::string> &args) {
    if (!named_files_exist(args)) {
        return 5;
    }
    std::ofstream out(args.back(), std::ios::app | std::ios::binary);
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        out << (i ? " " : "") << args[i];
    }
    out << "\n";
    return out ? 0 : 4;
}

void interrupt_parent() {
    const std::string name = std::getenv("STUB_INTERRUPT_SIGNAL");
    int signal = name == "INT" ? SIGINT : name == "HUP" ? SIGHUP : SIGTERM;
    kill(getppid(), signal);
    sleep(60);
    log_call({"not stopped"});
}

bool is_call(const char *variable, int call) {
    const char *value = std::getenv(variable);
    return value != nullptr && std::atoi(value) == call;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int call = log_call(args);
    if (const char *wait = std::getenv("STUB_WAIT_MS")) {
        usleep(static_cast<useconds_t>(std::atoi(wait)) * 1000);
    }
    if (is_call("STUB_FAIL_CALL", call)) {
        return 1;
    }
    if (is_call("STUB_INTERRUPT_CALL", call)) {
        interrupt_parent();
    }
    std::string self = fs::path(argv[0]).filename().string();
    if (self == "LHA.exe") {
        return args.size() == 3 && args[0] == "e" ? extract(args[1], args[2]) : 1;
    }
    return args.empty() ? 1 : record_entry(args);
}
