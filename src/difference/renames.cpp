#include "difference/renames.h"

#include "run/console.h"
#include "run/messages.h"
#include "run/run_state.h"

#include <cstring>

namespace {

void print_rename_failed(const char *from, const char *to) {
    print_bytes(from);
    print_fixed(MSG_RENAME_ARROW);
    print_bytes(to);
    print_fixed(MSG_RENAME_FAILED);
}

} // namespace

int rename_for_call(const char *from, const char *to) {
    if (os.rename_file(from, to) == 1) {
        return 1;
    }
    print_rename_failed(from, to);
    return 0;
}

int rename_back(const char *from, const char *to) {
    if (os.rename_file(from, to) == 1) {
        return 1;
    }
    print_rename_failed(from, to);
    std::strcpy(pending_rename.from, from);
    std::strcpy(pending_rename.to, to);
    run_flags2.rename_pending = 1;
    return 0;
}
