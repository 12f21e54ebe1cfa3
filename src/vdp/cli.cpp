#include "vdp/cli.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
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

int run_list(operands in) {
    return list_patch(in.items[0]);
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

enum form_group { MAKING, USING, HELP };

// One way of calling VDP.exe: its option words (none for a change), how many operands follow,
// what it does, and its line of the usage text.
struct call_form {
    const char *option;
    const char *second_option;
    int min_operands;
    int max_operands;
    int (*run)(operands);
    form_group group;
    const char *usage;
};

const call_form FORMS[] = {
    {nullptr, nullptr, 3, 3, run_change, MAKING, VDP_USAGE_CHANGE},
    {"-c", nullptr, 2, 2, run_addition, MAKING, VDP_USAGE_ADDITION},
    {"-e", nullptr, 3, 3, run_removal, MAKING, VDP_USAGE_REMOVAL},
    {"-r", nullptr, 3, 3, run_rename, MAKING, VDP_USAGE_RENAME},
    {"-l", nullptr, 1, 1, run_list, USING, VDP_USAGE_LIST},
    {"-t", nullptr, 1, 2, run_test, USING, VDP_USAGE_TEST},
    {"-a", "-b", 1, 2, run_apply_keeping_backups, USING, VDP_USAGE_APPLY},
    {"-a", nullptr, 1, 2, run_apply, USING, nullptr},
    {"-h", nullptr, 0, 0, nullptr, HELP, nullptr},
    {"-?", nullptr, 0, 0, nullptr, HELP, nullptr},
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

} // namespace

int vdp_main(int argc, const char *const *argv) {
    operands in{nullptr, 0};
    const call_form *form = match_form(argc, argv, &in);
    if (form == nullptr) {
        print_usage();
        return EXIT_USAGE;
    }
    if (form->run == nullptr) {
        print_usage();
        return EXIT_DONE;
    }
    return form->run(in) == 1 ? EXIT_DONE : EXIT_FAILED;
}
