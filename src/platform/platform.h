// The only door to the operating system. Every program of the project (vorsa, LHA.exe, VDP.exe)
// reaches files, directories, the environment, child processes and the console through the
// services in `os`. Paths are DOS paths: "\" is accepted as a separator beside "/", a drive
// letter maps through VORSA_DRIVE_<LETTER>, and names are found ignoring ASCII case.
//
// `os` is a plain struct of function pointers that points at the Linux implementation; a test
// replaces one member to make that service fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// DOS attribute bits.
inline constexpr uint8_t ATTR_READ_ONLY = 0x01;
inline constexpr uint8_t ATTR_HIDDEN = 0x02;
inline constexpr uint8_t ATTR_SYSTEM = 0x04;
inline constexpr uint8_t ATTR_DIRECTORY = 0x10;
// Not attributes: SEARCH_QUIET asks a search to pass over names it cannot represent instead
// of failing; SEARCH_EXACT takes the name as it is, so that "?" and "*" are no wildcards.
inline constexpr uint8_t SEARCH_QUIET = 0x80;
inline constexpr uint8_t SEARCH_EXACT = 0x40;

// A path buffer as the DOS program keeps it: 255 bytes and the terminating zero.
inline constexpr size_t PATH_CAP = 256;

// One entry of a directory search, as DOS gives it.
struct dir_entry {
    uint8_t attr;
    uint16_t time; // hour * 2048 + minute * 32 + second / 2, local time
    uint16_t date; // (year - 1980) * 512 + month * 32 + day
    uint32_t size;
    char name[13]; // 8.3 name; empty for an exact search of a name that is no 8.3 name
};

// What a search found, in our fixed directory order.
struct dir_listing {
    std::vector<dir_entry> entries;
};

// Search results: entries found, nothing matches, or the directory holds a file that cannot be
// represented (message already printed).
inline constexpr int SEARCH_FOUND = 1;
inline constexpr int SEARCH_NONE = 0;
inline constexpr int SEARCH_ERROR = -1;

// What a path names, a final symbolic link followed.
enum path_kind {
    PATH_FREE,     // nothing has that name
    PATH_FILE,     // a regular file
    PATH_DIR,      // a directory
    PATH_SPECIAL,  // a device, FIFO or socket: never opened as a file
    PATH_DANGLING, // a symbolic link to nothing
};

// What run_program gives besides a program's exit status (0 to 255).
inline constexpr int PROGRAM_NOT_FOUND = -1;
inline constexpr int PROGRAM_NOT_STARTED = -2; // found, but it could not be run
inline constexpr int PROGRAM_KILLED = -3;      // ended by a signal

// What a text-line read gave.
inline constexpr int READ_LINE = 1;   // a line (or a piece of one) is in the buffer
inline constexpr int READ_END = 0;    // nothing read: end of file
inline constexpr int READ_FAULT = -1; // nothing read: read error

// Work that a program's run leaves time for: each call of `piece` does one small piece of it
// and gives 0 when nothing is left.
struct work_meanwhile {
    int (*piece)(void *context);
    void *context;
};

struct text_file;
struct raw_file;
struct dir_batch;

// What locking a directory gave.
inline constexpr int DIR_LOCK_HELD = 1;
inline constexpr int DIR_LOCK_BUSY = 0;
inline constexpr int DIR_LOCK_FAILED = -1;

// Facts about one file or directory, for the helper programs. A symbolic link counts as what
// it leads to, and one that leads nowhere as an entry that is neither file nor directory.
struct file_info {
    bool is_dir;
    bool is_file; // a regular file; a device, FIFO or socket is neither
    bool read_only;
    uint64_t size;
    int64_t mtime; // seconds since 1970, UTC
};

// The addresses [begin, end) of one mapped file and the message, in the bytes the error stream
// takes (error_form), that a cut of it gives.
struct mapping_cut_report {
    const uint8_t *begin;
    const uint8_t *end;
    std::string message;
};

struct platform_services {
    // Console. `put_error` and `put_output` take a fixed message text (UTF-8 in the source) and
    // write it in the message character set; the `_raw` forms write bytes unchanged (paths,
    // lines read from files, names listed from an archive).
    void (*put_error)(const char *text);
    void (*put_error_raw)(const char *bytes, size_t size);
    void (*put_output)(const char *text);
    void (*put_output_raw)(const char *bytes, size_t size);
    // The bytes that put_error and put_error_raw would write, for a message made ahead and
    // written where nothing may be converted any more.
    std::string (*error_form)(const char *text);
    std::string (*error_form_raw)(const char *bytes, size_t size);

