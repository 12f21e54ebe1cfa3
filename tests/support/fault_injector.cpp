/*
 * Puts counting wrappers in front of the services in `os` and makes chosen calls fail, end the
 * process or raise a signal. The scope's constructor saves `os`, resolves the plan's rows to sets
 * of call kinds, clears the counters and installs the wrappers. A wrapper reports its call to
 * strikes(), which counts it and asks the rows; a struck call returns the service's failure value,
 * the others go on to state.under. One global `state` holds all this, so scopes cannot overlap,
 * and doubles have to be put in after the scope has begun.
 */
#include "fault_injector.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <unistd.h>

namespace {

// Every kind of call the injector counts. Closing a text file is two kinds, so that the write
// group can take in only the closes of files written.
enum call_kind {
    // The values serve as bit numbers in a kind_set and as indexes into the counters.
    OPEN_TEXT_WRITE,
    OPEN_TEXT_EMPTY,
    TEXT_READ_LINE,
    TEXT_WRITE,
    TEXT_CLOSE_WRITTEN,
    TEXT_CLOSE_READ,
    OPEN_RAW_READ,
    CREATE_RAW,
    REWRITE_RAW,
    CREATE_RAW_LOCKED,
    RAW_READ_BLOCK,
    RAW_READ,
    RAW_WRITE,
    RAW_WRITE_OUT,
    RAW_SYNC,
    RAW_SYNC_DATA,
    RAW_CLOSE,
    MAP_RAW,
    OPEN_DIR_BATCH,
    CREATE_RAW_IN,
    DELETE_FILE,
    RENAME_FILE,
    RENAME_AS_SPELLED,
    REPLACE_FILE,
    EXCHANGE_FILES,
    MAKE_DIRECTORY,
    CREATE_UNIQUE_FILE,
    CREATE_UNIQUE_DIRECTORY,
    LINK_FILE,
    COPY_MODE,
    SET_FILE_TIME,
    SET_READ_ONLY,
    SYNC_DIRECTORY,
    LOCK_DIRECTORY,
    SET_ENV,
    RUN_PROGRAM,
    ALLOC_BLOCK,
    // Has to stay last: it sizes the array of counters and bounds the loop in calls_of().
    KIND_COUNT
};

using kind_set = uint64_t;
// A kind is one bit of a 64-bit set, so a 65th kind would need a shift by 64, which is undefined.
static_assert(KIND_COUNT <= 64);

// Sets one bit for each kind listed: TEXT_WRITE is 3 and TEXT_CLOSE_WRITTEN is 4, so the "write"
// group is 8 + 16 = 24.
constexpr kind_set kinds(std::initializer_list<call_kind> list) {
    kind_set set = 0;
    for (call_kind kind : list) {
        set |= kind_set{1} << kind;
    }
    return set;
}

// A name that plans and counts can use, with the kinds of call it stands for. Single services and
// groups have the same form, so the rest of the code treats them alike.
struct fault_service {
    const char *name;
    kind_set kinds;
    // Without this mark parse_row() refuses a ">" row for the service.
    bool sized; // its calls ask for a number of bytes
};

// A kind may stand in several entries, and one call then counts for all of them: a rename_file
// call raises "rename_file", "rename" and "step". Names must be unique, since find_service() takes
// the first match. A new kind needs an entry here before a plan can name it.
const fault_service SERVICES[] = {
    {"open_text_write", kinds({OPEN_TEXT_WRITE}), false},
    {"open_text_empty", kinds({OPEN_TEXT_EMPTY}), false},
    {"text_read_line", kinds({TEXT_READ_LINE}), false},
    {"text_write", kinds({TEXT_WRITE}), false},
    {"text_close", kinds({TEXT_CLOSE_WRITTEN, TEXT_CLOSE_READ}), false},
    {"open_raw_read", kinds({OPEN_RAW_READ}), false},
    {"create_raw", kinds({CREATE_RAW}), false},
    {"rewrite_raw", kinds({REWRITE_RAW}), false},
    {"create_raw_locked", kinds({CREATE_RAW_LOCKED}), false},
    {"raw_read_block", kinds({RAW_READ_BLOCK}), false},
    {"raw_read", kinds({RAW_READ}), false},
    {"raw_write", kinds({RAW_WRITE}), false},
    {"raw_write_out", kinds({RAW_WRITE_OUT}), false},
    // A disk whose syncs fail fails both kinds.
    {"raw_sync", kinds({RAW_SYNC, RAW_SYNC_DATA}), false},
    {"raw_sync_data", kinds({RAW_SYNC_DATA}), false},
    {"raw_close", kinds({RAW_CLOSE}), false},
    {"map_raw", kinds({MAP_RAW}), false},
    {"open_dir_batch", kinds({OPEN_DIR_BATCH}), false},
    {"create_raw_in", kinds({CREATE_RAW_IN}), false},
    {"delete_file", kinds({DELETE_FILE}), false},
    {"rename_file", kinds({RENAME_FILE}), false},
    {"rename_as_spelled", kinds({RENAME_AS_SPELLED}), false},
    {"replace_file", kinds({REPLACE_FILE}), false},
    {"exchange_files", kinds({EXCHANGE_FILES}), false},
    {"make_directory", kinds({MAKE_DIRECTORY}), false},
    {"create_unique_file", kinds({CREATE_UNIQUE_FILE}), false},
    {"create_unique_directory", kinds({CREATE_UNIQUE_DIRECTORY}), false},
    {"link_file", kinds({LINK_FILE}), false},
    {"copy_mode", kinds({COPY_MODE}), false},
    {"set_file_time", kinds({SET_FILE_TIME}), false},
    {"set_read_only", kinds({SET_READ_ONLY}), false},
    {"sync_directory", kinds({SYNC_DIRECTORY}), false},
    {"lock_directory", kinds({LOCK_DIRECTORY}), false},
    {"set_env", kinds({SET_ENV}), false},
    {"run_program", kinds({RUN_PROGRAM}), false},
    {"alloc_block", kinds({ALLOC_BLOCK}), true},
    {"write", kinds({TEXT_WRITE, TEXT_CLOSE_WRITTEN}), false},
    {"create",
     kinds({OPEN_TEXT_WRITE, OPEN_TEXT_EMPTY, CREATE_UNIQUE_FILE, CREATE_UNIQUE_DIRECTORY,
            MAKE_DIRECTORY, LINK_FILE}),
     false},
    {"rename", kinds({RENAME_FILE, RENAME_AS_SPELLED, REPLACE_FILE, EXCHANGE_FILES}), false},
    {"step", kinds({OPEN_RAW_READ,  CREATE_RAW,    REWRITE_RAW,   CREATE_RAW_LOCKED, RAW_WRITE,
                    RAW_WRITE_OUT,  RAW_SYNC,      RAW_SYNC_DATA, COPY_MODE,         RAW_CLOSE,
                    MAP_RAW,        DELETE_FILE,   RENAME_FILE,   RENAME_AS_SPELLED, REPLACE_FILE,
                    EXCHANGE_FILES, SET_FILE_TIME, SET_READ_ONLY, SYNC_DIRECTORY,    LOCK_DIRECTORY,
                    ALLOC_BLOCK}),
     false},
};

struct action_name {
    const char *name;
    fault_action action;
};

// The spellings parse_call() accepts after "=", compared exactly and with regard to case.
const action_name ACTIONS[] = {
    {"fail", fault_action::fail},     {"exit", fault_action::exit},
    {"sigint", fault_action::sigint}, {"sigterm", fault_action::sigterm},
    {"sighup", fault_action::sighup},
};

// The pointer leads into the constant table, so it stays valid for the whole run; an unknown name
// gives null.
const fault_service *find_service(const std::string &name) {
    for (const fault_service &service : SERVICES) {
        if (name == service.name) {
            return &service;
        }
    }
    return nullptr;
}

// Everything the wrappers need between calls. They are lambdas without captures, so they can reach
// it only as a global.
struct injector {
    bool active = false;
    // Restored to `os` when the scope ends, and handed out read-only so that a test cannot spoil
    // it.
    platform_services before;
    // What the wrappers forward to. It begins as the same copy as `before`, but tests may put
    // doubles into it.
    platform_services under;
    fault_plan plan;
    std::vector<kind_set> row_kinds; // each row's service
    // Counts by kind, not by name; the count of a group is added up when it is asked for.
    long calls[KIND_COUNT];
    // Text files open for writing: closing one is where a full disk shows at the latest.
    std::set<text_file *> writing;
};

injector state;

long calls_of(kind_set set) {
    long total = 0;
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        if (set & (kind_set{1} << kind)) {
            total += state.calls[kind];
        }
    }
    return total;
}

