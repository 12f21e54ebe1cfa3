/*
 * Writes messages to standard error piece by piece, outside text by pointer and length, fixed
 * phrases through put_error. The longer reports are built from the shorter ones, so the order of
 * calls is the order of the text.
 */
#include "vdp/report.h"

#include "platform/dos_names.h"
#include "platform/platform.h"
#include "vdp/messages.h"

void report(const std::string &path, const char *phrase) {
    os.put_error_raw(path.data(), path.size());
    os.put_error(phrase);
}

void report_entry(const char *patch, size_t number, const char *phrase) {
    report(patch, MSG_ENTRY_OF);
    std::string digits = std::to_string(number);
    os.put_error_raw(digits.data(), digits.size());
    os.put_error(phrase);
}

void report_entry_name(const char *patch, size_t number, const std::string &name,
                       const char *phrase) {
    // MSG_ENTRY_NAME follows the number here; the caller's phrase closes the message after the
    // name.
    report_entry(patch, number, MSG_ENTRY_NAME);
    std::string shown = printable(name);
    os.put_error_raw(shown.data(), shown.size());
    os.put_error(phrase);
}

void report_rename(const std::string &from, const std::string &to) {
    report_pair(from, MSG_ARROW, to, MSG_RENAME_FAILED);
}

void report_pair(const std::string &first, const char *join, const std::string &second,
                 const char *phrase) {
    report(first, join);
    report(second, phrase);
}