    // Text files in DOS form: LF is written as CR LF; reading drops CR and stops at Ctrl-Z.
    // Only a regular file (or a link to one) is opened; anything else is refused unopened.
    text_file *(*open_text_read)(const char *path);
    // A new file only: fails when the name is taken, also by a link to nothing; a final link
    // is never followed.
    text_file *(*open_text_write)(const char *path);
    // An existing empty regular file (one create_unique_file made), for writing; a final link
    // is not followed.
    text_file *(*open_text_empty)(const char *path);
    // Reads at most `cap - 1` bytes, up to and including a line feed, and a terminating zero.
    int (*text_read_line)(text_file *file, char *buf, size_t cap);
    bool (*text_at_end)(text_file *file);
    int (*text_write)(text_file *file, const char *text); // 1 written, 0 failure
    int (*text_rewind)(text_file *file);
    int (*text_close)(text_file *file); // 1 when everything written reached the file

    // Raw files. Only a regular file is opened for reading: a directory, device, FIFO or
    // socket is refused before it is opened, so that nothing blocks or reads for ever.
    raw_file *(*open_raw_read)(const char *path);
    // The same, and the file's entry as an exact search with no attributes lists it, taken
    // from what was opened; a file such a search would not find is not opened.
    raw_file *(*open_raw_read_entry)(const char *path, dir_entry *entry);
    // A new file only: fails when anything is at `path`, also a symbolic link, dangling or
    // not, which is never followed.
    raw_file *(*create_raw)(const char *path);
    // An existing regular file (a symbolic link is not followed), opened to be written over
    // from its start; bytes past what is written stay.
    raw_file *(*rewrite_raw)(const char *path);
    // Like create_raw, and the new file stays locked until it is closed: whoever holds it owns
    // the name, for a temporary file that is then renamed into place. While another process
    // holds a file at `path` this way, waits until it moves or goes; a file that a process
    // left there when it ended is deleted and made again.
    raw_file *(*create_raw_locked)(const char *path);
    // 1 when the whole block was read.
    int (*raw_read_block)(raw_file *file, void *buf, size_t size);
    // Reads up to `size` bytes; -1 on error, else the count (0 at the end).
    long (*raw_read)(raw_file *file, void *buf, size_t size);
    int (*raw_write)(raw_file *file, const void *buf, size_t size);
    int (*raw_seek)(raw_file *file, uint64_t offset);
    int (*raw_size)(raw_file *file, uint64_t *size);
    // Starts writing what was written to the file out to the disk, without waiting: a later
    // raw_sync then finds less to wait for, or nothing, when a sync of something else on the
    // same disk has committed it meanwhile. Changes nothing a crash may leave. 1 when started.
    int (*raw_write_out)(raw_file *file);
    int (*raw_sync)(raw_file *file);
    // Like raw_sync for a file whose content alone is read back: its time and attributes may
    // stay behind (its size does not). Where they are all that changed since the last sync,
    // as for a file written over at its size, nothing but the content is written.
    int (*raw_sync_data)(raw_file *file);
    int (*raw_close)(raw_file *file); // 1 when everything written reached the file
    // The bytes [offset, offset + size) of an open file (size > 0), mapped to be read where
    // the file system keeps them: nothing is copied and no memory is taken for them. nullptr
    // when they cannot be mapped (the caller then reads them). The file may be closed
    // meanwhile; unmap_raw with the same offset and size gives them back. Another program
    // that cuts the file short while they are read ends the process.
    const uint8_t *(*map_raw)(raw_file *file, uint64_t offset, size_t size);
    void (*unmap_raw)(const uint8_t *bytes, uint64_t offset, size_t size);
    // As map_raw, but a page is read in only when first touched, and every page touched counts
    // in this process's memory until release_raw_pages gives the pages of [bytes, bytes + size)
    // back (they stay in the file system's cache and are read in again when touched again).
    // Unmapped with unmap_raw.
    const uint8_t *(*map_raw_lazily)(raw_file *file, uint64_t offset, size_t size);
    void (*release_raw_pages)(const uint8_t *bytes, size_t size);
    // From this call on, a mapped file cut short by another program while its pages are read
    // no longer kills the process unannounced: where the address read lies in one of the
    // `count` ranges, that range's message is written to the error stream as it stands and the
    // process ends with `status`. The ranges are read where they are until the next call;
    // count 0: as before the first call again.
    void (*on_mapping_cut)(const mapping_cut_report *reports, size_t count, int status);

    // Many new files in one directory: its entries are listed once, when the batch opens,
    // instead of at every file. `create_raw_in` makes the file `name` (a name without a
    // directory) as `create_raw` would in that directory, and fails as it would when an entry
    // whose name matches ignoring case was listed or made through the batch. Opening gives
    // nullptr when `dir` (empty for the current directory) is no directory.
    dir_batch *(*open_dir_batch)(const char *dir);
    raw_file *(*create_raw_in)(dir_batch *batch, const char *name);
    void (*close_dir_batch)(dir_batch *batch);

