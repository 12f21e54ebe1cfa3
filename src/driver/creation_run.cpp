/*
 * Makes a new control file out of the configuration and the files found in the original archive.
 * creation_run takes its steps in a fixed order and returns 0 at the first that fails, leaving
 * open streams and half-made files to clean_up, which goes by the flags set here. cfg_file stays
 * open throughout, since its tail is copied after the files section.
 */
#include "archive/file_table.h"
#include "archive/versions.h"
#include "archive/work_dir.h"
#include "control/files_section.h"
#include "control/read_back.h"
#include "control/syntax.h"
#include "control/writer.h"
#include "driver/runs.h"
#include "driver/runs_common.h"
#include "platform/console.h"
#include "run/file_names.h"
#include "run/messages.h"

#include <cstring>

namespace {

int settle_ctl_path() {
    if (ctl_path[0] == 0) {
        derive_ctl_path();
        return 1;
    }
    return settle_named_ctl_path(MSG_CANNOT_CREATE);
}

// Every file of the original release: the member as found, the pattern with the mask, or
// the plain name where patterns would collide.
void fill_files_section_from_listing() {
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_PATTERN].end; ++row) {
        std::strcpy(file_table[row][COL_MEMBER].name, file_table[row][COL_PATTERN].name);
        insert_version(file_table[row][COL_PATTERN].name, ver_mask);
    }
    settle_row_forms(org_arc.version);
}

// A control file is reported as made only when all of it reached the disk.
int close_control_file() {
    int closed = os.text_close(ctl_file);
    // Cleared even after a failed close: ctl_open stays set, so clean_up would otherwise close the
    // stream a second time.
    ctl_file = nullptr;
    if (closed == 1) {
        return 1;
    }
    print_error(MSG_CANNOT_WRITE, {ctl_path});
    return 0;
}

} // namespace

int creation_run() {
    if (open_configuration() != 1 || resolve_or_report(&org_arc) != 1 ||
        read_ver_fig(cfg_file, cfg_path) != 1 || take_version(&org_arc) != 1) {
        return 0;
    }
    fill_ver_mask();
    if (settle_ctl_path() != 1) {
        return 0;
    }
    // Decided before anything is created, so ctl_made stays 0 and clean_up cannot delete the file
    // that was already there.
    if (file_exists(ctl_path) && opt_immediate == 1) {
        run_flags.succeeded = 1;
        return -1;
    }
    ctl_file = create_text_file(ctl_path);
    if (ctl_file == nullptr) {
        return 0;
    }
    run_flags.ctl_made = 1;
    run_flags.ctl_open = 1;
    if (read_header(cfg_file, cfg_path, HEADER_COPYING) != 1 || prepare_work_dir(&org_arc) != 1 ||
        list_directory(COL_PATTERN, org_arc.work_dir) != 1) {
        return 0;
    }
    fill_files_section_from_listing();
    // The stream is closed before the read-back so that no text is still buffered; a failure even
    // here leaves succeeded unset, and clean_up deletes the file.
    if (write_files_section(ctl_path, ctl_file) != 1 || copy_cfg_tail() != 1 ||
        close_control_file() != 1 || read_back_control_file(ctl_path, org_arc.version) != 1) {
        return 0;
    }
    run_flags.succeeded = 1;
    return 1;
}