// Whether a row of this service is due. The count already includes the current call, so number 1
// means the first one. For a group the calls of its kinds are added: with rename_file and
// replace_file called in turn, "rename:3" strikes the second rename_file.
bool row_strikes(const fault_row &row, kind_set service, size_t size) {
    switch (row.when) {
    case fault_when::at_call:
        return static_cast<uint64_t>(calls_of(service)) == row.number;
    case fault_when::from_call:
        return static_cast<uint64_t>(calls_of(service)) >= row.number;
    case fault_when::above_size:
        return size > row.number;
    }
    // Reached only if `when` holds a value outside the enumeration; such a row strikes nothing.
    return false;
}

// Counts a call; true when the plan makes it fail. `size` is what a sized call asks for.
bool strikes(call_kind kind, size_t size = 0) {
    // Counted before the rows are asked, so that numbers start at 1 and struck calls count too.
    ++state.calls[kind];
    for (size_t i = 0; i < state.plan.rows.size(); ++i) {
        const fault_row &row = state.plan.rows[i];
        kind_set service = state.row_kinds[i];
        // A row that is about another service, or not due yet, leaves the decision to the next
        // one. The first row that is due decides alone, so the order of rows matters when two meet
        // at the same call.
        if ((service & (kind_set{1} << kind)) == 0 || !row_strikes(row, service, size)) {
            continue;
        }
        switch (row.action) {
        case fault_action::fail:
            return true;
        case fault_action::exit:
            // Unlike exit(), this runs no exit handlers or destructors and does not flush stdio
            // buffers, so unwritten text is lost as it would be in a kill.
            _exit(FAULT_EXIT_STATUS);
        case fault_action::sigint:
            // Control comes back here only if the program handles or ignores the signal; the
            // default action ends the process. The false then lets the wrapper make the real call.
            raise(SIGINT);
            return false;
        case fault_action::sigterm:
            raise(SIGTERM);
            return false;
        case fault_action::sighup:
            raise(SIGHUP);
            return false;
        }
        // Reached only by an action outside the enumeration, which counts as a failure.
        return true;
    }
    return false;
}

