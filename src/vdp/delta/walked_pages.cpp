/*
 * Hands page release requests to the one registered keeper.
 */
#include "vdp/delta/walked_pages.h"

namespace {

// Not owned: must stay alive while set.
const page_keeper *current = nullptr;

} // namespace

void set_page_keeper(const page_keeper *keeper) {
    current = keeper;
}

void let_go_of_walked_pages() {
    if (current != nullptr) {
        current->let_go(current->self);
    }
}
