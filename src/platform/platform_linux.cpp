// The Linux implementation of the platform services.
#include "platform/platform.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/messages.h"
#include "platform/path_map.h"
#include "platform/terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// ---- console -----------------------------------------------------------------------------

void write_all(int fd, const char *bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

// What a console_message holds back, per stream.
struct held_stream {
    std::string bytes;
    bool charset_known;
    message_charset charset;
};

// Per thread: a message is put together by the thread that prints it.
thread_local int messages_open = 0;
thread_local held_stream held_streams[ERROR_STREAM + 1];

held_stream *holding(int stream) {
    return messages_open > 0 && stream >= 0 && stream <= ERROR_STREAM ? &held_streams[stream]
                                                                      : nullptr;
}

} // namespace

bool stream_is_terminal(int stream) {
    return isatty(stream) == 1;
}

message_charset stream_charset(int stream) {
    held_stream *h = holding(stream);
    if (h != nullptr && h->charset_known) {
        return h->charset;
    }
    message_charset charset =
        choose_charset({getenv("VORSA_CHARSET"), getenv("LC_ALL"), getenv("LC_CTYPE"),
                        getenv("LANG"), stream_is_terminal(stream)});
    if (h != nullptr) {
        h->charset = charset;
        h->charset_known = true;
    }
    return charset;
}

void write_to_stream(int stream, std::string_view bytes) {
    held_stream *h = holding(stream);
    if (h != nullptr) {
        h->bytes.append(bytes);
        return;
    }
    write_all(stream, bytes.data(), bytes.size());
}

console_message::console_message() {
    ++messages_open;
}

console_message::~console_message() {
    if (--messages_open > 0) {
        return;
    }
    for (int stream = 0; stream <= ERROR_STREAM; ++stream) {
        held_stream &h = held_streams[stream];
        write_all(stream, h.bytes.data(), h.bytes.size());
        h.bytes.clear();
        h.charset_known = false;
    }
}

