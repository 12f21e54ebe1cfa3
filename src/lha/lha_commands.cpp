#include "lha/lha_commands.h"

#include "lha/lzh_reader.h"
#include "lha/messages.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// The longest DOS name, "NAMENAME.EXT".
constexpr size_t LONGEST_DOS_NAME = DOS_BASE_MAX + 1 + DOS_EXTENSION_MAX;
constexpr size_t NAME_COLUMN_WIDTH = 12;
constexpr size_t NUMBER_COLUMN_WIDTH = 10;
constexpr size_t METHOD_COLUMN_WIDTH = 5;

// A member is named by the file it would become; a name that is empty once its directory
// part is gone is shown with that part.
std::string shown_name(const lzh_member &member) {
    return printable(member.name.empty() ? member.path : member.name);
}

struct end_message {
    archive_end end;
    const char *message;
};

const end_message END_MESSAGES[] = {
    {END_TRUNCATED, LHA_TRUNCATED},
    {END_DAMAGED, LHA_DAMAGED},
    {END_NOT_LZH, LHA_NOT_LZH},
    {END_READ_FAULT, LHA_CANNOT_READ},
};

// 1 when the walk reached the archive's proper end.
int report_walk_end(const char *archive_path, const lzh_archive *archive) {
    for (const end_message &end : END_MESSAGES) {
        if (end.end == walk_end(archive)) {
            print_error(end.message, {archive_path});
            return 0;
        }
    }
    return 1;
}

lzh_archive *open_for_walk(const char *path) {
    file_info info;
    if (std::strlen(path) >= PATH_CAP || !os.get_file_info(path, &info)) {
        print_error(LHA_NOT_FOUND, {path});
        return nullptr;
    }
    // Only a regular file is opened: a FIFO or a device would block or never end.
    if (!info.is_file) {
        print_error(LHA_NOT_A_FILE, {path});
        return nullptr;
    }
    lzh_archive *archive = open_archive(path);
    if (archive == nullptr) {
        print_error(LHA_CANNOT_READ, {path});
    }
    return archive;
}

typedef int (*member_action)(lzh_archive *archive, const lzh_member &member, void *context);

// Runs `action` on every member (every file member when `files_only`), to the end of the
// archive; 1 when the action succeeded for each and the archive ended properly.
int walk(const char *archive_path, bool files_only, member_action action, void *context) {
    lzh_archive *archive = open_for_walk(archive_path);
    if (archive == nullptr) {
        return 0;
    }
    int all = 1;
    lzh_member member;
    while (next_member(archive, &member)) {
        if ((member.is_file || !files_only) && !action(archive, member, context)) {
            all = 0;
        }
    }
    all = report_walk_end(archive_path, archive) && all;
    close_archive(archive);
    return all;
}

int accept_method(const lzh_member &member) {
    if (method_known(member)) {
        return 1;
    }
    print_error(LHA_UNKNOWN_METHOD, {shown_name(member), printable(member.method)});
    return 0;
}

// A cut or unreadable archive is reported once, at the end of the walk.
int accept_content(const lzh_member &member, member_data result, const std::string &path) {
    switch (result) {
    case DATA_WHOLE:
        return 1;
    case DATA_CRC_MISMATCH:
        print_error(LHA_CRC_MISMATCH, {shown_name(member)});
        return 0;
    case DATA_SINK_FAULT:
        print_error(LHA_CANNOT_WRITE, {path});
        return 0;
    case DATA_TRUNCATED:
    case DATA_READ_FAULT:
        return 0;
    }
    return 0;
}

// ---- e -----------------------------------------------------------------------------------

struct extraction {
    std::string prefix;              // the target directory with its separator, or ""
    dir_batch *dir;                  // the target directory, for its new files
    std::set<std::string> name_keys; // the name key of every name accepted so far
};

int accept_name(const lzh_member &member, extraction *target) {
    name_verdict verdict = check_dos_name(member.name);
    if (verdict != NAME_FITS) {
        print_error(verdict == NAME_TOO_LONG ? LHA_NAME_TOO_LONG : LHA_NAME_UNUSABLE,
                    {shown_name(member)});
        return 0;
    }
    if (!target->name_keys.insert(name_key(member.name)).second) {
        print_error(LHA_NAME_TWICE, {shown_name(member)});
        return 0;
    }
    return 1;
}

int write_to_file(void *context, const uint8_t *data, size_t size) {
    return os.raw_write(static_cast<raw_file *>(context), data, size);
}

int give_time_and_attribute(const std::string &path, const lzh_member &member) {
    if (!os.set_file_time(path.c_str(), member.mtime)) {
        return 0;
    }
    return (member.attr & ATTR_READ_ONLY) == 0 || os.set_read_only(path.c_str(), true);
}

