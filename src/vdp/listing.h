// VDP.exe -l: one line per entry on standard output.
#pragma once

// 1 when the patch was read whole; otherwise 0 after a message (nothing is listed then).
int list_patch(const char *patch);
