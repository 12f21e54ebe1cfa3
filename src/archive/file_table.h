// The one table of file names that every stage of a run works on: the two columns of the
// control file's files section and the names found in the two work directories, each name
// with the flags that one stage learns and the next acts on.
#pragma once

#include "run/run_state.h"

#include <string>
#include <unordered_map>

inline constexpr int TABLE_MAX = 1024;           // entries per column
inline constexpr int TABLE_ROWS = TABLE_MAX + 1; // the last row only ends a full column
inline constexpr int NOT_FOUND_ROW = TABLE_MAX;

enum table_column { COL_PATTERN = 0, COL_MEMBER = 1, COL_ORG_FOUND = 2, COL_NEW_FOUND = 3 };
inline constexpr int TABLE_COLUMNS = 4;

// The search pattern that lists every file of a directory.
inline constexpr const char *ALL_FILES = "*.*";

struct file_slot {
    unsigned erased : 1;   // gone from the new archive; its removal entry was made
    unsigned matched : 1;  // a member and the found name equal to it
    unsigned paired : 1;   // this new file is the counterpart of a files-section row
    unsigned no_diff : 1;  // never compared, never differenced ("!" in the files section)
    unsigned end : 1;      // this row is past the last entry of the column
    unsigned own_name : 1; // versioned as itself: a plain row beside another (files_section.h)
    char name[NAME_CAP];
};

extern file_slot file_table[TABLE_ROWS][TABLE_COLUMNS];

// Fills a column with the normal files of `dir` (ending in a separator), in directory order.
int list_directory(int column, const char *dir);

// The first row of every name of a column, by name key: for finding many names in a column
// whose names stay as they are meanwhile, each in one step instead of a walk down the column.
using column_index = std::unordered_map<std::string, int>;
column_index index_column(int column);

// The row of the first entry of the indexed column equal to `name` ignoring ASCII case, or
// NOT_FOUND_ROW.
int find_indexed(const column_index &index, const char *name);
