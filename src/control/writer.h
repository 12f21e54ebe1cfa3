// Writing the parts of a control file that follow its header: the files section from the file
// table, and the tail of vorsa.cfg behind it.
#pragma once

#include "platform/platform.h"

int write_files_section(const char *path, text_file *stream);
int copy_cfg_tail();
