#include "output/rewrite.h"

#include "archive/file_table.h"
#include "archive/versions.h"
#include "control/files_section.h"
#include "control/read_back.h"
#include "control/syntax.h"
#include "control/writer.h"
#include "output/document.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "run/file_names.h"
#include "run/line_reader.h"
#include "run/messages.h"

#include <cstring>
#include <set>
#include <string>

namespace {

void print_tmp_unwritable() {
    print_error(MSG_CANNOT_WRITE, {tmp_ctl_path});
}

void set_new_row(int row, const char *name) {
    file_slot &pattern = file_table[row][COL_PATTERN];
    file_slot &member = file_table[row][COL_MEMBER];
    pattern = {};
    member = {};
    std::strcpy(member.name, name);
    std::strcpy(pattern.name, name);
    insert_version(pattern.name, ver_mask);
}

int count_rows_of_next_table() {
    int rows = 0;
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_PATTERN].end; ++row) {
        rows += file_table[row][COL_PATTERN].erased ? 0 : 1;
    }
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_NEW_FOUND].end; ++row) {
        rows += file_table[row][COL_NEW_FOUND].paired ? 0 : 1;
    }
    return rows;
}

// Listing order: the kept rows in their order, then every new file; refused before anything
// moves when the next table would not fit.
int drop_erased_and_append_new() {
    if (count_rows_of_next_table() > TABLE_MAX) {
        print_error(MSG_TOO_MANY_FILES, {ctl_path});
        return 0;
    }
    int write = 0;
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_PATTERN].end; ++row) {
        if (file_table[row][COL_PATTERN].erased) {
            continue;
        }
        file_table[write][COL_PATTERN] = file_table[row][COL_PATTERN];
        file_table[write][COL_MEMBER] = file_table[row][COL_MEMBER];
        ++write;
    }
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_NEW_FOUND].end; ++row) {
        if (!file_table[row][COL_NEW_FOUND].paired) {
            set_new_row(write++, file_table[row][COL_NEW_FOUND].name);
        }
    }
    file_table[write][COL_PATTERN].end = 1;
    file_table[write][COL_MEMBER].end = 1;
    return 1;
}

// The name keys of the members marked "!".
std::set<std::string> marked_members() {
    std::set<std::string> marked;
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_PATTERN].end; ++row) {
        if (file_table[row][COL_PATTERN].no_diff) {
            marked.insert(name_key(file_table[row][COL_MEMBER].name));
        }
    }
    return marked;
}

// Directory order: every file of the new work directory, its own name as member. A "!" mark
// stays with the file it was given to, wherever that file now stands; a new file has none.
int relist_new_table() {
    std::set<std::string> marked = marked_members();
    if (list_directory(COL_PATTERN, new_arc.work_dir) != 1) {
        return 0;
    }
    int row = 0;
    for (; row < TABLE_MAX && !file_table[row][COL_PATTERN].end; ++row) {
        file_slot &pattern = file_table[row][COL_PATTERN];
        file_slot &member = file_table[row][COL_MEMBER];
        std::strcpy(member.name, pattern.name);
        member.end = 0;
        pattern.no_diff = marked.count(name_key(member.name)) != 0 ? 1 : 0;
        insert_version(pattern.name, ver_mask);
    }
    file_table[row][COL_MEMBER].end = 1;
    return 1;
}

int prepare_next_table() {
    if (opt_no_rewrite == 1) {
        return 1;
    }
    int prepared = opt_dir_order == 1 ? relist_new_table() : drop_erased_and_append_new();
    if (prepared == 1) {
        settle_row_forms(new_arc.version);
    }
    return prepared;
}

// The file that the rewrite replaces: the control file itself, or the file a symbolic link
// of that name leads to, so that the link stays a link.
char ctl_target[PATH_CAP];

// A read-only control file is not replaced, as DOS could not have deleted it.
int find_replaceable_target() {
    file_info info;
    if (os.real_path(ctl_path, ctl_target, PATH_CAP) != 1 ||
        os.get_file_info(ctl_target, &info) != 1 || info.read_only) {
        print_error(MSG_CANNOT_WRITE, {ctl_path});
        return 0;
    }
    return 1;
}

int open_temporary_control_file() {
    std::memcpy(tmp_ctl_path, ctl_target, name_part(ctl_target));
    tmp_ctl_path[name_part(ctl_target)] = 0;
    if (os.create_unique_file(tmp_ctl_path, PATH_CAP) != 1) {
        print_error(MSG_NO_TEMP_FILE, {tmp_ctl_path});
        return 0;
    }
    run_flags2.tmp_ctl_made = 1;
    tmp_ctl_file = os.open_text_empty(tmp_ctl_path);
    if (tmp_ctl_file == nullptr) {
        print_error(MSG_TEMP_FILE_GONE, {tmp_ctl_path});
        return 0;
    }
    return 1;
}

int write_new_control_file() {
    if (find_replaceable_target() != 1 || prepare_next_table() != 1 ||
        open_temporary_control_file() != 1 ||
        read_through_key(KEY_FILES, tmp_ctl_file, tmp_ctl_path) != 1 ||
        write_files_section(tmp_ctl_path, tmp_ctl_file) != 1 || skip_files_section() != 1) {
        return 0;
    }
    if (os.text_write(tmp_ctl_file, "\n") != 1) {
        print_tmp_unwritable();
        return 0;
    }
    return read_through_key(KEY_README, tmp_ctl_file, tmp_ctl_path);
}

// Closing is where a full disk shows at the latest.
int close_outputs() {
    if (tmp_ctl_file != nullptr) {
        int closed = os.text_close(tmp_ctl_file);
        tmp_ctl_file = nullptr;
        if (closed != 1) {
            print_tmp_unwritable();
            return 0;
        }
    }
    if (doc_file != nullptr) {
        int closed = os.text_close(doc_file);
        doc_file = nullptr;
        if (closed != 1) {
            print_error(MSG_CANNOT_WRITE, {doc_name});
            return 0;
        }
    }
    return 1;
}

// The new control file takes the old one's place in one step, with the old one's mode, so
// there is never a moment without a control file; if that fails, the old one stays as it was.
int replace_control_file() {
    if (os.copy_mode(ctl_target, tmp_ctl_path) != 1) {
        print_tmp_unwritable();
        return 0;
    }
    if (os.replace_file(tmp_ctl_path, ctl_target) == 1) {
        return 1;
    }
    print_error(MSG_RENAME_FAILED, {tmp_ctl_path, ctl_target});
    return 0;
}

} // namespace

int finish_control_file() {
    if (os.text_rewind(ctl_file) != 1) {
        print_error(MSG_CANNOT_READ, {ctl_path});
        return 0;
    }
    bool rewrite = run_flags.set_changed;
    int positioned = rewrite ? write_new_control_file() : find_readme_line();
    if (positioned != 1 || copy_readme_section() != 1 || close_outputs() != 1) {
        return 0;
    }
    if (!rewrite) {
        return 1;
    }
    // The next run's original is this run's new release.
    return read_back_control_file(tmp_ctl_path, new_arc.version) == 1 ? replace_control_file() : 0;
}