// Gives the services in `os` their wrappers. A wrapper looks up its target in state.under at the
// time of the call, so a double put there later still takes effect. The failure value differs by
// service: null for handles and memory, 0 for most results, -1 for raw_read and running programs.
void install_counting() {
    os.open_text_write = [](const char *path) {
        text_file *file = strikes(OPEN_TEXT_WRITE) ? nullptr : state.under.open_text_write(path);
        // Only files that did open are noted, which later lets text_close tell a written file from
        // one that was read.
        if (file != nullptr) {
            state.writing.insert(file);
        }
        return file;
    };
    os.open_text_empty = [](const char *path) {
        text_file *file = strikes(OPEN_TEXT_EMPTY) ? nullptr : state.under.open_text_empty(path);
        if (file != nullptr) {
            state.writing.insert(file);
        }
        return file;
    };
    os.text_read_line = [](text_file *file, char *buf, size_t cap) {
        return strikes(TEXT_READ_LINE) ? READ_FAULT : state.under.text_read_line(file, buf, cap);
    };
    os.text_write = [](text_file *file, const char *text) {
        return strikes(TEXT_WRITE) ? 0 : state.under.text_write(file, text);
    };
    os.text_close = [](text_file *file) {
        // Has to come before the close: afterwards the pointer is no longer valid, and a later
        // open may get the same address. erase() returns 1 only for a file noted when it was
        // opened.
        bool written = state.writing.erase(file) == 1;
        // The file is closed before the plan is asked, so a failing close leaks nothing, and an
        // "exit" here ends the process with the file already closed.
        int closed = state.under.text_close(file);
        return strikes(written ? TEXT_CLOSE_WRITTEN : TEXT_CLOSE_READ) ? 0 : closed;
    };
    os.open_raw_read = [](const char *path) {
        return strikes(OPEN_RAW_READ) ? nullptr : state.under.open_raw_read(path);
    };
    // Shares its count with open_raw_read, so "open_raw_read:2" strikes the second call of either.
    // When struck, `entry` is left untouched.
    os.open_raw_read_entry = [](const char *path, dir_entry *entry) {
        return strikes(OPEN_RAW_READ) ? nullptr : state.under.open_raw_read_entry(path, entry);
    };
    os.create_raw = [](const char *path) {
        return strikes(CREATE_RAW) ? nullptr : state.under.create_raw(path);
    };
    os.rewrite_raw = [](const char *path) {
        return strikes(REWRITE_RAW) ? nullptr : state.under.rewrite_raw(path);
    };
    os.create_raw_locked = [](const char *path) {
        return strikes(CREATE_RAW_LOCKED) ? nullptr : state.under.create_raw_locked(path);
    };
    os.raw_read_block = [](raw_file *file, void *buf, size_t size) {
        return strikes(RAW_READ_BLOCK) ? 0 : state.under.raw_read_block(file, buf, size);
    };
    os.raw_read = [](raw_file *file, void *buf, size_t size) {
        return strikes(RAW_READ) ? -1L : state.under.raw_read(file, buf, size);
    };
    os.raw_write = [](raw_file *file, const void *buf, size_t size) {
        return strikes(RAW_WRITE) ? 0 : state.under.raw_write(file, buf, size);
    };
    os.raw_write_out = [](raw_file *file) {
        return strikes(RAW_WRITE_OUT) ? 0 : state.under.raw_write_out(file);
    };
    os.raw_sync = [](raw_file *file) { return strikes(RAW_SYNC) ? 0 : state.under.raw_sync(file); };
    os.raw_sync_data = [](raw_file *file) {
        return strikes(RAW_SYNC_DATA) ? 0 : state.under.raw_sync_data(file);
    };
    os.raw_close = [](raw_file *file) {
        // Closed first and struck afterwards, for the same reason as in text_close.
        int closed = state.under.raw_close(file);
        return strikes(RAW_CLOSE) ? 0 : closed;
    };
    os.map_raw = [](raw_file *file, uint64_t offset, size_t size) {
        return strikes(MAP_RAW) ? nullptr : state.under.map_raw(file, offset, size);
    };
    os.map_raw_lazily = [](raw_file *file, uint64_t offset, size_t size) {
        return strikes(MAP_RAW) ? nullptr : state.under.map_raw_lazily(file, offset, size);
    };
    os.open_dir_batch = [](const char *dir) {
        return strikes(OPEN_DIR_BATCH) ? nullptr : state.under.open_dir_batch(dir);
    };
    os.create_raw_in = [](dir_batch *batch, const char *name) {
        return strikes(CREATE_RAW_IN) ? nullptr : state.under.create_raw_in(batch, name);
    };
    os.delete_file = [](const char *path) {
        return strikes(DELETE_FILE) ? 0 : state.under.delete_file(path);
    };
    os.rename_file = [](const char *from, const char *to) {
        return strikes(RENAME_FILE) ? 0 : state.under.rename_file(from, to);
    };
    os.replace_file = [](const char *from, const char *to) {
        return strikes(REPLACE_FILE) ? 0 : state.under.replace_file(from, to);
    };
    os.rename_as_spelled = [](const char *from, const char *to) {
        return strikes(RENAME_AS_SPELLED) ? 0 : state.under.rename_as_spelled(from, to);
    };
    os.exchange_files = [](const char *a, const char *b) {
        return strikes(EXCHANGE_FILES) ? 0 : state.under.exchange_files(a, b);
    };
    os.make_directory = [](const char *path) {
        return strikes(MAKE_DIRECTORY) ? 0 : state.under.make_directory(path);
    };
    os.create_unique_file = [](char *dir, size_t cap) {
        return strikes(CREATE_UNIQUE_FILE) ? 0 : state.under.create_unique_file(dir, cap);
    };
    os.create_unique_directory = [](char *dir, size_t cap) {
        return strikes(CREATE_UNIQUE_DIRECTORY) ? 0 : state.under.create_unique_directory(dir, cap);
    };
    os.link_file = [](const char *from, const char *to) {
        return strikes(LINK_FILE) ? 0 : state.under.link_file(from, to);
    };
    os.copy_mode = [](const char *from, const char *to) {
        return strikes(COPY_MODE) ? 0 : state.under.copy_mode(from, to);
    };
    os.set_file_time = [](const char *path, int64_t mtime) {
        return strikes(SET_FILE_TIME) ? 0 : state.under.set_file_time(path, mtime);
    };
    os.set_read_only = [](const char *path, bool read_only) {
        return strikes(SET_READ_ONLY) ? 0 : state.under.set_read_only(path, read_only);
    };
    os.sync_directory = [](const char *path) {
        return strikes(SYNC_DIRECTORY) ? 0 : state.under.sync_directory(path);
    };
    // The caller's handle is cleared before the plan is asked, so a struck call leaves null there
    // and not an old value.
    os.lock_directory = [](const char *path, raw_file **held) {
        *held = nullptr;
        return strikes(LOCK_DIRECTORY) ? DIR_LOCK_FAILED : state.under.lock_directory(path, held);
    };
    os.set_env = [](const char *name, const char *value) {
        return strikes(SET_ENV) ? 0 : state.under.set_env(name, value);
    };
    os.run_program = [](const char *name, const char *const *argv) {
        return strikes(RUN_PROGRAM) ? -1 : state.under.run_program(name, argv);
    };
    os.run_program_meanwhile = [](const char *name, const char *const *argv,
                                  const work_meanwhile *work) {
        return strikes(RUN_PROGRAM) ? -1 : state.under.run_program_meanwhile(name, argv, work);
    };
    os.alloc_block = [](size_t size) {
        // The one wrapper that passes a size. The others report 0, which is above no limit, so a
        // size row cannot strike them.
        return strikes(ALLOC_BLOCK, size) ? nullptr : state.under.alloc_block(size);
    };
}

