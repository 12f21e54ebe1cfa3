/*
 * Fetches one line of a text file, testing for the end first and reporting a fault itself.
 */
#include "run/line_reader.h"

#include "platform/console.h"
#include "run/messages.h"

int next_line(text_file *file, const char *path, char *buf) {
    if (os.text_at_end(file)) {
        return READ_END;
    }
    int got = os.text_read_line(file, buf, PATH_CAP);
    if (got == READ_FAULT) {
        print_error(MSG_CANNOT_READ, {path});
    }
    return got;
}
