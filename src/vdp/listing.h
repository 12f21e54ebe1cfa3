// VDP.exe -l: one line per entry on standard output.
#pragma once

enum listing_form {
    LIST_FOR_PEOPLE,    // a title, then columns aligned with blanks
    LIST_TAB_SEPARATED, // no title; the fields of an entry separated by tabs, for scripts
};

// 1 when the patch was read whole; otherwise 0 after a message (nothing is listed then).
int list_patch(const char *patch, listing_form form);