// A decimal number that begins at `text`; `end` is left after it.
int parse_number(const char *text, uint64_t *number, const char **end) {
    // strtoull() would skip leading spaces and take a sign, turning "-1" into a huge number, so
    // the text has to begin with a digit.
    if (*text < '0' || *text > '9') {
        return 0;
    }
    // Digits beyond the range give the largest value, a call number that no run reaches.
    char *after = nullptr;
    *number = std::strtoull(text, &after, 10);
    *end = after;
    return 1;
}

// "N", "N+" or "N=ACTION" after a service's ":".
int parse_call(const char *text, fault_row *row) {
    const char *end = nullptr;
    // Calls are numbered from 1, so a row for call 0 could never strike as written and is refused.
    if (parse_number(text, &row->number, &end) != 1 || row->number == 0) {
        return 0;
    }
    row->when = fault_when::at_call;
    if (*end == '+') {
        row->when = fault_when::from_call;
        ++end;
    }
    // With no action given, the row keeps the `fail` it was created with; the caller has to pass a
    // fresh row.
    if (*end == 0) {
        return 1;
    }
    // Refuses stray text such as the "x" of "1x", and an action after "+": in "1+=exit" the "=" is
    // reached with from_call already set.
    if (*end != '=' || row->when == fault_when::from_call) {
        return 0;
    }
    for (const action_name &action : ACTIONS) {
        if (std::strcmp(end + 1, action.name) == 0) {
            row->action = action.action;
            return 1;
        }
    }
    // No action matched, which covers an empty one such as "1=".
    return 0;
}

