// The %variables% of the readme section: one grammar for the check before the run and for the
// expansion into the document.
#pragma once

#include <cstddef>

enum readme_variable {
    VAR_ORG_VER,
    VAR_NEW_VER,
    VAR_ORG_LIST,
    VAR_NEW_LIST,
    VAR_VDP,
    VAR_ORG,
    VAR_NEW,
    VAR_USER,
    VAR_PERCENT,
};

struct variable_ref {
    readme_variable kind;
    int position; // for a version: the character wanted, 1 and up; 0 for the whole text
};

// `at` stands just after an opening "%". The position after the closing "%", or nullptr when
// no accepted variable starts there. Version positions are checked against the two archives'
// version texts.
const char *parse_variable(const char *at, variable_ref *ref);
// The same for version texts of the given lengths.
const char *parse_variable_for(const char *at, variable_ref *ref, size_t org_length,
                               size_t new_length);
