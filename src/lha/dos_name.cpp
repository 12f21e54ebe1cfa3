/*
 * Cuts a path after its last separator, found in one forward scan.
 */
#include "lha/dos_name.h"

#include "platform/dos_text.h"

#include <cstdint>

std::string final_name(const std::string &stored_path) {
    size_t cut = 0;
    for (size_t i = 0; i < stored_path.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(stored_path[i]);
        if (is_lead_byte(byte) && i + 1 < stored_path.size() &&
            is_trail_byte(static_cast<uint8_t>(stored_path[i + 1]))) {
            // Steps over the trail byte, which could otherwise pass for a backslash.
            ++i;
        } else if (stored_path[i] == '\\' || stored_path[i] == '/') {
            cut = i + 1;
        }
    }
    // Empty when the path ends in a separator.
    return stored_path.substr(cut);
}
