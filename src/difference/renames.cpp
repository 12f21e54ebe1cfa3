#include "difference/renames.h"

#include "platform/console.h"
#include "run/messages.h"
#include "run/run_state.h"

#include <cstring>

namespace {} // namespace

int rename_for_call(const char *from, const char *to) {
    if (os.rename_file(from, to) == 1) {
        return 1;
    }
    print_error(MSG_RENAME_FAILED, {from, to});
    return 0;
}

int rename_back(const char *from, const char *to) {
    if (os.rename_file(from, to) == 1) {
        return 1;
    }
    print_error(MSG_RENAME_FAILED, {from, to});
    std::strcpy(pending_rename.from, from);
    std::strcpy(pending_rename.to, to);
    run_flags2.rename_pending = 1;
    return 0;
}
