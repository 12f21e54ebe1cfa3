// The journal of an apply: a file in the directory that lists the renames the apply makes and
// how far it got. Each new state of it is written to a file of its own, synced and put over
// the old one, so it is always whole. Stages:
//   WRITING   the temporary files are being written; nothing else has changed yet
//   SWITCHING every temporary file is written and synced; the renames may have begun
//   COMMITTED every rename is made; what is left is deleting the set-aside old files
// An apply stopped in WRITING or SWITCHING is rolled back by the next apply, one stopped in
// COMMITTED is completed.
#pragma once

#include "platform/raw_file_owner.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char *JOURNAL_NAME = ".VDPJRNL";
inline constexpr const char *JOURNAL_NEXT_NAME = ".VDPJRNL.NEW";

enum journal_stage : uint8_t {
    STAGE_WRITING = 1,
    STAGE_SWITCHING = 2,
    STAGE_COMMITTED = 3,
};

enum step_kind : uint8_t {
    STEP_SET_ASIDE = 1, // an old file moves to a work name, deleted after the commit
    STEP_BACK_UP = 2,   // an old file moves to its backup name, and stays there
    STEP_PUT = 3,       // a temporary file moves to its final name
};

// One rename, with names inside the directory. Every `to` of a SET_ASIDE or BACK_UP step and
// every `from` of a PUT step is a name that did not exist before the apply, so whether a step
// was made shows in the directory.
struct switch_step {
    uint8_t kind;
    std::string from;
    std::string to;
};

struct journal {
    uint8_t stage;
    std::vector<switch_step> steps;
};

// The work name number `n` of the given suffix (".NEW" for temporary files, ".OLD" for
// set-aside old files): hidden, and never a plain DOS name, so no entry can name it.
std::string work_name(unsigned n, const char *suffix);
inline constexpr const char *NEW_SUFFIX = ".NEW";
inline constexpr const char *OLD_SUFFIX = ".OLD";

bool journal_exists(const std::string &dir);

// Makes the directory's entries durable; 0 after a message when that fails.
int sync_dir(const std::string &dir);

// What writing a new state of the journal gave; every outcome but JOURNAL_WRITTEN comes with
// a message.
enum journal_write {
    JOURNAL_WRITTEN = 1,     // in effect, and on the disk
    JOURNAL_NOT_WRITTEN = 0, // the state before still stands (say, the disk is full)
    JOURNAL_UNSURE = -1,     // in effect, but the directory could not be synced
};
int write_journal(const std::string &dir, const journal &state);

// A state can be written ahead to the journal's next file, which is part of no state until it
// is put in place: its content then goes out to the disk beside the work that comes first, and
// reaches it with the next sync of the directory, so that putting it in place waits for no
// sync of its own. 1 when written; 0 when not, silently (nothing is left; placing the state
// then writes it in full).
int write_journal_ahead(const std::string &dir, const journal &state, raw_file_owner *ahead);

// Puts a state in place, from the file written ahead when there is one (synced first), but
// leaves the directory unsynced: JOURNAL_WRITTEN means in effect, and on the disk once the
// directory is synced. The next state is written ahead only after that sync: where the state
// was swapped in, the one before lies under the next file's name, and the disk may name it the
// journal until the swap is on it.
int place_journal(const std::string &dir, const journal &state, raw_file_owner ahead);

// Undoes what the steps made so far, deletes the temporary files and the journal. 1 on
// success; otherwise 0 after a message (the journal stays for the next apply).
int roll_back(const std::string &dir, const journal &state);

// After the commit: deletes the set-aside old files, the temporary files and the journal.
// `just_committed`: by this apply, whose every step was made and whose committed state was
// just synced, so that no temporary file is left and, where nothing is deleted before it, the
// journal goes without another sync of the directory.
int finish(const std::string &dir, const journal &state, bool just_committed);

// Rolls back or completes an apply that was stopped in `dir` (`shown` names the directory in
// messages). 1 when the directory is free of it, or held none; otherwise 0 after a message.
int recover(const std::string &dir, const std::string &shown);
