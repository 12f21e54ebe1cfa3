/*
 * Fills one column of the shared table from a directory search and finds names in it by key. The
 * end mark after the last entry stops the walk that builds an index. An index holds row numbers,
 * so refilling the column makes it stale.
 */
#include "archive/file_table.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "run/messages.h"

#include <cstring>

file_slot file_table[TABLE_ROWS][TABLE_COLUMNS];

int list_directory(int column, const char *dir) {
    char pattern[2 * PATH_CAP];
    std::strcpy(pattern, dir);
    std::strcat(pattern, ALL_FILES);
    dir_listing found;
    if (os.search(pattern, 0, &found) == SEARCH_ERROR) {
        return 0;
    }
    int row = 0;
    for (const dir_entry &entry : found.entries) {
        // A 1025th entry fails here, which keeps row 1024 free for the end mark.
        if (row == TABLE_MAX) {
            print_error(MSG_TOO_MANY_FILES, {pattern});
            return 0;
        }
        file_slot &slot = file_table[row][column];
        std::strcpy(slot.name, entry.name);
        slot.end = 0;
        ++row;
    }
    file_table[row][column].end = 1;
    return 1;
}

column_index index_column(int column) {
    column_index index;
    for (int row = 0; row < TABLE_MAX && !file_table[row][column].end; ++row) {
        // emplace keeps an existing key, so of equal names the lowest row stays.
        index.emplace(name_key(file_table[row][column].name), row);
    }
    return index;
}

int find_indexed(const column_index &index, const char *name) {
    auto found = index.find(name_key(name));
    return found != index.end() ? found->second : NOT_FOUND_ROW;
}
