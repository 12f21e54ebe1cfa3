// A control file that a run has written is read back as the next difference run will read
// it, before the run reports it made or puts it in place: what the next run would refuse
// fails this run instead.
#pragma once

// Reads the control file written at `path`: its header, its files section for an original
// of the version text `version` (in the run's order), the empty line that ends the section,
// the readme line and, when the document is wanted, the readme text for versions of any
// length. Messages name ctl_path, the control file the written one is or becomes. 0 after the
// message of the first fault.
int read_back_control_file(const char *path, const char *version);
