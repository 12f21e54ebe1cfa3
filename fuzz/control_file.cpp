// Arbitrary bytes as a control file, through every reader of a difference run: the header in
// checking mode, the files section with its collision rule, the member match against a fixed
// listing, the readme check, and the final pass that expands the document.
#include "archive/file_table.h"
#include "control/files_section.h"
#include "control/readme_check.h"
#include "control/syntax.h"
#include "driver/clean_up.h"
#include "fault_injector.h"
#include "output/rewrite.h"
#include "run/run_state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string scratch;

void remove_scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

std::string scratch_file(const char *name) {
    if (scratch.empty()) {
        char templ[] = "/tmp/vorsa-fuzz-XXXXXX";
        scratch = mkdtemp(templ);
        std::atexit(remove_scratch);
    }
    return scratch + "/" + name;
}

void fill_listing(int column, const char *const *names) {
    int row = 0;
    for (; names[row] != nullptr; ++row) {
        std::strcpy(file_table[row][column].name, names[row]);
        file_table[row][column].end = 0;
    }
    file_table[row][column].end = 1;
}

void reset_options() {
    for (int16_t *opt : {&opt_ver_fig, &opt_comp_mode, &opt_msg_file, &opt_dir_order,
                         &opt_immediate, &opt_no_rewrite}) {
        *opt = OPT_NOT_SET;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Messages are right or wrong elsewhere; here they would only slow the search.
    drop_messages();
    std::string ctl = scratch_file("FUZZ.vrs");
    std::ofstream(ctl, std::ios::binary)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    reset_options();
    reset_run_state();
    std::strcpy(ctl_path, ctl.c_str());
    std::strcpy(org_arc.path, "PROG0101");
    std::strcpy(org_arc.version, "0101");
    std::strcpy(new_arc.path, "PROG0102");
    std::strcpy(new_arc.version, "0102");
    std::strcpy(vdp_name, "PROG0102.vdp");
    static const char *const org_names[] = {"README.TXT", "PROG0101.EXE", nullptr};
    fill_listing(COL_ORG_FOUND, org_names);
    fill_listing(COL_NEW_FOUND, org_names);
    ctl_file = os.open_text_read(ctl.c_str());
    if (ctl_file == nullptr) {
        return 0;
    }
    if (read_ver_fig(ctl_file, ctl_path) == 1 &&
        read_header(ctl_file, ctl_path, HEADER_CHECKING) == 1 && read_files_section() == 1 &&
        check_readme() == 1 && match_members() == 1) {
        // Nothing is listed from disk: the final pass may only read and write its own files.
        std::string doc = scratch_file("FUZZ.doc");
        std::remove(doc.c_str());
        doc_file = opt_msg_file == 1 ? os.open_text_write(doc.c_str()) : nullptr;
        run_flags.set_changed = 1;
        finish_control_file();
    }
    clean_up();
    close_stream(&ctl_file);
    std::remove(ctl.c_str());
    return 0;
}
