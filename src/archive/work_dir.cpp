#include "archive/work_dir.h"

#include "archive/file_table.h"
#include "platform/console.h"
#include "run/file_names.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr const char *TMP_VARIABLE = "TMP";
constexpr const char *TMP_DEFAULT = ".";
constexpr const char *ARCHIVER = "LHA.exe";
constexpr const char *EXTRACT_COMMAND = "e";

} // namespace

int make_work_dir(char *buf) {
    const char *tmp = os.get_env(TMP_VARIABLE);
    if (tmp == nullptr) {
        tmp = TMP_DEFAULT;
    }
    if (std::strlen(tmp) >= PATH_CAP) {
        buf[0] = 0;
        return 0;
    }
    std::strcpy(buf, tmp);
    if (add_backslash(buf) != 1 || os.create_unique_file(buf, WORK_DIR_MAX) != 1) {
        return 0;
    }
    os.delete_file(buf);
    if (os.make_directory(buf) != 1) {
        return 0;
    }
    return add_backslash(buf);
}

int extract_archive(const char *archive, const char *work_dir) {
    const char *argv[] = {ARCHIVER, EXTRACT_COMMAND, archive, work_dir, nullptr};
    return os.run_program(ARCHIVER, argv) == 0 ? 1 : 0;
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
            return 1;
        }
        print_error(MSG_NOT_FOUND, {spec->path});
        return 0;
    }
    if (make_work_dir(spec->work_dir) != 1) {
        print_error(MSG_NO_TEMP_DIR, {spec->work_dir});
        return 0;
    }
    if (extract_archive(spec->path, spec->work_dir) == 1) {
        return 1;
    }
    print_error(MSG_EXTRACT_FAILED, {spec->path});
    remove_work_dir(spec->work_dir);
    return 0;
}
