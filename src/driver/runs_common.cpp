#include "driver/runs_common.h"

#include "archive/versions.h"
#include "platform/console.h"
#include "run/file_names.h"
#include "run/messages.h"

#include <cstring>

namespace {
constexpr const char *CONTROL_EXT = ".vrs";
}

int resolve_or_report(archive_spec *spec) {
    char as_typed[PATH_CAP];
    std::strcpy(as_typed, spec->path);
    if (resolve_archive(spec) == 1) {
        return 1;
    }
    print_error(has_ext(as_typed) ? MSG_NOT_FOUND : MSG_NOT_FOUND_LZH, {as_typed});
    return 0;
}

void derive_ctl_path() {
    std::strcpy(ctl_path, org_arc.path);
    strip_to_name(ctl_path, PATH_CAP);
    replace_ext(ctl_path, PATH_CAP, CONTROL_EXT);
    cut_version(ctl_path, opt_ver_fig);
}

int settle_named_ctl_path(const char *refusal) {
    if (default_ext(ctl_path, CONTROL_EXT) == 1) {
        return 1;
    }
    print_error(refusal, {ctl_path});
    return 0;
}

void fill_ver_mask() {
    std::memset(ver_mask, '?', static_cast<size_t>(opt_ver_fig));
    ver_mask[opt_ver_fig] = 0;
}
