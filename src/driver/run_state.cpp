/*
 * Holds the options, paths, streams and flags that the runs share, and undoes what a run leaves
 * behind. A run sets a flag once it has made or opened something, and clean_up acts on those
 * flags. reset_run_state forgets them without closing or deleting anything, so between two runs
 * clean_up must come first.
 */
#include "driver/run_state.h"

#include "archive/file_table.h"
#include "archive/work_dir.h"

int16_t opt_ver_fig = OPT_NOT_SET;
int16_t opt_comp_mode = OPT_NOT_SET;
int16_t opt_msg_file = OPT_NOT_SET;
int16_t opt_dir_order = OPT_NOT_SET;
int16_t opt_immediate = OPT_NOT_SET;
int16_t opt_no_rewrite = OPT_NOT_SET;

archive_spec org_arc;
archive_spec new_arc;

char cfg_path[PATH_CAP];
char ctl_path[PATH_CAP];
char tmp_ctl_path[PATH_CAP];
char vdp_name[NAME_CAP];
char doc_name[NAME_CAP];
char ver_mask[VERSION_CAP];
char line_buf[PATH_CAP];

text_file *cfg_file;
text_file *ctl_file;
text_file *tmp_ctl_file;
text_file *doc_file;

run_flag_bits run_flags;
run_flag_bits2 run_flags2;
rename_record pending_rename;

// Options, ctl_path and the archive paths are kept, so a difference run can use the control file
// just made; with ctl_made cleared, its failure does not delete that file through clean_up.
void reset_run_state() {
    for (auto &row : file_table) {
        for (file_slot &slot : row) {
            slot.erased = 0;
            slot.matched = 0;
            slot.paired = 0;
            slot.no_diff = 0;
            slot.end = 0;
        }
    }
    run_flags = {};
    run_flags2 = {};
    org_arc.work_dir[0] = 0;
    org_arc.version[0] = 0;
    new_arc.work_dir[0] = 0;
    new_arc.version[0] = 0;
    tmp_ctl_path[0] = 0;
}

void close_stream(text_file **stream) {
    if (*stream != nullptr) {
        os.text_close(*stream);
        *stream = nullptr;
    }
}

namespace {

void remove_if_made(unsigned made, const archive_spec &spec) {
    // A release given as a directory is never removed, even with its flag set.
    if (made && !spec.is_dir) {
        remove_work_dir(spec.work_dir);
    }
}

void delete_if_made(unsigned made, const char *path) {
    if (made) {
        os.delete_file(path);
    }
}

} // namespace

void clean_up() {
    // A recorded rename is carried out before any file is deleted.
    if (run_flags2.rename_pending) {
        os.rename_file(pending_rename.from, pending_rename.to);
    }
    if (run_flags.cfg_open) {
        close_stream(&cfg_file);
    }
    if (run_flags.ctl_open) {
        close_stream(&ctl_file);
    }
    remove_if_made(run_flags.org_dir_made, org_arc);
    remove_if_made(run_flags.new_dir_made, new_arc);
    close_stream(&doc_file);
    close_stream(&tmp_ctl_file);
    // Deleting waits until the streams are closed, because some systems refuse to delete an open
    // file.
    if (!run_flags.succeeded) {
        delete_if_made(run_flags.ctl_made, ctl_path);
        delete_if_made(run_flags.vdp_made, vdp_name);
        delete_if_made(run_flags2.doc_made, doc_name);
        delete_if_made(run_flags2.tmp_ctl_made, tmp_ctl_path);
    }
}