// "SIZE" after a sized service's ">".
int parse_size(const char *text, fault_row *row) {
    const char *end = nullptr;
    row->when = fault_when::above_size;
    // The number has to end the text, so "1k" is refused. A size of 0 is allowed and strikes every
    // request for at least one byte.
    return parse_number(text, &row->number, &end) == 1 && *end == 0 ? 1 : 0;
}

int parse_row(const std::string &text, fault_row *row) {
    // The first ":" or ">" ends the service's name and selects the form of the rest. A row without
    // either, such as "write" or an empty one, is refused.
    size_t mark = text.find_first_of(":>");
    if (mark == std::string::npos) {
        return 0;
    }
    row->service = text.substr(0, mark);
    const fault_service *service = find_service(row->service);
    if (service == nullptr) {
        return 0;
    }
    // Points into `text`, which outlives the parsing.
    const char *rest = text.c_str() + mark + 1;
    if (text[mark] == ':') {
        return parse_call(rest, row);
    }
    return service->sized ? parse_size(rest, row) : 0;
}

// For names that come from test code. A misspelt one stops the program, since a count of 0 would
// look like a service that was not called.
const fault_service &service_or_stop(const char *name) {
    const fault_service *found = find_service(name);
    if (found == nullptr) {
        std::fprintf(stderr, "fault injector: no service \"%s\"\n", name);
        std::abort();
    }
    return *found;
}

