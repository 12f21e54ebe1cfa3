// The difference document: the readme section of the control file with its %variables%
// replaced by the facts of this run. The same pass copies the readme section into the new
// control file during a rewrite.
#pragma once

// Reads the control file from just after its readme line to its end.
int copy_readme_section();
