#include "vdp/cli.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/progress.h"
#include "platform/version.h"
#include "vdp/apply.h"
#include "vdp/build.h"
#include "vdp/listing.h"
#include "vdp/messages.h"

#include <cstring>

namespace {

// The operands after the option words; the last one is always the patch.
struct operands {
    const char *const *items;
    int count;
};

int run_change(operands in) {
    return add_change(in.items[0], in.items[1], in.items[2]);
}

int run_addition(operands in) {
    return add_addition(in.items[0], in.items[1]);
}

int run_removal(operands in) {
    return add_removal(in.items[0], in.items[1], in.items[2]);
}

int run_rename(operands in) {
    return add_rename(in.items[0], in.items[1], in.items[2]);
}

int run_empty(operands in) {
    return make_empty_patch(in.items[0]);
}

int run_list(operands in) {
    return list_patch(in.items[0], LIST_FOR_PEOPLE);
}

int run_list_tabbed(operands in) {
    return list_patch(in.items[0], LIST_TAB_SEPARATED);
}

int run_test(operands in) {
    return test_patch(in.items[0], in.count > 1 ? in.items[1] : nullptr);
}

int run_apply(operands in) {
    return apply_patch(in.items[0], in.count > 1 ? in.items[1] : nullptr, false);
}

int run_apply_keeping_backups(operands in) {
    return apply_patch(in.items[0], in.count > 1 ? in.items[1] : nullptr, true);
}

void print_usage();

int run_help(operands) {
    print_usage();
    return 1;
}

int run_version(operands) {
    print_output(VDP_VERSION, {VORSA_VERSION});
    return 1;
}

enum form_group { MAKING, USING, HELP };

// What a progress line says of a call that may take long, and which operand it names (for an
// entry, the file before the patch).
struct progress_text {
    const char *tmpl;
    int operand;
};

constexpr progress_text MAKING_FROM_SECOND = {VDP_PROGRESS_BUILDING, 1};
constexpr progress_text MAKING_FROM_FIRST = {VDP_PROGRESS_BUILDING, 0};
constexpr progress_text TESTING = {VDP_PROGRESS_TESTING, 0};
constexpr progress_text APPLYING = {VDP_PROGRESS_APPLYING, 0};
constexpr progress_text QUICK = {nullptr, 0};

// One way of calling VDP.exe: its option words (none for a change), how many operands follow,
// what it does, its line of the usage text, and its progress line.
struct call_form {
    const char *option;
    const char *second_option;
    int min_operands;
    int max_operands;
    int (*run)(operands);
    form_group group;
    const char *usage;
    progress_text progress;
};

const call_form FORMS[] = {
    {nullptr, nullptr, 3, 3, run_change, MAKING, VDP_USAGE_CHANGE, MAKING_FROM_SECOND},
    {"-c", nullptr, 2, 2, run_addition, MAKING, VDP_USAGE_ADDITION, MAKING_FROM_FIRST},
    {"-e", nullptr, 3, 3, run_removal, MAKING, VDP_USAGE_REMOVAL, MAKING_FROM_SECOND},
    {"-r", nullptr, 3, 3, run_rename, MAKING, VDP_USAGE_RENAME, MAKING_FROM_SECOND},
    {"-n", nullptr, 1, 1, run_empty, MAKING, VDP_USAGE_EMPTY, QUICK},
    {"-l", "-p", 1, 1, run_list_tabbed, USING, VDP_USAGE_LIST, QUICK},
    {"-l", nullptr, 1, 1, run_list, USING, nullptr, QUICK},
    {"-t", nullptr, 1, 2, run_test, USING, VDP_USAGE_TEST, TESTING},
    {"-a", "-b", 1, 2, run_apply_keeping_backups, USING, VDP_USAGE_APPLY, APPLYING},
    {"-a", nullptr, 1, 2, run_apply, USING, nullptr, APPLYING},
    {"-h", nullptr, 0, 0, run_help, HELP, nullptr, QUICK},
    {"-?", nullptr, 0, 0, run_help, HELP, nullptr, QUICK},
    {"--help", nullptr, 0, 0, run_help, HELP, nullptr, QUICK},
    {"--version", nullptr, 0, 0, run_version, HELP, nullptr, QUICK},
};

void print_usage() {
    print_output(VDP_USAGE_TITLE);
    const char *headings[] = {VDP_USAGE_MAKING, VDP_USAGE_USING};
    form_group shown = HELP;
    for (const call_form &form : FORMS) {
        if (form.usage == nullptr) {
            continue;
        }
        if (form.group != shown) {
            shown = form.group;
            print_output(headings[shown]);
        }
        print_output(form.usage);
    }
}

bool is_option(const char *arg) {
    return arg[0] == '-';
}

// Option letters are read in either case.
bool option_is(const char *arg, const char *option) {
    return option != nullptr && equal_ignoring_case(arg, option);
}

// An operand is a path: not empty, no option, and short enough for a DOS path buffer.
bool operands_fit(operands in) {
    for (int i = 0; i < in.count; ++i) {
        if (in.items[i][0] == 0 || is_option(in.items[i]) || strlen(in.items[i]) >= PATH_CAP) {
            return false;
        }
    }
    return true;
}

bool is_option_word(const char *arg) {
    for (const call_form &form : FORMS) {
        if (option_is(arg, form.option) || option_is(arg, form.second_option)) {
            return true;
        }
    }
    return false;
}

// The first argument that looks like an option but is none of ours, or nullptr.
const char *unknown_option(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i) {
        if (is_option(argv[i]) && !is_option_word(argv[i])) {
            return argv[i];
        }
    }
    return nullptr;
}

// The form the arguments take, with its operands; nullptr when none fits.
const call_form *match_form(int argc, const char *const *argv, operands *in) {
    for (const call_form &form : FORMS) {
        int words = 1;
        if (form.option != nullptr) {
            if (argc <= words || !option_is(argv[words], form.option)) {
                continue;
            }
            ++words;
        }
        if (form.second_option != nullptr) {
            if (argc <= words || !option_is(argv[words], form.second_option)) {
                continue;
            }
            ++words;
        }
        *in = operands{argv + words, argc - words};
        if (in->count >= form.min_operands && in->count <= form.max_operands && operands_fit(*in)) {
            return &form;
        }
    }
    return nullptr;
}

int run_form(const call_form &form, operands in) {
    if (form.progress.tmpl == nullptr) {
        return form.run(in);
    }
    progress_scope shown(form.progress.tmpl, {in.items[form.progress.operand]});
    return form.run(in);
}

} // namespace

int vdp_main(int argc, const char *const *argv) {
    operands in{nullptr, 0};
    const call_form *form = match_form(argc, argv, &in);
    if (form == nullptr) {
        const char *unknown = unknown_option(argc, argv);
        if (unknown != nullptr) {
            print_error(VDP_UNKNOWN_OPTION, {unknown});
        }
        print_usage();
        return EXIT_USAGE;
    }
    return run_form(*form, in) == 1 ? EXIT_DONE : EXIT_FAILED;
}
