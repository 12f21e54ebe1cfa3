// Arbitrary bytes as a .vdp: listed, tested, tested against a scratch directory (a dry run of
// apply) and applied to it, each once as they come and once with every entry's checksum made
// right, so that the fuzzer gets past the checksums. Beside the sanitizers it checks that a
// failed apply leaves the directory exactly as it was, that a second apply after a good one
// changes nothing, that nothing outside the scratch directory changes, and that no control
// byte reaches the terminal unescaped. Allocations sized by the patch go through the
// platform's allocator, which refuses large blocks here as a small machine would.
#include "fault_injector.h"
#include "platform/platform.h"
#include "vdp/cli.h"
#include "vdp/format.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>
#include <xxhash.h>

namespace {

constexpr size_t ALLOCATION_LIMIT = 64 << 20;
constexpr time_t FIXTURE_TIME = 1600000000;

// The original release the seeds were made against (fuzz/corpus/vdp_patch/README).
const std::pair<const char *, const char *> FIXTURE[] = {
    {"README.TXT", "old read me\r\n"},
    {"GONE.DAT", "removed file"},
    {"A.TXT", "renamed file"},
    {"KEEP.TXT", "untouched"},
};

std::string root;
std::string dir;
std::string patch;

struct file_record {
    std::string content;
    mode_t mode;
    time_t mtime;
    bool operator==(const file_record &) const = default;
};

std::string read_all(const std::string &path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    char buf[65536];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    if (fd >= 0) {
        close(fd);
    }
    return out;
}

void write_all(const std::string &path, const std::string &content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 ||
        write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        abort();
    }
    close(fd);
}

std::map<std::string, file_record> snapshot(const std::string &where) {
    std::map<std::string, file_record> files;
    DIR *d = opendir(where.c_str());
    while (d != nullptr) {
        struct dirent *e = readdir(d);
        if (e == nullptr) {
            break;
        }
        std::string name = e->d_name;
        struct stat st;
        if (name == "." || name == ".." || lstat((where + "/" + name).c_str(), &st) != 0) {
            continue;
        }
        std::string content = S_ISREG(st.st_mode) ? read_all(where + "/" + name) : "";
        files[name] = file_record{content, st.st_mode, st.st_mtime};
    }
    if (d != nullptr) {
        closedir(d);
    }
    return files;
}

// Everything beside the scratch directory (whose own time stamp an apply changes).
std::map<std::string, file_record> snapshot_outside() {
    std::map<std::string, file_record> files = snapshot(root);
    files.erase("D");
    return files;
}

void reset_dir() {
    for (const auto &[name, record] : snapshot(dir)) {
        std::string path = dir + "/" + name;
        if (S_ISDIR(record.mode)) {
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    for (const auto &[name, content] : FIXTURE) {
        std::string path = dir + "/" + name;
        write_all(path, content);
        struct utimbuf times {
            FIXTURE_TIME, FIXTURE_TIME
        };
        utime(path.c_str(), &times);
    }
}

void remove_root() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void check_safe(const char *bytes, size_t size, bool newline_allowed) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if ((b < 0x20 && !(newline_allowed && b == '\n')) || b == 0x7F) {
            abort();
        }
    }
}

int run(std::vector<const char *> args) {
    args.insert(args.begin(), "VDP.exe");
    return vdp_main(static_cast<int>(args.size()), args.data());
}

// Gives every entry whose framing fits the checksum its bytes have, in the layout of the
// header's version.
std::string with_checksums_made_right(std::string bytes) {
    uint16_t version = 0;
    if (bytes.size() < FILE_HEADER_SIZE ||
        decode_file_header(reinterpret_cast<const uint8_t *>(bytes.data()), &version) != 1) {
        return bytes;
    }
    size_t at = FILE_HEADER_SIZE;
    while (at < bytes.size()) {
        auto *entry = reinterpret_cast<uint8_t *>(bytes.data() + at);
        vdp_entry fields;
        size_t head_size = 0;
        uint64_t claimed = 0;
        if (decode_entry_head(entry, bytes.size() - at, version, &fields, &head_size, &claimed) !=
                HEAD_READ ||
            fields.payload_size > bytes.size() - at - head_size) {
            break;
        }
        size_t extent = head_size + fields.payload_size;
        uint64_t sum = XXH3_64bits(entry + ENTRY_CHECKSUM_SIZE, extent - ENTRY_CHECKSUM_SIZE);
        for (size_t i = 0; i < ENTRY_CHECKSUM_SIZE; ++i) {
            entry[i] = static_cast<uint8_t>(sum >> (8 * i));
        }
        at += extent;
    }
    return bytes;
}

void exercise(const std::string &bytes, bool keep_backups) {
    reset_dir();
    write_all(patch, bytes);
    std::map<std::string, file_record> outside = snapshot_outside();
    std::map<std::string, file_record> before = snapshot(dir);
    run({"-l", patch.c_str()});
    run({"-t", patch.c_str()});
    run({"-t", patch.c_str(), dir.c_str()});
    if (snapshot(dir) != before) {
        abort();
    }
    const char *backup = keep_backups ? "-b" : nullptr;
    std::vector<const char *> apply{"-a"};
    if (backup != nullptr) {
        apply.push_back(backup);
    }
    apply.push_back(patch.c_str());
    apply.push_back(dir.c_str());
    int status = run(apply);
    std::map<std::string, file_record> after = snapshot(dir);
    if (status != EXIT_DONE && after != before) {
        abort();
    }
    if (status == EXIT_DONE && (run(apply) != EXIT_DONE || snapshot(dir) != after)) {
        abort();
    }
    for (const auto &[name, record] : after) {
        if (!S_ISREG(record.mode)) {
            abort();
        }
    }
    if (snapshot_outside() != outside || read_all(patch) != bytes) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char base[] = "/dev/shm/vdp-fuzz-XXXXXX";
    char fallback[] = "/tmp/vdp-fuzz-XXXXXX";
    const char *made = mkdtemp(base);
    if (made == nullptr) {
        made = mkdtemp(fallback);
    }
    if (made == nullptr) {
        abort();
    }
    root = made;
    std::atexit(remove_root);
    dir = root + "/D";
    patch = root + "/P.VDP";
    mkdir(dir.c_str(), 0755);
    setenv("TZ", "UTC", 1);
    static fault_scope small_machine(("alloc_block>" + std::to_string(ALLOCATION_LIMIT)).c_str());
    drop_messages();
    os.put_error_raw = [](const char *bytes, size_t size) { check_safe(bytes, size, false); };
    os.put_output_raw = [](const char *bytes, size_t size) { check_safe(bytes, size, true); };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    bool keep_backups = size % 2 == 1;
    exercise(bytes, keep_backups);
    std::string repaired = with_checksums_made_right(bytes);
    if (repaired != bytes) {
        exercise(repaired, keep_backups);
    }
    return 0;
}