// Returns the plan by value so that the constructor taking text can hand it straight to the other
// one.
fault_plan parsed_or_stop(const char *text) {
    fault_plan plan;
    if (parse_fault_plan(text, &plan) != 1) {
        std::fprintf(stderr, "fault injector: no plan: \"%s\"\n", text);
        std::abort();
    }
    return plan;
}

} // namespace

// Rows are added as they are read, so after a 0 the plan may still hold those before the bad one;
// use it only after a 1.
int parse_fault_plan(const char *text, fault_plan *plan) {
    plan->rows.clear();
    std::string rest = text;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        // Made anew for each row, so that no action or kind of match carries over from the row
        // before.
        fault_row row;
        // Without a comma the length is npos, and substr() then takes all that is left.
        if (parse_row(rest.substr(0, comma), &row) != 1) {
            return 0;
        }
        plan->rows.push_back(row);
        if (comma == std::string::npos) {
            break;
        }
        rest.erase(0, comma + 1);
        // Without this check a trailing comma would end the loop and be accepted, as in
        // "write:1,". A doubled comma needs no check here, since the empty row between fails in
        // parse_row().
        if (rest.empty()) {
            return 0;
        }
    }
    return 1;
}

fault_scope::fault_scope(const fault_plan &plan) {
    // A second scope would overwrite the saved services and counters of the first.
    if (state.active) {
        std::fputs("fault injector: one scope at a time\n", stderr);
        std::abort();
    }
    state.active = true;
    // Both copies have to be taken before install_counting(), or the wrappers would forward to
    // themselves and the end of the scope would restore wrappers.
    state.before = os;
    state.under = os;
    state.plan = plan;
    state.row_kinds.clear();
    for (const fault_row &row : plan.rows) {
        // Keeps the same index as the plan's rows, which strikes() relies on. A plan built by hand
        // may name an unknown service, and that stops the program here.
        state.row_kinds.push_back(service_or_stop(row.service.c_str()).kinds);
    }
    std::memset(state.calls, 0, sizeof state.calls);
    // An address left from an earlier scope could match a new file and make its close count as one
    // of a written file.
    state.writing.clear();
    install_counting();
}

// The text is parsed before any state is touched.
fault_scope::fault_scope(const char *plan) : fault_scope(parsed_or_stop(plan)) {}

fault_scope::~fault_scope() {
    // The whole table is copied back, wrappers and hand-made replacements alike. The counters
    // stay, so they can still be read until the next scope clears them.
    os = state.before;
    state.active = false;
}

const platform_services &services_before_faults() {
    return state.before;
}

// A reference to the live table, which the constructor fills anew: doubles put here before a scope
// begins are lost.
platform_services &services_under_faults() {
    return state.under;
}

long fault_calls(const char *service) {
    return calls_of(service_or_stop(service).kinds);
}

std::map<std::string, long> fault_counts() {
    std::map<std::string, long> counts;
    for (const fault_service &service : SERVICES) {
        // Entries overlap, since a call appears under its own name and under its groups, so the
        // counts must not be added up. Names without calls are left out.
        long n = calls_of(service.kinds);
        if (n > 0) {
            counts[service.name] = n;
        }
    }
    return counts;
}

// Replaces the services in `os` itself and not in state.under. The two error_form services have to
// return something, so they give an empty string.
void drop_messages() {
    os.put_error = [](const char *) {};
    os.put_error_raw = [](const char *, size_t) {};
    os.put_output = [](const char *) {};
    os.put_output_raw = [](const char *, size_t) {};
    os.error_form = [](const char *) { return std::string(); };
    os.error_form_raw = [](const char *, size_t) { return std::string(); };
}
