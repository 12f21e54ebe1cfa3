/*
 * Provides the opening steps of both runs: opening the configuration, resolving archives and
 * settling the control file's name. The steps work on shared state, so order matters:
 * derive_ctl_path needs a resolved org_arc, and both it and fill_ver_mask need opt_ver_fig
 * settled.
 */
#include "driver/runs_common.h"

#include "archive/versions.h"
#include "platform/console.h"
#include "run/file_names.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr const char *CONTROL_EXT = ".vrs";

// The names made from a release's name keep 8 bytes of its base: a longer base would be cut
// silently, so that MYPROG0101 and MYPROG0102 both gave MYPROG01.vdp.
int base_fits(const char *path) {
    const char *name = path + name_part(path);
    const char *dot = std::strrchr(name, '.');
    // The base ends at the last dot, so A.B.lzh has the base A.B, 3 bytes long.
    size_t base = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (base <= BASE_MAX) {
        return 1;
    }
    print_error(MSG_NAME_TOO_LONG, {path});
    return 0;
}

} // namespace

int open_configuration() {
    if (cfg_path[0] == 0) {
        print_error(MSG_NOT_FOUND, {CONFIG_NAME});
        return 0;
    }
    cfg_file = open_text_for_reading(cfg_path);
    if (cfg_file == nullptr) {
        return 0;
    }
    // Set only once the stream is open; clean_up closes cfg_file by this flag.
    run_flags.cfg_open = 1;
    return 1;
}

int resolve_or_report(archive_spec *spec) {
    // Copied before resolve_archive receives the spec, so that the extension test and the message
    // use the user's own words.
    char as_typed[PATH_CAP];
    std::strcpy(as_typed, spec->path);
    int resolved = resolve_archive(spec);
    if (resolved == 1) {
        return base_fits(spec->path);
    }
    if (resolved == ARCHIVE_NOT_A_FILE) {
        print_error(MSG_NOT_A_FILE, {spec->path});
    } else {
        print_error(has_ext(as_typed) ? MSG_NOT_FOUND : MSG_NOT_FOUND_LZH, {as_typed});
    }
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
