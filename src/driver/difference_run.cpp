#include "archive/file_table.h"
#include "archive/versions.h"
#include "archive/work_dir.h"
#include "control/files_section.h"
#include "control/readme_check.h"
#include "control/syntax.h"
#include "difference/builders.h"
#include "driver/runs.h"
#include "driver/runs_common.h"
#include "output/rewrite.h"
#include "platform/console.h"
#include "run/file_names.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr const char *DIFFERENCE_EXT = ".vdp";
constexpr const char *DOCUMENT_EXT = ".doc";

int settle_ctl_path() {
    if (ctl_path[0] != 0) {
        return settle_named_ctl_path(MSG_NOT_FOUND);
    }
    if (open_configuration() != 1 || read_ver_fig(cfg_file, cfg_path) != 1) {
        return 0;
    }
    derive_ctl_path();
    return 1;
}

int open_control_file() {
    ctl_file = open_text_for_reading(ctl_path);
    if (ctl_file == nullptr) {
        return 0;
    }
    run_flags.ctl_open = 1;
    return read_ver_fig(ctl_file, ctl_path);
}

// The difference file is named after the new archive, in the current directory, and is
// never overwritten. The run claims the name for itself at once by making the file, empty,
// so that of two runs at once only one goes on; VDP.exe writes its first entry into it.
int claim_vdp_name() {
    char name[PATH_CAP];
    std::strcpy(name, new_arc.path);
    strip_to_name(name, NAME_CAP);
    std::strcpy(vdp_name, name);
    replace_ext(vdp_name, NAME_CAP, DIFFERENCE_EXT);
    raw_file *claim = os.create_raw(vdp_name);
    if (claim == nullptr) {
        print_error(file_exists(vdp_name) ? MSG_ALREADY_EXISTS : MSG_CANNOT_CREATE, {vdp_name});
        return 0;
    }
    run_flags2.vdp_claimed = 1;
    os.raw_close(claim);
    return 1;
}

int versions_differ() {
    if (take_version(&org_arc) != 1 || take_version(&new_arc) != 1) {
        return 0;
    }
    if (std::strcmp(org_arc.version, new_arc.version) != 0) {
        return 1;
    }
    print_error(MSG_VERSIONS_EQUAL, {org_arc.path, new_arc.path, org_arc.version});
    return 0;
}

int create_document() {
    if (opt_msg_file != 1) {
        return 1;
    }
    std::strcpy(doc_name, vdp_name);
    replace_ext(doc_name, NAME_CAP, DOCUMENT_EXT);
    doc_file = create_text_file(doc_name);
    if (doc_file == nullptr) {
        return 0;
    }
    run_flags2.doc_made = 1;
    return 1;
}

// What the final pass needs of the control file is looked for now, with its messages, so
// that a file it would refuse stops the run before anything is extracted or called.
int final_pass_lines_found() {
    if (os.text_rewind(ctl_file) != 1) {
        print_error(MSG_CANNOT_READ, {ctl_path});
        return 0;
    }
    return find_readme_line();
}

int read_control_file() {
    return read_header(ctl_file, ctl_path, HEADER_CHECKING) == 1 && create_document() == 1 &&
                   read_files_section() == 1 && check_readme() == 1 && final_pass_lines_found() == 1
               ? 1
               : 0;
}

int prepare_both_work_dirs() {
    return prepare_work_dir(&org_arc) == 1 && prepare_work_dir(&new_arc) == 1 &&
                   list_directory(COL_ORG_FOUND, org_arc.work_dir) == 1 &&
                   list_directory(COL_NEW_FOUND, new_arc.work_dir) == 1 && match_members() == 1
               ? 1
               : 0;
}

int build_difference_file() {
    return opt_dir_order == 1 ? build_directory_order() : build_listing_order();
}

} // namespace

int difference_run(bool ctl_from_creation) {
    if (resolve_or_report(&org_arc) != 1 || resolve_or_report(&new_arc) != 1 ||
        settle_ctl_path() != 1 || open_control_file() != 1 || claim_vdp_name() != 1 ||
        versions_differ() != 1) {
        return 0;
    }
    fill_ver_mask();
    if (read_control_file() != 1 || prepare_both_work_dirs() != 1 || build_difference_file() != 1 ||
        make_empty_difference_file() != 1 || sync_difference_file() != 1 ||
        finish_control_file() != 1) {
        return 0;
    }
    run_flags.succeeded = 1;
    if (!run_flags.vdp_made) {
        // No entry was made: the claim goes again, and there is no difference file.
        os.delete_file(vdp_name);
    }
    if (ctl_from_creation) {
        os.delete_file(ctl_path);
    }
    return 1;
}
