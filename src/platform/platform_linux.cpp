// The Linux implementation of the platform services.
#include "platform/platform.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/messages.h"
#include "platform/path_map.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <string>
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

bool messages_in_utf8() {
    const char *charset = getenv("VORSA_CHARSET");
    return charset != nullptr && equal_ignoring_case(charset, "UTF-8");
}

// Fixed texts are UTF-8 in the source and reach the console in code page 932.
std::string encode_message(const char *text) {
    if (messages_in_utf8()) {
        return text;
    }
    static iconv_t to_cp932 = iconv_open("CP932", "UTF-8");
    std::string out;
    if (to_cp932 == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    iconv(to_cp932, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(text);
    size_t in_left = strlen(text);
    while (in_left > 0) {
        char chunk[256];
        char *dst = chunk;
        size_t dst_left = sizeof chunk;
        size_t r = iconv(to_cp932, &in, &in_left, &dst, &dst_left);
        out.append(chunk, static_cast<size_t>(dst - chunk));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character without a code page 932 form: pass its first byte and go on.
            out.push_back('?');
            ++in;
            --in_left;
        }
    }
    return out;
}

void linux_put_error(const char *text) {
    std::string bytes = encode_message(text);
    write_all(2, bytes.data(), bytes.size());
}

void linux_put_error_raw(const char *bytes, size_t size) {
    write_all(2, bytes, size);
}

void linux_put_output(const char *text) {
    std::string bytes = encode_message(text);
    write_all(1, bytes.data(), bytes.size());
}

void linux_put_output_raw(const char *bytes, size_t size) {
    write_all(1, bytes, size);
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

text_file *wrap_stream(FILE *stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    return new text_file{stream, false, false};
}

text_file *linux_open_text_read(const char *path) {
    std::string native;
    if (!resolve_existing(path, &native)) {
        return nullptr;
    }
    return wrap_stream(fopen(native.c_str(), "rb"));
}

text_file *linux_open_text_write(const char *path) {
    std::string native;
    if (!resolve_for_create(path, &native)) {
        return nullptr;
    }
    return wrap_stream(fopen(native.c_str(), "wb"));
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

raw_file *linux_open_raw_read(const char *path) {
    std::string native;
    if (!resolve_existing(path, &native)) {
        return nullptr;
    }
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        close(fd);
        return nullptr;
    }
    return wrap_fd(fd);
}

raw_file *linux_create_raw(const char *path) {
    std::string native;
    if (!resolve_for_create(path, &native)) {
        return nullptr;
    }
    return wrap_fd(open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

raw_file *linux_open_raw_update(const char *path) {
    std::string native;
    if (!resolve_existing(path, &native)) {
        return nullptr;
    }
    return wrap_fd(open(native.c_str(), O_RDWR | O_CLOEXEC));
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

int linux_raw_truncate(raw_file *file, uint64_t size) {
    return ftruncate(file->fd, static_cast<off_t>(size)) == 0 ? 1 : 0;
}

int linux_raw_sync(raw_file *file) {
    return fsync(file->fd) == 0 ? 1 : 0;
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
    if (has_dos_name_shape(name)) {
        strcpy(entry->name, name);
    }
    return 1;
}

int search_exact(const std::string &native, const char *name, uint8_t attrs, dir_listing *found) {
    struct stat st;
    dir_entry entry;
    if (stat(native.c_str(), &st) != 0 || !entry_from_stat(st, name, &entry) ||
        !attributes_wanted(entry.attr, attrs)) {
        return SEARCH_NONE;
    }
    found->entries.push_back(entry);
    return SEARCH_FOUND;
}

int search_wildcard(const std::string &native_dir, const std::string &dos_dir, const char *mask,
                    uint8_t attrs, dir_listing *found) {
    DIR *dir = opendir(native_dir.empty() ? "." : native_dir.c_str());
    if (dir == nullptr) {
        return SEARCH_NONE;
    }
    std::string mask_key = name_key(mask);
    std::vector<std::string> names;
    while (struct dirent *d = readdir(dir)) {
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0 &&
            wildcard_match(mask_key.c_str(), name_key(d->d_name).c_str())) {
            names.push_back(d->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return order_ignoring_case(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string &name : names) {
        struct stat st;
        dir_entry entry;
        std::string full = native_dir.empty() ? name : native_dir + "/" + name;
        if (stat(full.c_str(), &st) != 0 || !entry_from_stat(st, name.c_str(), &entry) ||
            !attributes_wanted(entry.attr, attrs)) {
            continue;
        }
        if (entry.name[0] == 0 && (attrs & SEARCH_QUIET)) {
            continue;
        }
        if (entry.name[0] == 0) {
            print_error(PLATFORM_NAME_TOO_LONG, {dos_dir, name});
            return SEARCH_ERROR;
        }
        if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= SIZE_LIMIT &&
            !(attrs & SEARCH_QUIET)) {
            print_error(PLATFORM_FILE_TOO_LARGE, {dos_dir, name});
            return SEARCH_ERROR;
        }
        found->entries.push_back(entry);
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
    std::string native_dir;
    if (!dos_dir.empty() && !resolve_existing(dos_dir.c_str(), &native_dir)) {
        return SEARCH_NONE;
    }
    if (has_wildcard(mask)) {
        return search_wildcard(native_dir, dos_dir, mask, attrs, found);
    }
    std::string native;
    if (!resolve_existing(pattern, &native)) {
        return SEARCH_NONE;
    }
    return search_exact(native, native.substr(native.rfind('/') + 1).c_str(), attrs, found);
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
    raw_file *file =
        wrap_fd(open((batch->prefix + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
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
    if (!resolve_existing(path, &native) || stat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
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

int linux_replace_file(const char *from, const char *to) {
    std::string native_from, native_to;
    if (!resolve_existing(from, &native_from) || !resolve_for_create(to, &native_to)) {
        return 0;
    }
    return rename(native_from.c_str(), native_to.c_str()) == 0 ? 1 : 0;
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

int linux_create_unique_file(char *dir, size_t cap) {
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
        int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return 1;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    dir[length] = 0;
    return 0;
}

int linux_get_file_info(const char *path, file_info *info) {
    std::string native;
    struct stat st;
    if (!resolve_existing(path, &native) || stat(native.c_str(), &st) != 0) {
        return 0;
    }
    info->is_dir = S_ISDIR(st.st_mode);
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

const char *linux_get_env(const char *name) {
    return getenv(name);
}

// ---- programs ----------------------------------------------------------------------------

bool is_runnable(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool find_program(const char *name, std::string *found) {
    if (after_last_separator(name) != 0) {
        return resolve_existing(name, found) && is_runnable(*found);
    }
    std::vector<std::string> dirs{"."};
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
    for (const std::string &dir : dirs) {
        std::string entry;
        if (find_in_directory(dir, name, &entry) && is_runnable(dir + "/" + entry)) {
            *found = dir + "/" + entry;
            return true;
        }
    }
    return false;
}

int linux_run_program(const char *name, const char *const *argv) {
    std::string program;
    if (!find_program(name, &program)) {
        return -1;
    }
    pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        execv(program.c_str(), const_cast<char *const *>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return -1;
}

void *linux_alloc_block(size_t size) {
    return malloc(size);
}

void linux_free_block(void *block) {
    free(block);
}

int linux_own_path(char *buf, size_t cap) {
    ssize_t n = readlink("/proc/self/exe", buf, cap);
    if (n <= 0 || static_cast<size_t>(n) >= cap) {
        return 0;
    }
    buf[n] = 0;
    return 1;
}

} // namespace

platform_services os = {
    .put_error = linux_put_error,
    .put_error_raw = linux_put_error_raw,
    .put_output = linux_put_output,
    .put_output_raw = linux_put_output_raw,
    .open_text_read = linux_open_text_read,
    .open_text_write = linux_open_text_write,
    .text_read_line = linux_text_read_line,
    .text_at_end = linux_text_at_end,
    .text_write = linux_text_write,
    .text_rewind = linux_text_rewind,
    .text_close = linux_text_close,
    .open_raw_read = linux_open_raw_read,
    .create_raw = linux_create_raw,
    .open_raw_update = linux_open_raw_update,
    .raw_read_block = linux_raw_read_block,
    .raw_read = linux_raw_read,
    .raw_write = linux_raw_write,
    .raw_seek = linux_raw_seek,
    .raw_size = linux_raw_size,
    .raw_truncate = linux_raw_truncate,
    .raw_sync = linux_raw_sync,
    .raw_close = linux_raw_close,
    .open_dir_batch = linux_open_dir_batch,
    .create_raw_in = linux_create_raw_in,
    .close_dir_batch = linux_close_dir_batch,
    .search = linux_search,
    .delete_file = linux_delete_file,
    .rename_file = linux_rename_file,
    .replace_file = linux_replace_file,
    .make_directory = linux_make_directory,
    .remove_directory = linux_remove_directory,
    .create_unique_file = linux_create_unique_file,
    .get_file_info = linux_get_file_info,
    .set_file_time = linux_set_file_time,
    .set_read_only = linux_set_read_only,
    .sync_directory = linux_sync_directory,
    .get_env = linux_get_env,
    .run_program = linux_run_program,
    .alloc_block = linux_alloc_block,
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
