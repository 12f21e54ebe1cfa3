// How the difference tool is called: "VDP.exe" with one of its argument forms, the
// difference file's name always last; exit status 0 is success. Every call is told not to
// sync the file (VDP_SYNC=0): the run syncs it once it is whole (sync_difference_file).
#pragma once

struct work_meanwhile;

enum vdp_form { VDP_REMOVAL, VDP_CHANGE, VDP_ADDITION, VDP_RENAME, VDP_EMPTY };

// `first` and `second` are the form's paths (`second` unused by an addition, both by the
// difference file without entries). `meanwhile` (nullptr: none) is done while VDP.exe runs.
int call_vdp(vdp_form form, const char *first, const char *second,
             const work_meanwhile *meanwhile = nullptr);