size_t terminal_columns(int stream) {
    struct winsize size;
    if (ioctl(stream, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

namespace {

std::string linux_error_form(const char *text) {
    return fixed_text_in(stream_charset(ERROR_STREAM), text);
}

std::string linux_error_form_raw(const char *bytes, size_t size) {
    return name_in(stream_charset(ERROR_STREAM), {bytes, size});
}

void linux_put_error(const char *text) {
    write_to_stream(ERROR_STREAM, linux_error_form(text));
}

void linux_put_error_raw(const char *bytes, size_t size) {
    write_to_stream(ERROR_STREAM, linux_error_form_raw(bytes, size));
}

void linux_put_output(const char *text) {
    write_to_stream(OUTPUT_STREAM, fixed_text_in(stream_charset(OUTPUT_STREAM), text));
}

void linux_put_output_raw(const char *bytes, size_t size) {
    write_to_stream(OUTPUT_STREAM, name_in(stream_charset(OUTPUT_STREAM), {bytes, size}));
}

// ---- text files --------------------------------------------------------------------------

} // namespace

struct text_file {
    FILE *stream;
    bool at_end;
    bool fault;
};

struct raw_file {
    int fd;
};

struct dir_batch {
    std::string prefix;                    // the native directory and "/"
    std::unordered_set<std::string> taken; // name keys of the entries listed and made
};

namespace {

// Opens a regular file (or a link to one) without ever blocking on anything else: the kind
// is checked before the open and again on what was opened.
// `native` and `st` tell where it was found and what was opened.
int open_regular_at(const char *path, std::string *native, struct stat *st) {
    if (stat_existing(path, native, st) != STAT_DONE || !S_ISREG(st->st_mode)) {
        return -1;
    }
    int fd = open(native->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // O_NONBLOCK stays: it changes nothing for reading a regular file.
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int open_regular_for_reading(const char *path) {
    std::string native;
    struct stat st;
    return open_regular_at(path, &native, &st);
}

text_file *wrap_stream(int fd, const char *mode) {
    if (fd < 0) {
        return nullptr;
    }
    FILE *stream = fdopen(fd, mode);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    return new text_file{stream, false, false};
}

text_file *linux_open_text_read(const char *path) {
    return wrap_stream(open_regular_for_reading(path), "rb");
}

text_file *linux_open_text_write(const char *path) {
    std::string native;
    if (!resolve_for_create(path, &native)) {
        return nullptr;
    }
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    text_file *file = wrap_stream(fd, "wb");
    if (fd >= 0 && file == nullptr) {
        unlink(native.c_str());
    }
    return file;
}

text_file *linux_open_text_empty(const char *path) {
    std::string native;
    if (!resolve_existing(path, &native)) {
        return nullptr;
    }
    int fd = open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
                    fcntl(fd, F_SETFL, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    return wrap_stream(fd, "wb");
}

int linux_text_read_line(text_file *file, char *buf, size_t cap) {
    size_t n = 0;
    while (!file->at_end && n + 1 < cap) {
        int c = getc(file->stream);
        if (c == EOF) {
            file->fault = ferror(file->stream) != 0;
            file->at_end = true;
            break;
        }
        if (c == 0x1A) {
            // Ctrl-Z ends a DOS text file; whatever follows it is not text.
            file->at_end = true;
            break;
        }
        if (c == '\r') {
            continue;
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    buf[n] = 0;
    if (n > 0) {
        return READ_LINE;
    }
    return file->fault ? READ_FAULT : READ_END;
}

bool linux_text_at_end(text_file *file) {
    return file->at_end;
}

int linux_text_write(text_file *file, const char *text) {
    for (const char *p = text; *p != 0; ++p) {
        if (*p == '\n' && putc('\r', file->stream) == EOF) {
            return 0;
        }
        if (putc(*p, file->stream) == EOF) {
            return 0;
        }
    }
    return ferror(file->stream) ? 0 : 1;
}

int linux_text_rewind(text_file *file) {
    file->at_end = false;
    file->fault = false;
    clearerr(file->stream);
    return fseek(file->stream, 0, SEEK_SET) == 0 ? 1 : 0;
}

int linux_text_close(text_file *file) {
    bool clean = ferror(file->stream) == 0;
    if (fclose(file->stream) != 0) {
        clean = false;
    }
    delete file;
    return clean ? 1 : 0;
}

// ---- raw files ---------------------------------------------------------------------------

raw_file *wrap_fd(int fd) {
    if (fd < 0) {
        return nullptr;
    }
    return new raw_file{fd};
}

bool is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A descriptor of something that is no regular file is closed at once, unread.
int regular_or_closed(int fd) {
    if (fd >= 0 && !is_regular(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The file is looked at before it is opened, and opened without waiting, so that a FIFO or a
// device put there meanwhile is closed again instead of blocking.
raw_file *linux_open_raw_read(const char *path) {
    return wrap_fd(open_regular_for_reading(path));
}

constexpr int CREATE_FLAGS = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

raw_file *linux_create_raw(const char *path) {
    std::string native;
    if (!resolve_for_create(path, &native)) {
        return nullptr;
    }
    return wrap_fd(open(native.c_str(), CREATE_FLAGS, 0666));
}

raw_file *linux_rewrite_raw(const char *path) {
    std::string native;
    if (!resolve_existing(path, &native)) {
        return nullptr;
    }
    return wrap_fd(
        regular_or_closed(open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)));
}

bool lock_waiting(int fd) {
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The descriptor's file is the one `native` names now.
bool named_by(int fd, const std::string &native) {
    struct stat open_st, named_st;
    return fstat(fd, &open_st) == 0 && lstat(native.c_str(), &named_st) == 0 &&
           open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

// Each turn ends when a holder moves its file away or another process takes a fresh one.
constexpr int CLAIM_ATTEMPTS = 1000;

// Every holder keeps its lock from before it checks the name until its file is renamed
// or deleted, and only a holder removes a file from the name. So a file that can be locked
// while the name still leads to it was left by a process that ended.
raw_file *linux_create_raw_locked(const char *path) {
    std::string native;
    if (!resolve_for_create(path, &native)) {
        return nullptr;
    }
    for (int attempt = 0; attempt < CLAIM_ATTEMPTS; ++attempt) {
        int fd = open(native.c_str(), CREATE_FLAGS, 0666);
        bool made = fd >= 0;
        if (!made) {
            if (errno != EEXIST) {
                return nullptr;
            }
            fd = regular_or_closed(
                open(native.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (fd < 0) {
                if (errno == ENOENT) {
                    continue;
                }
                return nullptr;
            }
        }
        if (!lock_waiting(fd)) {
            close(fd);
            return nullptr;
        }
        if (!named_by(fd, native)) {
            close(fd);
            continue;
        }
        if (made) {
            return wrap_fd(fd);
        }
        int removed = unlink(native.c_str());
        close(fd);
        if (removed != 0) {
            return nullptr;
        }
    }
    return nullptr;
}

long linux_raw_read(raw_file *file, void *buf, size_t size) {
    size_t got = 0;
    char *dst = static_cast<char *>(buf);
    while (got < size) {
        ssize_t n = read(file->fd, dst + got, size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

int linux_raw_read_block(raw_file *file, void *buf, size_t size) {
    return linux_raw_read(file, buf, size) == static_cast<long>(size) ? 1 : 0;
}

int linux_raw_write(raw_file *file, const void *buf, size_t size) {
    const char *src = static_cast<const char *>(buf);
    while (size > 0) {
        ssize_t n = write(file->fd, src, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        src += n;
        size -= static_cast<size_t>(n);
    }
    return 1;
}

int linux_raw_seek(raw_file *file, uint64_t offset) {
    return lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) >= 0 ? 1 : 0;
}

int linux_raw_size(raw_file *file, uint64_t *size) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        return 0;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return 1;
}

int linux_raw_write_out(raw_file *file) {
    sync_file_range(file->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return 1;
}

int linux_raw_sync(raw_file *file) {
    return fsync(file->fd) == 0 ? 1 : 0;
}

int linux_raw_sync_data(raw_file *file) {
    return fdatasync(file->fd) == 0 ? 1 : 0;
}

size_t page_offset(uint64_t offset) {
    return static_cast<size_t>(offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
}

// Mapped with every page at once: one call instead of a fault per page.
const uint8_t *map_for_reading(raw_file *file, uint64_t offset, size_t size, int flags) {
    size_t lead = page_offset(offset);
    void *mapped = mmap(nullptr, size + lead, PROT_READ, MAP_PRIVATE | flags, file->fd,
                        static_cast<off_t>(offset - lead));
    return mapped != MAP_FAILED ? static_cast<const uint8_t *>(mapped) + lead : nullptr;
}

const uint8_t *linux_map_raw(raw_file *file, uint64_t offset, size_t size) {
    return map_for_reading(file, offset, size, MAP_POPULATE);
}

void linux_unmap_raw(const uint8_t *bytes, uint64_t offset, size_t size) {
    size_t lead = page_offset(offset);
    munmap(const_cast<uint8_t *>(bytes - lead), size + lead);
}

const uint8_t *linux_map_raw_lazily(raw_file *file, uint64_t offset, size_t size) {
    return map_for_reading(file, offset, size, 0);
}

// The pages are the file's and never written: dropping them loses nothing.
void linux_release_raw_pages(const uint8_t *bytes, size_t size) {
    auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t begin = reinterpret_cast<uintptr_t>(bytes) / page * page;
    uintptr_t end = reinterpret_cast<uintptr_t>(bytes) + size;
    if (end > begin) {
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
    }
}

const mapping_cut_report *cut_reports = nullptr;
size_t cut_report_count = 0;
int mapping_cut_status = 0;
struct sigaction bus_error_before = {};
std::atomic_flag cut_reported = ATOMIC_FLAG_INIT;

// Only what a signal handler may do: the message was made ahead. A fault outside every watched
// mapping comes back with the disposition from before. Threads reading the same cut mapping
// fault together: one reports and ends the process, the others wait for the end.
void on_bus_error(int, siginfo_t *info, void *) {
    const auto *at = static_cast<const uint8_t *>(info->si_addr);
    for (size_t k = 0; k < cut_report_count; ++k) {
        const mapping_cut_report &report = cut_reports[k];
        if (at >= report.begin && at < report.end) {
            while (cut_reported.test_and_set()) {
                pause();
            }
            write_all(ERROR_STREAM, report.message.data(), report.message.size());
            _exit(mapping_cut_status);
        }
    }
    sigaction(SIGBUS, &bus_error_before, nullptr);
}

// What was done on SIGBUS before comes back once no report is wanted.
void linux_on_mapping_cut(const mapping_cut_report *reports, size_t count, int status) {
    bool caught = cut_report_count > 0;
    cut_reports = reports;
    cut_report_count = count;
    mapping_cut_status = status;
    if (count == 0) {
        if (caught) {
            sigaction(SIGBUS, &bus_error_before, nullptr);
        }
        return;
    }
    if (!caught) {
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGBUS, &action, &bus_error_before);
    }
}

int linux_raw_close(raw_file *file) {
    int result = close(file->fd) == 0 ? 1 : 0;
    delete file;
    return result;
}

// ---- directory search --------------------------------------------------------------------

// DOS wildcards: "?" is one byte and "*" any run, but "*.*" matches every name, also one
// without a dot, as a pattern's tail too ("A*.*"). Both are name keys (dos_names.h), so that
// the case of letters does not count.
bool wildcard_match(const char *pattern, const char *name) {
    if (strcmp(pattern, "*.*") == 0) {
        return true;
    }
    if (*pattern == 0) {
        return *name == 0;
    }
    if (*pattern == '*') {
        for (const char *p = name;; ++p) {
            if (wildcard_match(pattern + 1, p)) {
                return true;
            }
            if (*p == 0) {
                return false;
            }
        }
    }
    if (*name == 0) {
        return false;
    }
    if (*pattern == '?' || *pattern == *name) {
        return wildcard_match(pattern + 1, name + 1);
    }
    return false;
}

bool has_wildcard(const char *name) {
    return strchr(name, '*') != nullptr || strchr(name, '?') != nullptr;
}

// The attribute byte of a file system entry, or false for what DOS would not show.
bool dos_attributes(const struct stat &st, const char *name, uint8_t *attr) {
    uint8_t hidden = name[0] == '.' ? ATTR_HIDDEN : 0;
    if (S_ISDIR(st.st_mode)) {
        *attr = static_cast<uint8_t>(ATTR_DIRECTORY | hidden);
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        return false;
    }
    *attr = static_cast<uint8_t>(hidden | ((st.st_mode & S_IWUSR) ? 0 : ATTR_READ_ONLY));
    return true;
}

bool attributes_wanted(uint8_t attr, uint8_t asked) {
    uint8_t special = attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
    return (special & ~asked) == 0;
}

constexpr uint64_t SIZE_LIMIT = 0x100000000ULL;

int entry_from_stat(const struct stat &st, const char *name, dir_entry *entry) {
    if (!dos_attributes(st, name, &entry->attr)) {
        return 0;
    }
    unix_to_dos_time(st.st_mtime, &entry->date, &entry->time);
    entry->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(st.st_size);
    entry->name[0] = 0;
    if (check_dos_name(name) == NAME_FITS) {
        strcpy(entry->name, name);
    }
    return 1;
}

// A name a wildcard search found, with its key.
struct keyed_name {
    std::string key;
    std::string name;
};

// A listing holds only what a DOS directory can: names that are DOS names, no two of them
// equal ignoring case (the names come sorted by their keys, so such a pair is adjacent), and
// sizes below 4 GiB. 0 after the message naming the file. `listed_key` is the key of the name
// listed last (nullptr: none yet).
int representable(const std::string &dos_dir, const keyed_name &found, const struct stat &st,
                  const std::string *listed_key) {
    const std::string &name = found.name;
    name_verdict verdict = check_dos_name(name);
    if (verdict != NAME_FITS) {
        print_error(verdict == NAME_TOO_LONG ? PLATFORM_NAME_TOO_LONG : PLATFORM_NAME_UNUSABLE,
                    {dos_dir, printable(name)});
        return 0;
    }
    if (listed_key != nullptr && *listed_key == found.key) {
        print_error(PLATFORM_NAME_TWICE, {dos_dir, printable(name)});
        return 0;
    }
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= SIZE_LIMIT) {
        print_error(PLATFORM_FILE_TOO_LARGE, {dos_dir, printable(name)});
        return 0;
    }
    return 1;
}

int search_exact(const char *pattern, uint8_t attrs, dir_listing *found) {
    std::string native;
    struct stat st;
    dir_entry entry;
    if (stat_existing(pattern, &native, &st) != STAT_DONE ||
        !entry_from_stat(st, native.substr(native.rfind('/') + 1).c_str(), &entry) ||
        !attributes_wanted(entry.attr, attrs)) {
        return SEARCH_NONE;
    }
    found->entries.push_back(entry);
    return SEARCH_FOUND;
}

// The entry comes from the open file itself: no second look at its name.
raw_file *linux_open_raw_read_entry(const char *path, dir_entry *entry) {
    std::string native;
    struct stat st;
    int fd = open_regular_at(path, &native, &st);
    if (fd >= 0 && (!entry_from_stat(st, native.substr(native.rfind('/') + 1).c_str(), entry) ||
                    !attributes_wanted(entry->attr, 0))) {
        close(fd);
        return nullptr;
    }
    return wrap_fd(fd);
}

// The names of the directory that match the mask, in our fixed order: by key, and equal keys
// by their bytes.
std::vector<keyed_name> matching_names(DIR *dir, const char *mask) {
    std::string mask_key = name_key(mask);
    std::vector<keyed_name> names;
    while (struct dirent *d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) {
            continue;
        }
        std::string key = name_key(d->d_name);
        if (wildcard_match(mask_key.c_str(), key.c_str())) {
            names.push_back({std::move(key), d->d_name});
        }
    }
    std::sort(names.begin(), names.end(), [](const keyed_name &a, const keyed_name &b) {
        return order_by_keys(a.key, a.name.c_str(), b.key, b.name.c_str()) < 0;
    });
    return names;
}

int search_wildcard(const std::string &native_dir, const std::string &dos_dir, const char *mask,
                    uint8_t attrs, dir_listing *found) {
    DIR *dir = opendir(native_dir.empty() ? "." : native_dir.c_str());
    if (dir == nullptr) {
        return SEARCH_NONE;
    }
    std::vector<keyed_name> names = matching_names(dir, mask);
    const std::string *listed_key = nullptr;
    int result = SEARCH_NONE;
    for (const keyed_name &name : names) {
        struct stat st;
        dir_entry entry;
        if (fstatat(dirfd(dir), name.name.c_str(), &st, 0) != 0 ||
            !entry_from_stat(st, name.name.c_str(), &entry) ||
            !attributes_wanted(entry.attr, attrs)) {
            continue;
        }
        if (attrs & SEARCH_QUIET) {
            if (entry.name[0] != 0) {
                found->entries.push_back(entry);
            }
            continue;
        }
        if (!representable(dos_dir, name, st, listed_key)) {
            result = SEARCH_ERROR;
            break;
        }
        found->entries.push_back(entry);
        listed_key = &name.key;
    }
    closedir(dir);
    if (result == SEARCH_ERROR) {
        return result;
    }
    return found->entries.empty() ? SEARCH_NONE : SEARCH_FOUND;
}

int linux_search(const char *pattern, uint8_t attrs, dir_listing *found) {
    found->entries.clear();
    size_t cut = file_name_at(pattern);
    std::string dos_dir(pattern, cut);
    const char *mask = pattern + cut;
    if (*mask == 0) {
        return SEARCH_NONE;
    }
    if (!has_wildcard(mask) || (attrs & SEARCH_EXACT)) {
        return search_exact(pattern, attrs, found);
    }
    std::string native_dir;
    if (!dos_dir.empty() && !resolve_existing(dos_dir.c_str(), &native_dir)) {
        return SEARCH_NONE;
    }
    return search_wildcard(native_dir, dos_dir, mask, attrs, found);
}

// ---- many new files in one directory -----------------------------------------------------

dir_batch *linux_open_dir_batch(const char *dir) {
    std::string native = ".";
    struct stat st;
    if ((*dir != 0 && !resolve_existing(dir, &native)) || stat(native.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return nullptr;
    }
    dir_batch *batch = new dir_batch{native, entry_keys(native)};
    if (batch->prefix.back() != '/') {
        batch->prefix.push_back('/');
    }
    return batch;
}

raw_file *linux_create_raw_in(dir_batch *batch, const char *name) {
    std::string key = name_key(name);
    if (*name == 0 || file_name_at(name) != 0 || batch->taken.count(key) != 0) {
        return nullptr;
    }
    raw_file *file = wrap_fd(open((batch->prefix + name).c_str(), CREATE_FLAGS, 0666));
    if (file != nullptr) {
        batch->taken.insert(key);
    }
    return file;
}

void linux_close_dir_batch(dir_batch *batch) {
    delete batch;
}

// ---- files and directories ---------------------------------------------------------------

int linux_delete_file(const char *path) {
    std::string native;
    struct stat st;
    if (!lstat_existing(path, &native, &st) || S_ISDIR(st.st_mode)) {
        return 0;
    }
    return unlink(native.c_str()) == 0 ? 1 : 0;
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int linux_rename_file(const char *from, const char *to) {
    std::string native_from, native_to;
    if (!resolve_existing(from, &native_from) || !resolve_for_create(to, &native_to)) {
        return 0;
    }
    if (access(native_to.c_str(), F_OK) == 0) {
        // Renaming a file to its own name (perhaps in another case) is no clash.
        if (!same_file(native_from, native_to)) {
            return 0;
        }
        return rename(native_from.c_str(), native_to.c_str()) == 0 ? 1 : 0;
    }
    return renameat2(AT_FDCWD, native_from.c_str(), AT_FDCWD, native_to.c_str(),
                     RENAME_NOREPLACE) == 0
               ? 1
               : 0;
}

int linux_rename_as_spelled(const char *from, const char *to) {
    std::string native_from, native_to;
    if (!resolve_existing(from, &native_from) || !resolve_as_spelled(to, &native_to)) {
        return 0;
    }
    return renameat2(AT_FDCWD, native_from.c_str(), AT_FDCWD, native_to.c_str(),
                     RENAME_NOREPLACE) == 0
               ? 1
               : 0;
}

int linux_replace_file(const char *from, const char *to) {
    std::string native_from, native_to;
    if (!resolve_existing(from, &native_from) || !resolve_for_create(to, &native_to)) {
        return 0;
    }
    return rename(native_from.c_str(), native_to.c_str()) == 0 ? 1 : 0;
}

int linux_exchange_files(const char *a, const char *b) {
    std::string native_a, native_b;
    if (!resolve_existing(a, &native_a) || !resolve_existing(b, &native_b)) {
        return 0;
    }
    return renameat2(AT_FDCWD, native_a.c_str(), AT_FDCWD, native_b.c_str(), RENAME_EXCHANGE) == 0
               ? 1
               : 0;
}

int linux_make_directory(const char *path) {
    std::string native;
    if (!resolve_for_create(path, &native) || access(native.c_str(), F_OK) == 0) {
        return 0;
    }
    return mkdir(native.c_str(), 0777) == 0 ? 1 : 0;
}

int linux_remove_directory(const char *path) {
    std::string native;
    if (!resolve_existing(path, &native)) {
        return 0;
    }
    return rmdir(native.c_str()) == 0 ? 1 : 0;
}

constexpr size_t UNIQUE_NAME_LENGTH = 8;
constexpr int UNIQUE_ATTEMPTS = 100;

void random_unique_name(char *name) {
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    uint8_t bytes[UNIQUE_NAME_LENGTH];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        for (uint8_t &b : bytes) {
            b = static_cast<uint8_t>(rand());
        }
    }
    for (size_t i = 0; i < UNIQUE_NAME_LENGTH; ++i) {
        name[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    }
    name[UNIQUE_NAME_LENGTH] = 0;
}

// Makes a new entry under a fresh name in `dir`; `make` fails with EEXIST when the name is
// taken, and another name is tried.
int create_unique(char *dir, size_t cap, bool (*make)(const char *native)) {
    size_t length = strlen(dir);
    if (length + UNIQUE_NAME_LENGTH + 1 > cap) {
        return 0;
    }
    for (int attempt = 0; attempt < UNIQUE_ATTEMPTS; ++attempt) {
        random_unique_name(dir + length);
        std::string native;
        if (!resolve_for_create(dir, &native)) {
            break;
        }
        if (make(native.c_str())) {
            return 1;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    dir[length] = 0;
    return 0;
}

bool make_new_file(const char *native) {
    int fd = open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool make_new_directory(const char *native) {
    return mkdir(native, 0777) == 0;
}

int linux_create_unique_file(char *dir, size_t cap) {
    return create_unique(dir, cap, make_new_file);
}

int linux_create_unique_directory(char *dir, size_t cap) {
    return create_unique(dir, cap, make_new_directory);
}

int linux_link_file(const char *from, const char *to) {
    std::string native_from, native_to;
    if (!resolve_existing(from, &native_from) || !resolve_for_create(to, &native_to)) {
        return 0;
    }
    char *absolute = realpath(native_from.c_str(), nullptr);
    if (absolute == nullptr) {
        return 0;
    }
    int linked = symlink(absolute, native_to.c_str()) == 0 ? 1 : 0;
    free(absolute);
    return linked;
}

int linux_copy_mode(const char *from, const char *to) {
    std::string native_from, native_to;
    struct stat st;
    if (!resolve_existing(from, &native_from) || !resolve_existing(to, &native_to) ||
        stat(native_from.c_str(), &st) != 0) {
        return 0;
    }
    return chmod(native_to.c_str(), st.st_mode & 07777) == 0 ? 1 : 0;
}

path_kind linux_kind_of_path(const char *path) {
    std::string native;
    struct stat st;
    stat_outcome found = stat_existing(path, &native, &st);
    if (found != STAT_DONE) {
        return found == STAT_DANGLING && lstat(native.c_str(), &st) == 0 ? PATH_DANGLING
                                                                         : PATH_FREE;
    }
    if (S_ISREG(st.st_mode)) {
        return PATH_FILE;
    }
    return S_ISDIR(st.st_mode) ? PATH_DIR : PATH_SPECIAL;
}

int linux_get_file_info(const char *path, file_info *info) {
    std::string native;
    struct stat st;
    // A link that leads nowhere is still there: an entry that is neither file nor directory.
    stat_outcome found = stat_existing(path, &native, &st);
    if (found == STAT_NOTHING || (found == STAT_DANGLING && lstat(native.c_str(), &st) != 0)) {
        return 0;
    }
    info->is_dir = S_ISDIR(st.st_mode);
    info->is_file = S_ISREG(st.st_mode);
    info->read_only = (st.st_mode & S_IWUSR) == 0;
    info->size = static_cast<uint64_t>(st.st_size);
    info->mtime = st.st_mtime;
    return 1;
}

int linux_set_file_time(const char *path, int64_t mtime) {
    std::string native;
    if (!resolve_existing(path, &native)) {
        return 0;
    }
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(mtime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, native.c_str(), times, 0) == 0 ? 1 : 0;
}

int linux_set_read_only(const char *path, bool read_only) {
    std::string native;
    struct stat st;
    if (!resolve_existing(path, &native) || stat(native.c_str(), &st) != 0) {
        return 0;
    }
    mode_t mode = st.st_mode & 07777;
    mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    return chmod(native.c_str(), mode) == 0 ? 1 : 0;
}

int linux_sync_directory(const char *path) {
    std::string native;
    if (!resolve_existing(*path ? path : ".", &native)) {
        return 0;
    }
    int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    int result = fsync(fd) == 0 ? 1 : 0;
    close(fd);
    return result;
}

int linux_lock_directory(const char *path, raw_file **held) {
    *held = nullptr;
    std::string native;
    if (!resolve_existing(*path ? path : ".", &native)) {
        return DIR_LOCK_FAILED;
    }
    int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return DIR_LOCK_FAILED;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? DIR_LOCK_BUSY : DIR_LOCK_FAILED;
    }
    *held = wrap_fd(fd);
    return DIR_LOCK_HELD;
}

int copy_path(const std::string &path, char *buf, size_t cap) {
    if (path.size() >= cap) {
        return 0;
    }
    memcpy(buf, path.c_str(), path.size() + 1);
    return 1;
}

// A native path reads back as itself only when it holds no backslash.
int linux_real_path(const char *path, char *buf, size_t cap) {
    std::string native;
    struct stat st;
    if (!resolve_existing(path, &native) || lstat(native.c_str(), &st) != 0) {
        return copy_path(path, buf, cap);
    }
    if (S_ISLNK(st.st_mode)) {
        char *real = realpath(native.c_str(), nullptr);
        if (real == nullptr) {
            return 0;
        }
        native = real;
        free(real);
    }
    return native.find('\\') == std::string::npos ? copy_path(native, buf, cap) : 0;
}

const char *linux_get_env(const char *name) {
    return getenv(name);
}

int linux_set_env(const char *name, const char *value) {
    return setenv(name, value, 1) == 0 ? 1 : 0;
}

// ---- interruption ------------------------------------------------------------------------

const int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t pending_interruption = 0;
// The program run_program waits for; 0 when none.
volatile sig_atomic_t running_child = 0;
void (*interruption_handler)() = nullptr;
bool taking_interruption = false;

void interruption_set(sigset_t *set) {
    sigemptyset(set);
    for (int signal : INTERRUPTIONS) {
        sigaddset(set, signal);
    }
}

void note_interruption(int) {
    pending_interruption = 1;
    pid_t child = running_child;
    if (child > 0) {
        kill(child, SIGTERM);
    }
}

// Called first by every service that can be interrupted.
void take_interruption() {
    if (pending_interruption == 0 || interruption_handler == nullptr || taking_interruption) {
        return;
    }
    pending_interruption = 0;
    taking_interruption = true;
    interruption_handler();
    taking_interruption = false;
}

void linux_catch_interruptions(void (*on_interruption)()) {
    interruption_handler = on_interruption;
    struct sigaction catching = {};
    catching.sa_handler = note_interruption;
    interruption_set(&catching.sa_mask);
    catching.sa_flags = SA_RESTART;
    for (int signal : INTERRUPTIONS) {
        struct sigaction before;
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(signal, &catching, nullptr);
        }
    }
}

// The service `service`, taking a pending interruption first.
template <auto service> struct interruptible;
template <typename R, typename... A, R (*service)(A...)> struct interruptible<service> {
    static R call(A... args) {
        take_interruption();
        return service(args...);
    }
};

// ---- programs ----------------------------------------------------------------------------

bool is_runnable(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

int linux_own_path(char *buf, size_t cap) {
    ssize_t n = readlink("/proc/self/exe", buf, cap);
    if (n <= 0 || static_cast<size_t>(n) >= cap) {
        return 0;
    }
    buf[n] = 0;
    return 1;
}

// Where a helper is looked for: beside the running program, then each directory of PATH (an
// empty entry is the current directory). A look-alike in whatever directory the user works
// in is never taken unless PATH names that directory.
std::vector<std::string> program_directories() {
    std::vector<std::string> dirs;
    char own[PATH_MAX];
    if (linux_own_path(own, sizeof own) == 1) {
        std::string self = own;
        dirs.push_back(self.substr(0, std::max<size_t>(self.rfind('/'), 1)));
    }
    const char *path = getenv("PATH");
    for (const char *p = path ? path : ""; path != nullptr;) {
        const char *colon = strchr(p, ':');
        std::string dir = colon ? std::string(p, colon) : std::string(p);
        dirs.push_back(dir.empty() ? "." : dir);
        if (colon == nullptr) {
            break;
        }
        p = colon + 1;
    }
    return dirs;
}

bool find_program(const char *name, std::string *found) {
    if (after_last_separator(name) != 0) {
        return resolve_existing(name, found) && is_runnable(*found);
    }
    for (const std::string &dir : program_directories()) {
        std::string entry;
        if (find_in_directory(dir, name, &entry) && is_runnable(dir + "/" + entry)) {
            *found = dir + "/" + entry;
            return true;
        }
    }
    return false;
}

// Starts the program with the interruptions held back until its id is known, so a signal
// always finds the child to stop; the child itself starts with them as they were. Until it
// runs the program the child shares this one's memory (vfork), so it only makes system calls:
// the interruptions caught here go back to their default first, so that none can run this
// program's handler in it; every other disposition is a default or ignored, which the new
// program keeps as it is. The error of a failed start comes back through the shared memory.
int spawn_program(const std::string &program, const char *const *argv, pid_t *child) {
    sigset_t interruptions, before;
    interruption_set(&interruptions);
    sigprocmask(SIG_BLOCK, &interruptions, &before);
    const char *path = program.c_str();
    char *const *args = const_cast<char *const *>(argv);
    volatile int start_error = 0;
    pid_t pid = vfork();
    if (pid == 0) {
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (int signal : INTERRUPTIONS) {
            struct sigaction now;
            if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
                sigaction(signal, &standard, nullptr);
            }
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        execve(path, args, environ);
        start_error = errno;
        _exit(127);
    }
    int started = pid > 0 && start_error == 0;
    if (started) {
        *child = pid;
        running_child = pid;
    } else if (pid > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return started;
}

// Waits for the child's end, then forgets it before reaping it, so that a signal never
// reaches another process that was given the same id.
int wait_for_program(pid_t child) {
    siginfo_t info = {};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    running_child = 0;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return PROGRAM_KILLED;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : PROGRAM_KILLED;
}

bool still_running(pid_t child) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
           info.si_pid == 0;
}

// A piece runs as if an interruption were being taken, so that none is taken inside it.
void work_while_running(pid_t child, const work_meanwhile &work) {
    bool taking_before = taking_interruption;
    taking_interruption = true;
    while (pending_interruption == 0 && still_running(child) && work.piece(work.context) != 0) {
    }
    taking_interruption = taking_before;
}

int linux_run_program_meanwhile(const char *name, const char *const *argv,
                                const work_meanwhile *work) {
    std::string program;
    if (!find_program(name, &program)) {
        return PROGRAM_NOT_FOUND;
    }
    pid_t child = 0;
    if (spawn_program(program, argv, &child) != 1) {
        return PROGRAM_NOT_STARTED;
    }
    if (work != nullptr) {
        work_while_running(child, *work);
    }
    int result = wait_for_program(child);
    take_interruption();
    return result;
}

int linux_run_program(const char *name, const char *const *argv) {
    return linux_run_program_meanwhile(name, argv, nullptr);
}

void *linux_alloc_block(size_t size) {
    return malloc(size);
}

void linux_free_block(void *block) {
    free(block);
}

} // namespace

// Every service that reaches a file, a directory, a program or memory takes a pending
// interruption first; the console, the environment and the program's own path do not.
platform_services os = {
    .put_error = linux_put_error,
    .put_error_raw = linux_put_error_raw,
    .put_output = linux_put_output,
    .put_output_raw = linux_put_output_raw,
    .error_form = linux_error_form,
    .error_form_raw = linux_error_form_raw,
    .open_text_read = interruptible<linux_open_text_read>::call,
    .open_text_write = interruptible<linux_open_text_write>::call,
    .open_text_empty = interruptible<linux_open_text_empty>::call,
    .text_read_line = interruptible<linux_text_read_line>::call,
    .text_at_end = linux_text_at_end,
    .text_write = interruptible<linux_text_write>::call,
    .text_rewind = interruptible<linux_text_rewind>::call,
    .text_close = interruptible<linux_text_close>::call,
    .open_raw_read = interruptible<linux_open_raw_read>::call,
    .open_raw_read_entry = interruptible<linux_open_raw_read_entry>::call,
    .create_raw = interruptible<linux_create_raw>::call,
    .rewrite_raw = interruptible<linux_rewrite_raw>::call,
    .create_raw_locked = interruptible<linux_create_raw_locked>::call,
    .raw_read_block = interruptible<linux_raw_read_block>::call,
    .raw_read = interruptible<linux_raw_read>::call,
    .raw_write = interruptible<linux_raw_write>::call,
    .raw_seek = interruptible<linux_raw_seek>::call,
    .raw_size = interruptible<linux_raw_size>::call,
    .raw_write_out = interruptible<linux_raw_write_out>::call,
    .raw_sync = interruptible<linux_raw_sync>::call,
    .raw_sync_data = interruptible<linux_raw_sync_data>::call,
    .raw_close = interruptible<linux_raw_close>::call,
    .map_raw = interruptible<linux_map_raw>::call,
    .unmap_raw = linux_unmap_raw,
    .map_raw_lazily = interruptible<linux_map_raw_lazily>::call,
    .release_raw_pages = linux_release_raw_pages,
    .on_mapping_cut = linux_on_mapping_cut,
    .open_dir_batch = interruptible<linux_open_dir_batch>::call,
    .create_raw_in = interruptible<linux_create_raw_in>::call,
    .close_dir_batch = linux_close_dir_batch,
    .search = interruptible<linux_search>::call,
    .delete_file = interruptible<linux_delete_file>::call,
    .rename_file = interruptible<linux_rename_file>::call,
    .rename_as_spelled = interruptible<linux_rename_as_spelled>::call,
    .replace_file = interruptible<linux_replace_file>::call,
    .exchange_files = interruptible<linux_exchange_files>::call,
    .make_directory = interruptible<linux_make_directory>::call,
    .remove_directory = interruptible<linux_remove_directory>::call,
    .create_unique_file = interruptible<linux_create_unique_file>::call,
    .create_unique_directory = interruptible<linux_create_unique_directory>::call,
    .link_file = interruptible<linux_link_file>::call,
    .copy_mode = interruptible<linux_copy_mode>::call,
    .kind_of_path = interruptible<linux_kind_of_path>::call,
    .get_file_info = interruptible<linux_get_file_info>::call,
    .set_file_time = interruptible<linux_set_file_time>::call,
    .set_read_only = interruptible<linux_set_read_only>::call,
    .sync_directory = interruptible<linux_sync_directory>::call,
    .lock_directory = interruptible<linux_lock_directory>::call,
    .real_path = interruptible<linux_real_path>::call,
    .get_env = linux_get_env,
    .set_env = linux_set_env,
    .run_program = interruptible<linux_run_program>::call,
    .run_program_meanwhile = interruptible<linux_run_program_meanwhile>::call,
    .catch_interruptions = linux_catch_interruptions,
    .alloc_block = interruptible<linux_alloc_block>::call,
    .free_block = linux_free_block,
    .own_path = linux_own_path,
};

// ---- time --------------------------------------------------------------------------------

namespace {
constexpr int DOS_FIRST_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;
} // namespace

void unix_to_dos_time(int64_t mtime, uint16_t *date, uint16_t *time) {
    time_t t = static_cast<time_t>(mtime);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr || local.tm_year + 1900 < DOS_FIRST_YEAR) {
        *date = (1 << 5) | 1;
        *time = 0;
        return;
    }
    if (local.tm_year + 1900 > DOS_LAST_YEAR) {
        *date = static_cast<uint16_t>(((DOS_LAST_YEAR - DOS_FIRST_YEAR) << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = static_cast<uint16_t>(((local.tm_year + 1900 - DOS_FIRST_YEAR) << 9) |
                                  ((local.tm_mon + 1) << 5) | local.tm_mday);
    *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

int64_t dos_to_unix_time(uint16_t date, uint16_t time) {
    struct tm local = {};
    local.tm_year = (date >> 9) + DOS_FIRST_YEAR - 1900;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

bool batch_holds(const dir_batch *batch, const char *name) {
    return batch->taken.count(name_key(name)) != 0;
}

int available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

// Blocks below the first size come from the heap, whose free top is given back only above
// the second; larger blocks are mapped and unmapped as before.
constexpr int KEPT_BLOCK_MAX = 2 << 20;
constexpr int KEPT_TOP_MAX = 4 << 20;

void keep_freed_memory() {
    mallopt(M_MMAP_THRESHOLD, KEPT_BLOCK_MAX);
    mallopt(M_TRIM_THRESHOLD, KEPT_TOP_MAX);
}
