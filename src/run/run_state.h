// The process-wide state that every stage of a run shares: options, the two archive records,
// paths and names, the line buffer, the open streams and the run flags.
#pragma once

#include "platform/dos_names.h"
#include "platform/platform.h"

#include <cstdint>

// Option values: -1 until set.
inline constexpr int16_t OPT_NOT_SET = -1;

extern int16_t opt_ver_fig;    // -v / ver_fig: version digits in archive names, 1 to 6
extern int16_t opt_comp_mode;  // -c / comp_mode: 1 none, 2 date and size, 3 contents too
extern int16_t opt_msg_file;   // -m, -m- / msg_file: write the document
extern int16_t opt_dir_order;  // -o: build in directory order
extern int16_t opt_immediate;  // -i: creation run, then difference run
extern int16_t opt_no_rewrite; // -r: keep the files section's rows in a rewrite

// A version text: up to six digits and a final letter, and the terminating zero.
inline constexpr size_t VERSION_CAP = 8;
// A DOS file name: base, ".", extension, and the terminating zero.
inline constexpr size_t NAME_CAP = DOS_BASE_MAX + 1 + DOS_EXTENSION_MAX + 1;

struct archive_spec {
    char path[PATH_CAP];
    char work_dir[PATH_CAP];
    char version[VERSION_CAP];
    unsigned is_dir : 1;
};

extern archive_spec org_arc;
extern archive_spec new_arc;

extern char cfg_path[PATH_CAP]; // empty when the program's own directory is unknown
extern char ctl_path[PATH_CAP];
extern char tmp_ctl_path[PATH_CAP];
extern char vdp_name[NAME_CAP];
extern char doc_name[NAME_CAP];
extern char ver_mask[VERSION_CAP];
extern char line_buf[PATH_CAP];
// A temporary directory in which a changed file of a directory release gets its versioned
// name as a link, so that the release itself is never written.
extern char link_dir[PATH_CAP];

extern text_file *cfg_file;
extern text_file *ctl_file;
extern text_file *tmp_ctl_file;
extern text_file *doc_file;

struct run_flag_bits {
    unsigned succeeded : 1;
    unsigned cfg_open : 1;
    unsigned ctl_made : 1;
    unsigned ctl_open : 1;
    unsigned org_dir_made : 1;
    unsigned new_dir_made : 1;
    unsigned vdp_made : 1;
    unsigned set_changed : 1;
};

struct run_flag_bits2 {
    unsigned tmp_ctl_made : 1;
    unsigned doc_made : 1;
    unsigned vdp_claimed : 1;   // this run made the (empty) difference file to claim its name
    unsigned link_dir_made : 1; // the directory of versioned names for a directory release
};

extern run_flag_bits run_flags;
extern run_flag_bits2 run_flags2;