int extract_member(lzh_archive *archive, const lzh_member &member, void *context) {
    extraction *target = static_cast<extraction *>(context);
    if (!accept_name(member, target) || !accept_method(member)) {
        return 0;
    }
    std::string path = target->prefix + member.name;
    // Created exclusively: a file that is there already, in any case, is never overwritten.
    raw_file *file = os.create_raw_in(target->dir, member.name.c_str());
    if (file == nullptr) {
        file_info info;
        print_error(os.get_file_info(path.c_str(), &info) ? LHA_ALREADY_EXISTS : LHA_CANNOT_WRITE,
                    {path});
        return 0;
    }
    member_data result = read_member(archive, member, write_to_file, file);
    if (!os.raw_close(file) && result == DATA_WHOLE) {
        result = DATA_SINK_FAULT;
    }
    if (result == DATA_WHOLE && !give_time_and_attribute(path, member)) {
        result = DATA_SINK_FAULT;
    }
    if (result != DATA_WHOLE) {
        os.delete_file(path.c_str());
    }
    return accept_content(member, result, path);
}

// The target directory as a prefix for names; it must exist and leave room for any DOS name.
int target_prefix(const char *dir, std::string *prefix) {
    size_t length = std::strlen(dir);
    prefix->assign(dir);
    if (length == 0) {
        return 1;
    }
    file_info info;
    if (length + 1 + LONGEST_DOS_NAME >= PATH_CAP || !os.get_file_info(dir, &info) ||
        !info.is_dir) {
        print_error(LHA_NOT_FOUND, {dir});
        return 0;
    }
    if (!ends_in_separator(*prefix)) {
        prefix->push_back(SEPARATOR);
    }
    return 1;
}

// ---- t -----------------------------------------------------------------------------------

int test_member(lzh_archive *archive, const lzh_member &member, void *name_members) {
    if (!accept_method(member) ||
        !accept_content(member, read_member(archive, member, nullptr, nullptr), "")) {
        return 0;
    }
    if (*static_cast<bool *>(name_members)) {
        print_output(LHA_TESTED, {shown_name(member)});
    }
    return 1;
}

// ---- l -----------------------------------------------------------------------------------

struct listing {
    size_t count;
    uint64_t size;
    uint64_t packed_size;
};

// `text` with blanks after it up to `width` columns.
std::string left_aligned(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// A number with blanks before it up to the width of a number column.
std::string right_aligned(uint64_t number) {
    std::string text = std::to_string(number);
    if (text.size() < NUMBER_COLUMN_WIDTH) {
        text.insert(0, NUMBER_COLUMN_WIDTH - text.size(), ' ');
    }
    return text;
}

std::string listed_date(uint16_t date) {
    unsigned year = (date >> 9) + 1980u;
    unsigned month = (date >> 5) & 0x0Fu;
    unsigned day = date & 0x1Fu;
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
    return text;
}

std::string listed_time(uint16_t time) {
    unsigned hour = time >> 11;
    unsigned minute = (time >> 5) & 0x3Fu;
    unsigned second = (time & 0x1Fu) * 2;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", hour, minute, second);
    return text;
}

int list_member(lzh_archive *, const lzh_member &member, void *context) {
    listing *totals = static_cast<listing *>(context);
    if (totals->count == 0) {
        print_output(LHA_LIST_HEAD);
        print_output(LHA_LIST_RULE);
    }
    ++totals->count;
    totals->size += member.size;
    totals->packed_size += member.packed_size;
    print_output(LHA_LIST_MEMBER, {left_aligned(printable(member.path), NAME_COLUMN_WIDTH),
                                   right_aligned(member.size), right_aligned(member.packed_size),
                                   left_aligned(printable(member.method), METHOD_COLUMN_WIDTH),
                                   listed_date(member.dos_date), listed_time(member.dos_time)});
    return 1;
}

void list_totals(const listing &totals) {
    if (totals.count == 0) {
        return;
    }
    print_output(LHA_LIST_RULE);
    print_output(LHA_LIST_TOTALS, {right_aligned(totals.count), right_aligned(totals.size),
                                   right_aligned(totals.packed_size)});
}

} // namespace

int extract_members(const char *archive, const char *dir) {
    extraction target;
    if (!target_prefix(dir, &target.prefix)) {
        return 0;
    }
    target.dir = os.open_dir_batch(dir);
    if (target.dir == nullptr) {
        print_error(LHA_CANNOT_WRITE, {dir});
        return 0;
    }
    int all = walk(archive, true, extract_member, &target);
    os.close_dir_batch(target.dir);
    return all;
}

int test_members(const char *archive, bool name_members) {
    return walk(archive, true, test_member, &name_members);
}

int list_members(const char *archive) {
    listing totals{};
    int clean = walk(archive, false, list_member, &totals);
    list_totals(totals);
    return clean;
}
