#include "lha/dos_name.h"

#include "platform/dos_text.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t BASE_MAX = 8;
constexpr size_t EXTENSION_MAX = 3;

// Characters that DOS refuses in a short file name, besides control bytes and the space.
constexpr const char *FORBIDDEN = "\"*+,/:;<=>?[\\]|";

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

} // namespace

std::string final_name(const std::string &stored_path) {
    size_t cut = 0;
    for (size_t i = 0; i < stored_path.size(); ++i) {
        if (character_pair_at(stored_path, i)) {
            ++i;
        } else if (stored_path[i] == '\\' || stored_path[i] == '/') {
            cut = i + 1;
        }
    }
    return stored_path.substr(cut);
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
    size_t base = dot == std::string::npos ? name.size() : dot;
    size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (base == 0 || (dot != std::string::npos && extension == 0)) {
        return NAME_UNUSABLE;
    }
    if (base > BASE_MAX || extension > EXTENSION_MAX) {
        return NAME_TOO_LONG;
    }
    return NAME_FITS;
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
