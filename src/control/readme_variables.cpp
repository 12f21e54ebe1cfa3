/*
 * Recognises one variable at a given place by trying the entries of a single table in order, then
 * hands version forms to parse_version_tail for their optional position. The result is the place
 * to go on reading from, with the kind and position left in the caller's variable_ref.
 */
#include "control/readme_variables.h"

#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "run/run_state.h"

#include <cstring>

namespace {

// The text of a plain form includes its closing "%", while a version form stops before it because
// a digit may come in between.
struct variable_form {
    const char *text;
    readme_variable kind;
    bool is_version;
};

// Tried in this order; the first whose letters match decides.
const variable_form FORMS[] = {
    {"org_ver", VAR_ORG_VER, true},     {"new_ver", VAR_NEW_VER, true},
    {"org_list%", VAR_ORG_LIST, false}, {"new_list%", VAR_NEW_LIST, false},
    {"vdp%", VAR_VDP, false},           {"org%", VAR_ORG, false},
    {"new%", VAR_NEW, false},           {"user%", VAR_USER, false},
    {"%", VAR_PERCENT, false},
};

bool starts_with_form(const char *at, const char *text) {
    size_t n = std::strlen(text);
    return equal_ignoring_case_n(at, text, n);
}

// After "org_ver" or "new_ver": "%", or one digit from 1 to one past the text's length and
// "%".
const char *parse_version_tail(const char *at, size_t length, variable_ref *ref) {
    if (*at == '%') {
        ref->position = 0;
        return at + 1;
    }
    if (!is_ascii_digit(*at)) {
        return nullptr;
    }
    long number = parse_decimal(at);
    // For a version of four characters "5%" gives position 5 and "6%" is refused. The test of
    // at[1] turns away numbers of several digits, such as "01%".
    if (number < 1 || number > static_cast<long>(length) + 1 || at[1] != '%') {
        return nullptr;
    }
    ref->position = static_cast<int>(number);
    return at + 2;
}

} // namespace

const char *parse_variable(const char *at, variable_ref *ref) {
    return parse_variable_for(at, ref, std::strlen(org_arc.version), std::strlen(new_arc.version));
}

const char *parse_variable_for(const char *at, variable_ref *ref, size_t org_length,
                               size_t new_length) {
    for (const variable_form &form : FORMS) {
        if (!starts_with_form(at, form.text)) {
            continue;
        }
        // Set before the version tail is judged, so after a nullptr result the contents of ref
        // mean nothing.
        ref->kind = form.kind;
        const char *after = at + std::strlen(form.text);
        if (!form.is_version) {
            ref->position = 0;
            return after;
        }
        return parse_version_tail(after, form.kind == VAR_ORG_VER ? org_length : new_length, ref);
    }
    return nullptr;
}
