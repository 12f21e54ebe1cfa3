#include "platform/dos_names.h"

#include "platform/dos_text.h"

#include <cstdint>
#include <cstring>

namespace {

// Characters that DOS refuses in a short file name, besides control bytes and the space.
constexpr const char *FORBIDDEN = "\"*+,/:;<=>?[\\]|";

const char *const DEVICE_NAMES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",  "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",  "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};

uint8_t byte_at(const std::string &s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}

// 1 when a double-byte character starts at `i`.
bool character_pair_at(const std::string &s, size_t i) {
    return is_lead_byte(byte_at(s, i)) && i + 1 < s.size() && is_trail_byte(byte_at(s, i + 1));
}

bool is_half_width_katakana(uint8_t byte) {
    return byte >= 0xA1 && byte <= 0xDF;
}

bool is_visible_ascii(uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

bool allowed_single_byte(uint8_t byte) {
    if (is_half_width_katakana(byte)) {
        return true;
    }
    return is_visible_ascii(byte) && byte != ' ' && std::strchr(FORBIDDEN, byte) == nullptr;
}

bool is_device_name(const std::string &base) {
    for (const char *device : DEVICE_NAMES) {
        if (equal_ignoring_case(base.c_str(), device)) {
            return true;
        }
    }
    return false;
}

name_verdict verdict_of_shape(size_t base, bool has_dot, size_t extension) {
    if (base == 0 || (has_dot && extension == 0)) {
        return NAME_UNUSABLE;
    }
    if (base > DOS_BASE_MAX || extension > DOS_EXTENSION_MAX) {
        return NAME_TOO_LONG;
    }
    return NAME_FITS;
}

} // namespace

bool has_dos_name_shape(const char *name) {
    const char *dot = std::strchr(name, '.');
    if (dot != nullptr && std::strchr(dot + 1, '.') != nullptr) {
        return false;
    }
    size_t base = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    size_t extension = dot ? std::strlen(dot + 1) : 0;
    return verdict_of_shape(base, dot != nullptr, extension) == NAME_FITS;
}

name_verdict check_dos_name(const std::string &name) {
    size_t dot = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        if (character_pair_at(name, i)) {
            ++i;
        } else if (name[i] == '.' && dot == std::string::npos) {
            dot = i;
        } else if (!allowed_single_byte(byte_at(name, i)) || name[i] == '.') {
            return NAME_UNUSABLE;
        }
    }
    bool has_dot = dot != std::string::npos;
    size_t base = has_dot ? dot : name.size();
    name_verdict verdict = verdict_of_shape(base, has_dot, has_dot ? name.size() - dot - 1 : 0);
    if (verdict == NAME_FITS && is_device_name(name.substr(0, base))) {
        return NAME_UNUSABLE;
    }
    return verdict;
}

std::string printable(const std::string &bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t byte = byte_at(bytes, i);
        if (character_pair_at(bytes, i)) {
            shown.append(bytes, i, 2);
            ++i;
        } else if (is_visible_ascii(byte) || is_half_width_katakana(byte)) {
            shown.push_back(static_cast<char>(byte));
        } else {
            shown.push_back('?');
        }
    }
    return shown;
}
