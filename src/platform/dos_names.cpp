/*
 * Applies the rules of code page 932 to names by walking them from the start. The walk matters
 * because a trail byte may have the value of a lead byte, a letter or a backslash, so a byte alone
 * does not tell what it is. character_pair_at makes that decision for the separator, case,
 * validity and display functions, which step over both bytes of a pair. Nothing is kept between
 * calls.
 */
#include "platform/dos_names.h"

#include "platform/dos_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Characters that DOS refuses in a short file name, besides control bytes and the space.
constexpr const char *FORBIDDEN = "\"*+,/:;<=>?[\\]|";

// In capitals, because is_device_name compares them with a name_key.
const char *const DEVICE_NAMES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",  "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",  "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};

// char may be signed; without the cast a byte such as 0x81 could be negative and fall outside the
// ranges below.
uint8_t byte_at(std::string_view text, size_t i) {
    return static_cast<uint8_t>(text[i]);
}

bool is_lead_byte(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_trail_byte(uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// 1 when a double-byte character starts at `i`.
bool character_pair_at(std::string_view text, size_t i) {
    return i + 1 < text.size() && is_lead_byte(byte_at(text, i)) &&
           is_trail_byte(byte_at(text, i + 1));
}

bool is_separator_byte(char c) {
    return c == '\\' || c == '/';
}

// Only single bytes change case: the second byte of a double-byte character may have the
// value of a letter (0x83 0x41 and 0x83 0x61 are two characters), but it is none. `change`
// leaves all but A to Z alone.
std::string with_case_changed(std::string_view name, char (*change)(char)) {
    std::string changed(name);
    for (size_t i = 0; i < changed.size(); ++i) {
        if (character_pair_at(changed, i)) {
            ++i;
        } else {
            changed[i] = change(changed[i]);
        }
    }
    return changed;
}

// The length of `text`, but no more than `n`: the bytes before its end or before `n`.
size_t length_within(const char *text, size_t n) {
    size_t length = 0;
    // The limit is tested before the byte is read, so text of at least `n` bytes needs no
    // terminator.
    while (length < n && text[length] != 0) {
        ++length;
    }
    return length;
}

bool is_half_width_katakana(uint8_t byte) {
    return byte >= 0xA1 && byte <= 0xDF;
}

bool is_visible_ascii(uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

// Refuses a lead byte that has no trail byte, too. The dot passes here, and check_dos_name counts
// dots itself.
bool allowed_single_byte(uint8_t byte) {
    if (is_half_width_katakana(byte)) {
        return true;
    }
    return is_visible_ascii(byte) && byte != ' ' && std::strchr(FORBIDDEN, byte) == nullptr;
}

bool is_device_name(std::string_view base) {
    std::string key = name_key(base);
    for (const char *device : DEVICE_NAMES) {
        if (key == device) {
            return true;
        }
    }
    return false;
}

name_verdict verdict_of_shape(size_t base, bool has_dot, size_t extension) {
    // Tested before the lengths, so "ABCDEFGHI." is unusable rather than too long. ".TXT" has no
    // base and "A." an empty extension.
    if (base == 0 || (has_dot && extension == 0)) {
        return NAME_UNUSABLE;
    }
    if (base > DOS_BASE_MAX || extension > DOS_EXTENSION_MAX) {
        return NAME_TOO_LONG;
    }
    return NAME_FITS;
}

} // namespace

// ---- characters --------------------------------------------------------------------------

byte_kind kind_of_byte(const char *text, size_t pos) {
    // The view ends with the byte at `pos`, so a lead byte there is BYTE_FIRST whatever follows
    // it. A position at or past the end of the text gives BYTE_SINGLE.
    std::string_view scanned(text, length_within(text, pos + 1));
    if (pos >= scanned.size()) {
        return BYTE_SINGLE;
    }
    size_t i = 0;
    while (i < pos) {
        i += character_pair_at(scanned, i) ? 2 : 1;
    }
    // The walk jumped over `pos`, which makes it the second half of a pair: in 83 5C, position 1
    // is passed when `i` goes from 0 to 2.
    if (i > pos) {
        return BYTE_SECOND;
    }
    return is_lead_byte(byte_at(scanned, pos)) ? BYTE_FIRST : BYTE_SINGLE;
}

// ---- separators --------------------------------------------------------------------------

bool is_separator_at(const char *text, size_t pos) {
    // The byte is compared first, which spares the scan from the start for most positions. `pos`
    // must not lie beyond the terminator.
    return is_separator_byte(text[pos]) && kind_of_byte(text, pos) != BYTE_SECOND;
}

size_t after_last_separator(std::string_view path) {
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (character_pair_at(path, i)) {
            ++i;
        } else if (is_separator_byte(path[i])) {
            cut = i + 1;
        }
    }
    return cut;
}

bool ends_in_separator(std::string_view path) {
    // An empty path needs its own test, since 0 would equal its size.
    return !path.empty() && after_last_separator(path) == path.size();
}

bool starts_with_drive(std::string_view path) {
    return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

size_t file_name_at(std::string_view path) {
    // "A:FOO" gives 2, "A:\FOO" gives 3, and "A:" gives 2, which is an empty file name.
    return std::max<size_t>(starts_with_drive(path) ? 2 : 0, after_last_separator(path));
}

// ---- case --------------------------------------------------------------------------------

std::string name_key(std::string_view name) {
    return with_case_changed(name, ascii_upper);
}

std::string lower_case_name(std::string_view name) {
    return with_case_changed(name, ascii_lower);
}

namespace {

// Byte `i` of a name as name_key has it, walking the name from its start: `*pair_second` says
// that the byte before began a double-byte character.
char key_byte(std::string_view name, size_t i, bool *pair_second) {
    if (*pair_second) {
        *pair_second = false;
        return name[i];
    }
    if (character_pair_at(name, i)) {
        *pair_second = true;
        return name[i];
    }
    return ascii_upper(name[i]);
}

// name_key(a) == name_key(b), without making either: names are compared very often.
bool equal_keys(std::string_view a, std::string_view b) {
    // A key is as long as its name, so names of different lengths cannot match.
    if (a.size() != b.size()) {
        return false;
    }
    // Each name has its own flag, as their pairs need not begin at the same positions.
    bool a_second = false;
    bool b_second = false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (key_byte(a, i, &a_second) != key_byte(b, i, &b_second)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool equal_ignoring_case(const char *a, const char *b) {
    return equal_keys(a, b);
}

bool equal_ignoring_case_n(const char *a, const char *b, size_t n) {
    return equal_keys({a, length_within(a, n)}, {b, length_within(b, n)});
}

int order_by_keys(const std::string &key_a, const char *a, const std::string &key_b,
                  const char *b) {
    // Only the sign of the result has a meaning. "a" and "A" share a key, so strcmp decides and
    // puts "A" first; 0 is left for names with identical bytes.
    int order = key_a.compare(key_b);
    if (order != 0) {
        return order < 0 ? -1 : 1;
    }
    return std::strcmp(a, b);
}

int order_ignoring_case(const char *a, const char *b) {
    return order_by_keys(name_key(a), a, name_key(b), b);
}

// ---- valid names -------------------------------------------------------------------------

name_verdict check_dos_name(std::string_view name) {
    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        if (character_pair_at(name, i)) {
            ++i;
        } else if (name[i] == '.' && dot == std::string_view::npos) {
            // Only the first dot is noted; a second one reaches the branch below and makes the
            // name unusable.
            dot = i;
        } else if (!allowed_single_byte(byte_at(name, i)) || name[i] == '.') {
            return NAME_UNUSABLE;
        }
    }
    bool has_dot = dot != std::string_view::npos;
    size_t base = has_dot ? dot : name.size();
    // "README.TXT" has its dot at 6, so the base is 6 bytes and the extension 10 - 6 - 1 = 3.
    name_verdict verdict = verdict_of_shape(base, has_dot, has_dot ? name.size() - dot - 1 : 0);
    // Only the base is compared, so "nul.txt" is refused like "NUL", while "NULL" passes.
    if (verdict == NAME_FITS && is_device_name(name.substr(0, base))) {
        return NAME_UNUSABLE;
    }
    return verdict;
}

// ---- showing names -----------------------------------------------------------------------

std::string printable(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t byte = byte_at(bytes, i);
        // Pairs come first, so that a trail byte is kept with its lead byte and not judged alone.
        // The result is as long as the input, since each replaced byte gives one "?".
        if (character_pair_at(bytes, i)) {
            shown.append(bytes.substr(i, 2));
            ++i;
        } else if (is_visible_ascii(byte) || is_half_width_katakana(byte)) {
            shown.push_back(static_cast<char>(byte));
        } else {
            shown.push_back('?');
        }
    }
    return shown;
}
