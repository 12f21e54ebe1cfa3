// A scratch installation of vorsa for end-to-end runs: bin/ holds vorsa, vorsa.cfg and the
// helper programs (the recording stand-ins or the real ones), work/ is the current directory
// and tmp/ is TMP.
#pragma once

#include "harness.h"

#include <map>
#include <string>
#include <vector>

enum tool_set { STUB_TOOLS, REAL_TOOLS, NO_TOOLS };

struct sandbox {
    scratch_dir root;
    std::string bin;
    std::string work;
    std::string tmp;
    std::map<std::string, std::string> env;

    explicit sandbox(tool_set tools = STUB_TOOLS, const char *program = "vorsa");

    // Runs bin/vorsa in work/ with the controlled environment.
    run_result vorsa(const std::vector<std::string> &args) const;
    // Writes bin/vorsa.cfg as a code page 932 DOS text file.
    void set_cfg(const std::string &utf8) const;
    // The calls the stand-ins logged, one line each.
    std::string calls() const;
    // A release directory under work/ (`dir` relative to it) holding the given files, all
    // dated `mtime`.
    void make_release(const std::string &dir, const std::map<std::string, std::string> &files,
                      long long mtime = 946684800) const;
    // An archive for the LHA.exe stand-in: `name` under work/ whose extraction copies the
    // release directory `dir`.
    void make_stub_archive(const std::string &name, const std::string &dir) const;
    // Everything under work/ and tmp/.
    std::map<std::string, std::string> files() const;
};

// Bytes as they are, each line ended by CR LF as DOS text files are.
std::string with_cr(const std::string &text);
// A UTF-8 text as a code page 932 DOS text file.
std::string dos_text(const std::string &utf8);

// vorsa's usage text and banner, UTF-8.
extern const char *const VORSA_USAGE;
extern const char *const VORSA_BANNER;

// The standard error a run gives: the banner, then `utf8` in code page 932.
std::string expected_err(const std::string &utf8);

// The vorsa.cfg of the tests: ver_fig 4, comp_mode 3, msg_file 0 unless given.
std::string test_cfg(const std::string &msg_file = "0");
