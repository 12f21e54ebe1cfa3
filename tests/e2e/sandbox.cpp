/*
 * Builds a throwaway installation under a scratch root and runs the program inside it. The
 * constructor lays out the directories, copies in the program, its configuration and the chosen
 * helpers, and fills env; the methods then write inputs and read results back. vorsa() passes env
 * as it stands at the call, so a test can change it between construction and the run. The free
 * functions build matching byte strings: DOS input text gets CR LF, expected error output keeps
 * bare LF.
 */
#include "sandbox.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

void copy_program(const std::string &from, const std::string &to_dir) {
    fs::copy_file(from, to_dir + "/" + fs::path(from).filename().string(),
                  fs::copy_options::overwrite_existing);
}

} // namespace

const char *const VORSA_USAGE =
    "<vrsファイル作成>\n"
    " >VORSA orgfile[.lzh]\n"
    " >VORSA -vn orgfile[.lzh] [vrsfile[.vrs]]\n"
    "\t-vn : バージョン番号の桁数(n=1～6)\n"
    "\n"
    "<差分作成>\n"
    " >VORSA [-m][-cn][-o][-r] orgfile[.lzh] newfile[.lzh] [vrsfile[.vrs]]\n"
    "\t-cn : 比較モード n=1...比較しない(すべての差分を作成)\n"
    "\t                 n=2...簡略(日付とサイズのみ)\n"
    "\t                 n=3...内容も比較\n"
    "\t-m  : 差分に関する簡易ドキュメントを作成(-m-で抑止)\n"
    "\t-o  : ディレクトリの順序に対応させて差分を作成\n"
    "\t-r  : vrsファイルのfilesの項の自動書き換え機能を抑止\n";

const char *const VORSA_BANNER = "VORSA.exe Version 2.06  差分ファイル作成ツール (Linux版)\n\n";

sandbox::sandbox(tool_set tools, const char *program) {
    bin = root / "bin";
    work = root / "work";
    tmp = root / "tmp";
    make_dir(bin);
    make_dir(work);
    make_dir(tmp);
    // Installed as "vorsa" whatever `program` is called, so vorsa() can start it under one fixed
    // path.
    fs::copy_file(bin_dir() + "/" + program, bin + "/vorsa");
    copy_program(bin_dir() + "/vorsa.cfg", bin);
    if (tools == STUB_TOOLS) {
        copy_program(std::string(VORSA_STUB_BIN_DIR) + "/LHA.exe", bin);
        copy_program(std::string(VORSA_STUB_BIN_DIR) + "/VDP.exe", bin);
    } else if (tools == REAL_TOOLS) {
        copy_program(bin_dir() + "/LHA.exe", bin);
        copy_program(bin_dir() + "/VDP.exe", bin);
    }
    // The call log sits in the root, beside work/ and tmp/, so files() does not pick it up.
    env = {{"PATH", bin + ":/usr/bin:/bin"},
           {"TMP", tmp},
           {"USER", "tester"},
           {"TZ", "UTC"},
           {"STUB_LOG", root / "calls.log"}};
}

run_result sandbox::vorsa(const std::vector<std::string> &args) const {
    std::vector<std::string> argv{bin + "/vorsa"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program_in(work, argv, env);
}

void sandbox::set_cfg(const std::string &utf8) const {
    write_file(bin + "/vorsa.cfg", dos_text(utf8));
}

std::string sandbox::calls() const {
    return fs::exists(root / "calls.log") ? read_file(root / "calls.log") : "";
}

void sandbox::make_release(const std::string &dir, const std::map<std::string, std::string> &files,
                           long long mtime) const {
    make_dir(work + "/" + dir);
    for (const auto &[name, content] : files) {
        std::string path = work + "/" + dir + "/" + name;
        write_file(path, content);
        // Set after the write, which would itself move the time to now.
        set_mtime(path, mtime);
    }
}

void sandbox::make_stub_archive(const std::string &name, const std::string &dir) const {
    write_file(work + "/" + name, "copy:" + dir + "\n");
}

std::map<std::string, std::string> sandbox::files() const {
    std::map<std::string, std::string> all;
    for (const auto &[path, content] : snapshot(work)) {
        // The prefix keeps equal names apart: A.TXT in both places gives work/A.TXT and tmp/A.TXT.
        all["work/" + path] = content;
    }
    for (const auto &[path, content] : snapshot(tmp)) {
        all["tmp/" + path] = content;
    }
    return all;
}

// "a\nb" becomes "a\r\nb". Text must come with bare LF, since an existing CR LF would turn into CR
// CR LF.
std::string with_cr(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string dos_text(const std::string &utf8) {
    return with_cr(cp932(utf8));
}

std::string expected_err(const std::string &utf8) {
    return cp932(VORSA_BANNER + utf8);
}

std::string test_cfg(const std::string &msg_file) {
    return "; test configuration\nver_fig = 4\ncomp_mode = 3\nmsg_file = " + msg_file +
           "\n\nfiles\n; free line\nreadme\nDocument %vdp% for %org% -> %new%\n%org_list%\n";
}