    // Directory search: `pattern` is a directory followed by "*.*", a name with "?" and "*",
    // or a plain name. With `attrs` 0 only normal files are found; ATTR_DIRECTORY adds
    // directories, ATTR_HIDDEN hidden entries. A search with wildcards fails, after its
    // message, at a name that is no DOS name or that equals another ignoring case.
    int (*search)(const char *pattern, uint8_t attrs, dir_listing *found);

    // Files and directories. All give 1 on success, 0 on failure.
    int (*delete_file)(const char *path); // a file, or a symbolic link itself; no directory
    int (*rename_file)(const char *from, const char *to); // fails when `to` exists
    // Like rename_file, with `to` named exactly as spelled (no entry is looked for that
    // matches it ignoring case): for a name whose spelling the caller has looked up itself.
    int (*rename_as_spelled)(const char *from, const char *to);
    int (*replace_file)(const char *from, const char *to); // `to` may exist
    // Swaps the names of two existing files in one step; 0, with both as they were, also
    // where the file system cannot.
    int (*exchange_files)(const char *a, const char *b);
    int (*make_directory)(const char *path);
    int (*remove_directory)(const char *path);
    // Creates a new empty file with an 8-character name in `dir` (empty, or ending in a
    // separator or drive colon), appends the name to `dir` and closes the file.
    int (*create_unique_file)(char *dir, size_t cap);
    // The same for a new empty directory, made in one step.
    int (*create_unique_directory)(char *dir, size_t cap);
    // Gives the existing file `from` the new name `to` without copying or changing it: a
    // symbolic link to its absolute path. Fails when `to` is taken.
    int (*link_file)(const char *from, const char *to);
    // Gives `to` the permission bits of `from`.
    int (*copy_mode)(const char *from, const char *to);
    path_kind (*kind_of_path)(const char *path);
    int (*get_file_info)(const char *path, file_info *info);
    int (*set_file_time)(const char *path, int64_t mtime);
    int (*set_read_only)(const char *path, bool read_only);
    int (*sync_directory)(const char *path);
    // Locks the directory `path` ("" for the current one) for this process alone, without
    // waiting. DIR_LOCK_HELD: `*held` is the lock, released by raw_close and good for nothing
    // else; DIR_LOCK_BUSY: another process holds it; DIR_LOCK_FAILED: no lock can be had.
    int (*lock_directory)(const char *path, raw_file **held);
    // The file that `path` names, as the file system spells it: for a symbolic link, the
    // link's final target as an absolute path; for anything else that exists, each name of
    // the path in its own case; for nothing, `path` itself. 0 when a link leads nowhere or
    // the result does not fit `cap`.
    int (*real_path)(const char *path, char *buf, size_t cap);

    // Environment: the value, or nullptr.
    const char *(*get_env)(const char *name);
    // Gives the variable `name` the value `value` in this program's environment and in that
    // of every program it starts from now on.
    int (*set_env)(const char *name, const char *value);

    // Runs a program found ignoring case in the running program's own directory, then in each
    // directory of PATH (the current directory only where PATH names it), with `argv` (ending
    // in nullptr) as its arguments, and waits: its exit status, or PROGRAM_NOT_FOUND,
    // PROGRAM_NOT_STARTED or PROGRAM_KILLED.
    int (*run_program)(const char *name, const char *const *argv);
    // The same, doing the pieces of `work` one after another in this thread while the program
    // runs, until one gives 0, the program ends or an interruption is pending; then waits. The
    // services a piece calls take no interruption (run_program takes it after the end).
    int (*run_program_meanwhile)(const char *name, const char *const *argv,
                                 const work_meanwhile *work);

    // Interruption. From this call on, SIGINT, SIGTERM and SIGHUP (those not ignored when the
    // program started) no longer end the process: such a signal stops the program that
    // run_program waits for, and the next call of a file, directory, program or memory
    // service (run_program: also right after its program ended) first calls `on_interruption`,
    // once per signal. That function may end the process; the services it calls meanwhile
    // work as usual and do not call it again.
    void (*catch_interruptions)(void (*on_interruption)());

    // Memory for the comparison buffers; may fail.
    void *(*alloc_block)(size_t size);
    void (*free_block)(void *block);

    // The running program's own path.
    int (*own_path)(char *buf, size_t cap);
};

extern platform_services os;

// Whether an entry whose name matches `name` ignoring case was listed or made through the
// batch.
bool batch_holds(const dir_batch *batch, const char *name);

// The processors this program may run on; at least 1.
int available_cores();

// From now on freed blocks of up to a few MiB stay with the process for the next allocation
// instead of going back to the system: a short program that sets up and drops coders of that
// size again and again would otherwise take a page fault for every page each time.
void keep_freed_memory();

// Pure conversions that follow the local time zone (TZ).
void unix_to_dos_time(int64_t mtime, uint16_t *date, uint16_t *time);
int64_t dos_to_unix_time(uint16_t date, uint16_t time);
