/*
 * Writes the file table as entry lines that read_entry_line can take apart again, and copies what
 * is left of cfg_file behind them. The rows have to be written first, because the blank line from
 * copy_cfg_tail ends the section.
 */
#include "control/writer.h"

#include "archive/file_table.h"
#include "platform/console.h"
#include "run/line_reader.h"
#include "run/messages.h"

#include <cstring>

namespace {

// A pattern and the spaces after it are this wide.
constexpr size_t PATTERN_FIELD = 13;

void make_entry_line(int row, char *line) {
    const file_slot &pattern = file_table[row][COL_PATTERN];
    char *p = line;
    // The reader accepts this mark only as the first byte of the line, so it goes before the tab.
    if (pattern.no_diff) {
        *p++ = '!';
    }
    *p++ = '\t';
    size_t length = std::strlen(pattern.name);
    std::memcpy(p, pattern.name, length);
    p += length;
    for (size_t i = length; i < PATTERN_FIELD; ++i) {
        *p++ = ' ';
    }
    std::strcpy(p, file_table[row][COL_MEMBER].name);
    std::strcat(p, "\n");
}

} // namespace

int write_files_section(const char *path, text_file *stream) {
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_PATTERN].end; ++row) {
        char line[PATH_CAP];
        make_entry_line(row, line);
        if (os.text_write(stream, line) != 1) {
            print_error(MSG_CANNOT_WRITE, {path});
            return 0;
        }
    }
    return 1;
}

int copy_cfg_tail() {
    bool first = true;
    for (;;) {
        char line[PATH_CAP];
        int got = next_line(cfg_file, cfg_path, line);
        if (got != READ_LINE) {
            return got == READ_END ? 1 : 0;
        }
        // The blank line is written only once there is a line to copy; with cfg_file already at
        // its end, nothing is added.
        if ((first && os.text_write(ctl_file, "\n") != 1) || os.text_write(ctl_file, line) != 1) {
            print_error(MSG_CANNOT_WRITE, {ctl_path});
            return 0;
        }
        first = false;
    }
}
