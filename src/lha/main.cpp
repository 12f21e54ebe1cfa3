// LHA.exe: extracts, lists and tests LZH archives. vorsa starts it as "LHA.exe e ARCHIVE DIR/"
// and takes exit status 0 as success.
#include "lha/lha_commands.h"
#include "lha/messages.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/version.h"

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
    return test_members(operands[0], false);
}

int run_test_naming_members(char **operands, int) {
    return test_members(operands[0], true);
}

void print_usage();

int run_help(char **, int) {
    print_usage();
    return 1;
}

int run_version(char **, int) {
    print_output(LHA_VERSION, {VORSA_VERSION});
    return 1;
}

struct command {
    const char *letter;
    int fewest_operands;
    int most_operands;
    const char *usage;
    int (*run)(char **operands, int count);
};

// "tv" is "t" that names each member it tested, as Unix archivers take "v" after a command.
const command COMMANDS[] = {
    {"e", 1, 2, LHA_USAGE_EXTRACT, run_extract},
    {"l", 1, 1, LHA_USAGE_LIST, run_list},
    {"t", 1, 1, LHA_USAGE_TEST, run_test},
    {"tv", 1, 1, nullptr, run_test_naming_members},
    {"-h", 0, 0, nullptr, run_help},
    {"-?", 0, 0, nullptr, run_help},
    {"--help", 0, 0, nullptr, run_help},
    {"--version", 0, 0, nullptr, run_version},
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
        if (c.usage != nullptr) {
            print_output(c.usage);
        }
    }
}

// Says what was wrong with a command word that is none of ours.
void report_unknown(const char *word) {
    print_error(word[0] == '-' ? LHA_UNKNOWN_OPTION : LHA_UNKNOWN_COMMAND, {word});
}

} // namespace

int main(int argc, char **argv) {
    const command *chosen = argc >= 2 ? find_command(argv[1]) : nullptr;
    if (chosen == nullptr && argc >= 2) {
        report_unknown(argv[1]);
    }
    int operands = argc - 2;
    if (chosen == nullptr || operands < chosen->fewest_operands ||
        operands > chosen->most_operands) {
        print_usage();
        return EXIT_USAGE;
    }
    return chosen->run(argv + 2, operands) ? EXIT_DONE : EXIT_REFUSED;
}
