#include "lha/lha_commands.h"

#include "lha/lzh_reader.h"
#include "lha/messages.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// The longest DOS name, "NAMENAME.EXT".
constexpr size_t LONGEST_DOS_NAME = DOS_BASE_MAX + 1 + DOS_EXTENSION_MAX;
constexpr size_t LIST_NAME_WIDTH = 12;

void report(const std::string &subject, const char *phrase) {
    os.put_error_raw(subject.data(), subject.size());
    os.put_error(phrase);
}

// A member is named by the file it would become; a name that is empty once its directory
// part is gone is shown with that part.
std::string shown_name(const lzh_member &member) {
    return printable(member.name.empty() ? member.path : member.name);
}

void report_member(const lzh_member &member, const char *phrase) {
    report(shown_name(member), phrase);
}

struct end_message {
    archive_end end;
    const char *phrase;
};

const end_message END_MESSAGES[] = {
    {END_TRUNCATED, MSG_TRUNCATED},
    {END_DAMAGED, MSG_DAMAGED},
    {END_NOT_LZH, MSG_NOT_LZH},
    {END_READ_FAULT, MSG_CANNOT_READ},
};

// 1 when the walk reached the archive's proper end.
int report_walk_end(const char *archive_path, const lzh_archive *archive) {
    for (const end_message &message : END_MESSAGES) {
        if (message.end == walk_end(archive)) {
            report(archive_path, message.phrase);
            return 0;
        }
    }
    return 1;
}

lzh_archive *open_for_walk(const char *path) {
    file_info info;
    if (std::strlen(path) >= PATH_CAP || !os.get_file_info(path, &info)) {
        report(path, MSG_NOT_FOUND);
        return nullptr;
    }
    lzh_archive *archive = info.is_dir ? nullptr : open_archive(path);
    if (archive == nullptr) {
        report(path, MSG_CANNOT_READ);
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
    std::string name = shown_name(member);
    std::string method = printable(member.method);
    os.put_error_raw(name.data(), name.size());
    os.put_error(MSG_UNKNOWN_METHOD);
    os.put_error_raw(method.data(), method.size());
    os.put_error(MSG_UNKNOWN_METHOD_END);
    return 0;
}

// A cut or unreadable archive is reported once, at the end of the walk.
int accept_content(const lzh_member &member, member_data result, const std::string &path) {
    switch (result) {
    case DATA_WHOLE:
        return 1;
    case DATA_CRC_MISMATCH:
        report_member(member, MSG_CRC_MISMATCH);
        return 0;
    case DATA_SINK_FAULT:
        report(path, MSG_CANNOT_WRITE);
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
    std::set<std::string> name_keys; // the name key of every name accepted so far
};

int accept_name(const lzh_member &member, extraction *target) {
    name_verdict verdict = check_dos_name(member.name);
    if (verdict != NAME_FITS) {
        report_member(member, verdict == NAME_TOO_LONG ? MSG_NAME_TOO_LONG : MSG_NAME_UNUSABLE);
        return 0;
    }
    if (!target->name_keys.insert(name_key(member.name)).second) {
        report_member(member, MSG_NAME_TWICE);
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
    raw_file *file = os.create_raw(path.c_str());
    if (file == nullptr) {
        file_info info;
        report(path, os.get_file_info(path.c_str(), &info) ? MSG_ALREADY_EXISTS : MSG_CANNOT_WRITE);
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
        report(dir, MSG_NOT_FOUND);
        return 0;
    }
    if (!ends_in_separator(*prefix)) {
        prefix->push_back(SEPARATOR);
    }
    return 1;
}

// ---- t -----------------------------------------------------------------------------------

int test_member(lzh_archive *archive, const lzh_member &member, void *) {
    return accept_method(member) &&
           accept_content(member, read_member(archive, member, nullptr, nullptr), "");
}

// ---- l -----------------------------------------------------------------------------------

struct listing {
    size_t count;
    uint64_t size;
    uint64_t packed_size;
};

void put_output(const std::string &bytes) {
    os.put_output_raw(bytes.data(), bytes.size());
}

int list_member(lzh_archive *, const lzh_member &member, void *context) {
    listing *totals = static_cast<listing *>(context);
    if (totals->count == 0) {
        os.put_output(MSG_LIST_HEAD);
        os.put_output(MSG_LIST_RULE);
    }
    ++totals->count;
    totals->size += member.size;
    totals->packed_size += member.packed_size;
    std::string name = printable(member.path);
    if (name.size() < LIST_NAME_WIDTH) {
        name.append(LIST_NAME_WIDTH - name.size(), ' ');
    }
    char columns[128];
    std::snprintf(columns, sizeof columns,
                  " %10" PRIu64 " %10" PRIu64 " %-5s %04u-%02u-%02u %02u:%02u:%02u\n", member.size,
                  member.packed_size, printable(member.method).c_str(),
                  (member.dos_date >> 9) + 1980u, (member.dos_date >> 5) & 0x0Fu,
                  member.dos_date & 0x1Fu, member.dos_time >> 11u, (member.dos_time >> 5) & 0x3Fu,
                  (member.dos_time & 0x1Fu) * 2);
    put_output(name);
    put_output(columns);
    return 1;
}

void list_totals(const listing &totals) {
    if (totals.count == 0) {
        return;
    }
    char count[32];
    char sizes[64];
    std::snprintf(count, sizeof count, "%10zu", totals.count);
    std::snprintf(sizes, sizeof sizes, " %10" PRIu64 " %10" PRIu64 "\n", totals.size,
                  totals.packed_size);
    os.put_output(MSG_LIST_RULE);
    put_output(count);
    os.put_output(MSG_LIST_COUNT_UNIT);
    put_output(sizes);
}

} // namespace

int extract_members(const char *archive, const char *dir) {
    extraction target;
    if (!target_prefix(dir, &target.prefix)) {
        return 0;
    }
    return walk(archive, true, extract_member, &target);
}

int test_members(const char *archive) {
    return walk(archive, true, test_member, nullptr);
}

int list_members(const char *archive) {
    listing totals{};
    int clean = walk(archive, false, list_member, &totals);
    list_totals(totals);
    return clean;
}
