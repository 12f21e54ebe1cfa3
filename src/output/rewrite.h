// The final pass over the control file: when files were added or removed, the files section
// is rewritten for the next version through a temporary file beside the control file; in every
// case the document is written from the readme section.
#pragma once

int finish_control_file();
