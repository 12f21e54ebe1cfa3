#include "vdp/names.h"

#include "platform/dos_text.h"
#include "platform/platform.h"

#include <cstring>

namespace {

constexpr size_t BASE_CAP = 8;
constexpr size_t EXT_CAP = 3;

// Bytes that DOS does not allow in a file name.
constexpr const char *REFUSED_BYTES = " \"*+,/:;<=>?[\\]|";

const char *const DEVICE_NAMES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",  "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",  "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};

bool is_name_byte(uint8_t byte) {
    if (byte < 0x20 || byte == 0x7F || byte == 0x80 || byte == 0xA0 || byte >= 0xFD) {
        return false;
    }
    return strchr(REFUSED_BYTES, byte) == nullptr;
}

bool is_device_name(const char *base, size_t size) {
    for (const char *device : DEVICE_NAMES) {
        if (strlen(device) == size && equal_ignoring_case_n(base, device, size)) {
            return true;
        }
    }
    return false;
}

} // namespace

const char *name_part(const char *path) {
    size_t cut = is_ascii_letter(path[0]) && path[1] == ':' ? 2 : 0;
    for (size_t i = 0; path[i] != 0; ++i) {
        if (is_separator_at(path, i)) {
            cut = i + 1;
        }
    }
    return path + cut;
}

bool is_plain_dos_name(const char *name, size_t size) {
    size_t dot = size;
    for (size_t i = 0; i < size; ++i) {
        uint8_t byte = static_cast<uint8_t>(name[i]);
        if (is_lead_byte(byte)) {
            if (i + 1 >= size || !is_trail_byte(static_cast<uint8_t>(name[i + 1]))) {
                return false;
            }
            ++i;
        } else if (byte == '.') {
            if (dot != size) {
                return false;
            }
            dot = i;
        } else if (!is_name_byte(byte)) {
            return false;
        }
    }
    size_t ext = dot == size ? 0 : size - dot - 1;
    if (dot < 1 || dot > BASE_CAP || ext > EXT_CAP || (dot != size && ext == 0)) {
        return false;
    }
    return !is_device_name(name, dot);
}

std::string name_key(const std::string &name) {
    std::string key = name;
    for (char &c : key) {
        c = ascii_upper(c);
    }
    return key;
}

void put_error_safe(const char *bytes, size_t size) {
    std::string shown(bytes, size);
    for (size_t i = 0; i < size; ++i) {
        uint8_t byte = static_cast<uint8_t>(shown[i]);
        if (is_lead_byte(byte) && i + 1 < size &&
            is_trail_byte(static_cast<uint8_t>(shown[i + 1]))) {
            ++i;
        } else if (!(byte >= 0x20 && byte < 0x7F) && !(byte >= 0xA1 && byte <= 0xDF)) {
            shown[i] = '?';
        }
    }
    os.put_error_raw(shown.data(), shown.size());
}
