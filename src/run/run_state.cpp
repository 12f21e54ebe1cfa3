/*
 * Holds the one definition of each global that the stages of a run share.
 */
#include "run/run_state.h"

// Set explicitly, since static storage would otherwise start at 0, not -1.
int16_t opt_ver_fig = OPT_NOT_SET;
int16_t opt_comp_mode = OPT_NOT_SET;
int16_t opt_msg_file = OPT_NOT_SET;
int16_t opt_dir_order = OPT_NOT_SET;
int16_t opt_immediate = OPT_NOT_SET;
int16_t opt_no_rewrite = OPT_NOT_SET;

// From here down, zeroed static storage means empty texts, null streams and clear flags.
archive_spec org_arc;
archive_spec new_arc;

char cfg_path[PATH_CAP];
char ctl_path[PATH_CAP];
char tmp_ctl_path[PATH_CAP];
char vdp_name[NAME_CAP];
char doc_name[NAME_CAP];
char ver_mask[VERSION_CAP];
char line_buf[PATH_CAP];
char link_dir[PATH_CAP];

text_file *cfg_file;
text_file *ctl_file;
text_file *tmp_ctl_file;
text_file *doc_file;

run_flag_bits run_flags;
run_flag_bits2 run_flags2;
