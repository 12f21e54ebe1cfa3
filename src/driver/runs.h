// The two runs of vorsa: making the control file of an original release, and making the
// difference file (with its document) and bringing the control file up to date.
#pragma once

// 1 the control file was made; -1 (only under -i) one exists already and is used unchanged;
// 0 failure after its message.
int creation_run();

// `ctl_from_creation`: the creation run of this process made the control file, which then
// goes again after a successful run.
int difference_run(bool ctl_from_creation);
