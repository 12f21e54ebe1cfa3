#include "difference/renames.h"

#include "archive/work_dir.h"
#include "difference/work_paths.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_state.h"

#include <cstring>

namespace {

int rename_or_report(const char *from, const char *to) {
    if (os.rename_file(from, to) == 1) {
        return 1;
    }
    print_error(MSG_RENAME_FAILED, {from, to});
    return 0;
}

// The directory of links is made with the first changed file and removed by the clean-up.
int have_link_dir() {
    if (run_flags2.link_dir_made) {
        return 1;
    }
    if (make_work_dir(link_dir) != 1) {
        print_error(MSG_NO_TEMP_DIR, {link_dir});
        return 0;
    }
    run_flags2.link_dir_made = 1;
    return 1;
}

// The entries of a release directory, listed with its first changed file instead of once for
// every one: the run never writes that directory.
dir_batch *release_entries = nullptr;

// Where a rename would fail because the versioned name is taken, the link fails too.
bool taken_by_another(const char *old_path, const char *versioned) {
    if (equal_ignoring_case(old_path, versioned)) {
        return false;
    }
    if (release_entries == nullptr) {
        release_entries = os.open_dir_batch(org_arc.work_dir);
    }
    return release_entries != nullptr
               ? batch_holds(release_entries, versioned + name_part(versioned))
               : os.kind_of_path(versioned) != PATH_FREE;
}

} // namespace

int give_versioned_name(const char *old_path, const char *versioned, char *call_path) {
    if (!org_arc.is_dir) {
        std::strcpy(call_path, versioned);
        return rename_or_report(old_path, versioned);
    }
    if (taken_by_another(old_path, versioned)) {
        print_error(MSG_RENAME_FAILED, {old_path, versioned});
        return 0;
    }
    if (have_link_dir() != 1) {
        return 0;
    }
    work_path(call_path, link_dir, versioned + name_part(versioned));
    if (os.link_file(old_path, call_path) == 1) {
        return 1;
    }
    print_error(MSG_LINK_FAILED, {old_path, call_path});
    return 0;
}

int take_versioned_name_back(const char *old_path, const char *call_path) {
    if (!org_arc.is_dir) {
        return rename_or_report(call_path, old_path);
    }
    // A link left behind goes with its directory in the clean-up.
    os.delete_file(call_path);
    return 1;
}

void forget_release_entries() {
    if (release_entries != nullptr) {
        os.close_dir_batch(release_entries);
        release_entries = nullptr;
    }
}
