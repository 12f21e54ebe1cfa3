// LHA.exe: extracts, lists and tests LZH archives. vorsa starts it as "LHA.exe e ARCHIVE DIR/"
// and takes exit status 0 as success.
#include "lha/lha_commands.h"
#include "lha/messages.h"
#include "platform/console.h"
#include "platform/dos_names.h"

#include <cstddef>

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_REFUSED = 2;

int run_extract(char **operands, int count) {
    return extract_members(operands[0], count > 1 ? operands[1] : "");
}

int run_list(char **operands, int) {
    return list_members(operands[0]);
}

int run_test(char **operands, int) {
    return test_members(operands[0]);
}

struct command {
    const char *letter;
    int fewest_operands;
    int most_operands;
    const char *usage;
    int (*run)(char **operands, int count);
};

const command COMMANDS[] = {
    {"e", 1, 2, LHA_USAGE_EXTRACT, run_extract},
    {"l", 1, 1, LHA_USAGE_LIST, run_list},
    {"t", 1, 1, LHA_USAGE_TEST, run_test},
};

// Command letters are taken in either case, as DOS archivers take them.
const command *find_command(const char *letter) {
    for (const command &c : COMMANDS) {
        if (equal_ignoring_case(c.letter, letter)) {
            return &c;
        }
    }
    return nullptr;
}

void print_usage() {
    print_output(LHA_USAGE_HEAD);
    for (const command &c : COMMANDS) {
        print_output(c.usage);
    }
}

} // namespace

int main(int argc, char **argv) {
    const command *chosen = argc >= 2 ? find_command(argv[1]) : nullptr;
    int operands = argc - 2;
    if (chosen == nullptr || operands < chosen->fewest_operands ||
        operands > chosen->most_operands) {
        print_usage();
        return EXIT_USAGE;
    }
    return chosen->run(argv + 2, operands) ? EXIT_DONE : EXIT_REFUSED;
}
