// The difference document: the readme section of the control file with its %variables%
// replaced by the facts of this run. The same pass copies the readme section into the new
// control file during a rewrite.
#pragma once

#include <cstdint>
#include <string>

// Reads the control file from just after its readme line to its end.
int copy_readme_section();

// Two decimal digits with a leading zero, for 0 to 99.
std::string two_digits(unsigned number);
