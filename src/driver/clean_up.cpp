/*
 * Brings the shared run state to a known start and, at the end, undoes what the run's flags say it
 * made. Streams are closed before the files behind them are deleted, and result files are deleted
 * only when the run did not succeed.
 */
#include "driver/clean_up.h"

#include "archive/file_table.h"
#include "archive/work_dir.h"
#include "difference/renames.h"

void reset_run_state() {
    // Only the marks are cleared; the names in the slots stay.
    for (auto &row : file_table) {
        for (file_slot &slot : row) {
            slot.erased = 0;
            slot.matched = 0;
            slot.paired = 0;
            slot.no_diff = 0;
            slot.end = 0;
            slot.own_name = 0;
        }
    }
    run_flags = {};
    run_flags2 = {};
    org_arc.work_dir[0] = 0;
    org_arc.version[0] = 0;
    new_arc.work_dir[0] = 0;
    new_arc.version[0] = 0;
    tmp_ctl_path[0] = 0;
    link_dir[0] = 0;
}

void close_stream(text_file **stream) {
    if (*stream != nullptr) {
        os.text_close(*stream);
        *stream = nullptr;
    }
}

namespace {

void remove_if_made(unsigned made, const archive_spec &spec) {
    // A release given as a directory is the user's own and is left in place.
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
    if (run_flags.cfg_open) {
        close_stream(&cfg_file);
    }
    if (run_flags.ctl_open) {
        close_stream(&ctl_file);
    }
    remove_if_made(run_flags.org_dir_made, org_arc);
    remove_if_made(run_flags.new_dir_made, new_arc);
    if (run_flags2.link_dir_made) {
        remove_work_dir(link_dir);
    }
    forget_release_entries();
    // These two need no flag, because close_stream passes over a null stream and nulls the ones it
    // closes.
    close_stream(&doc_file);
    close_stream(&tmp_ctl_file);
    if (!run_flags.succeeded) {
        delete_if_made(run_flags.ctl_made, ctl_path);
        // Claimed before the first call of VDP.exe, so this covers every moment at which
        // VDP.exe may have written the file.
        delete_if_made(run_flags2.vdp_claimed, vdp_name);
        delete_if_made(run_flags2.doc_made, doc_name);
        delete_if_made(run_flags2.tmp_ctl_made, tmp_ctl_path);
    }
}
