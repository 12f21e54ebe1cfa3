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

int find_name(int column, const char *name) {
    for (int row = 0; row < TABLE_MAX; ++row) {
        if (file_table[row][column].end) {
            break;
        }
        if (equal_ignoring_case(file_table[row][column].name, name)) {
            return row;
        }
    }
    return NOT_FOUND_ROW;
}
