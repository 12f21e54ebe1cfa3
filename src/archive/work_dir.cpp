#include "archive/work_dir.h"

#include "archive/file_table.h"
#include "platform/console.h"
#include "run/file_names.h"
#include "run/helpers.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr const char *TMP_VARIABLE = "TMP";
// Where Linux keeps its temporary directory, when TMP does not say.
constexpr const char *TMPDIR_VARIABLE = "TMPDIR";
constexpr const char *TMP_DEFAULT = ".";
constexpr const char *ARCHIVER = "LHA.exe";
constexpr const char *EXTRACT_COMMAND = "e";

void mark_work_dir_made(const archive_spec *spec) {
    if (spec == &org_arc) {
        run_flags.org_dir_made = 1;
    } else {
        run_flags.new_dir_made = 1;
    }
}

} // namespace

int make_work_dir(char *buf) {
    const char *tmp = os.get_env(TMP_VARIABLE);
    // A variable set to nothing names no directory; it would put work directories in the root.
    if (tmp == nullptr || *tmp == 0) {
        tmp = os.get_env(TMPDIR_VARIABLE);
    }
    if (tmp == nullptr || *tmp == 0) {
        tmp = TMP_DEFAULT;
    }
    if (std::strlen(tmp) >= PATH_CAP) {
        buf[0] = 0;
        return 0;
    }
    std::strcpy(buf, tmp);
    if (add_backslash(buf) != 1 || os.create_unique_directory(buf, WORK_DIR_MAX) != 1) {
        return 0;
    }
    return add_backslash(buf);
}

int extract_archive(const char *archive, const char *work_dir) {
    const char *argv[] = {ARCHIVER, EXTRACT_COMMAND, archive, work_dir, nullptr};
    return run_helper(ARCHIVER, argv);
}

int remove_work_dir(const char *work_dir) {
    char path[2 * PATH_CAP];
    size_t dir_length = name_part(work_dir);
    std::memcpy(path, work_dir, dir_length);
    std::strcpy(path + dir_length, ALL_FILES);
    dir_listing found;
    if (os.search(path, SEARCH_QUIET, &found) == SEARCH_FOUND) {
        for (const dir_entry &entry : found.entries) {
            std::strcpy(path + dir_length, entry.name);
            os.delete_file(path);
        }
    }
    std::memcpy(path, work_dir, dir_length);
    path[dir_length] = 0;
    strip_backslash(path);
    os.remove_directory(path);
    return 1;
}

int prepare_work_dir(archive_spec *spec) {
    if (spec->is_dir) {
        std::strcpy(spec->work_dir, spec->path);
        if (add_backslash(spec->work_dir) == 1 && std::strlen(spec->work_dir) < WORK_DIR_MAX) {
            mark_work_dir_made(spec);
            return 1;
        }
        print_error(MSG_NOT_FOUND, {spec->path});
        return 0;
    }
    if (make_work_dir(spec->work_dir) != 1) {
        print_error(MSG_NO_TEMP_DIR, {spec->work_dir});
        return 0;
    }
    // Marked before anything is extracted, so that the clean-up removes the directory
    // whenever the run ends, also when it fails in the extraction or is interrupted there.
    mark_work_dir_made(spec);
    if (extract_archive(spec->path, spec->work_dir) == 1) {
        return 1;
    }
    print_error(MSG_EXTRACT_FAILED, {spec->path});
    return 0;
}
