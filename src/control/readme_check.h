// The check of the readme section before any work is done: every "%" must open an accepted
// variable.
#pragma once

#include <cstddef>

int check_readme();
// The readme text from where ctl_file stands to its end, for version texts of the given
// lengths; 0 after the message naming the first invalid line.
int check_readme_text(size_t org_length, size_t new_length);
