/*
 * Builds the inputs of the tests and reads back their results. Release trees go to disk from maps
 * of file states and come back as such maps, so a test can compare a directory with its expected
 * state by ==. Patches are either made by running the program over planted work directories or
 * encoded entry by entry in memory, which allows entries the program itself would not be asked
 * for.
 */
#include "vdp_support.h"

#include "vdp/delta/delta.h"

#include <dirent.h>
#include <sys/stat.h>

// Looks at one level only. A directory that can't be opened gives an empty map, the same as an
// empty one.
tree_state tree(const std::string &dir) {
    tree_state files;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return files;
    }
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st;
        std::string path = dir + "/" + name;
        // lstat describes a link itself; stat would follow it and report the target's type.
        lstat(path.c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            // Time and content stay fixed here, so changes inside a subdirectory don't affect a
            // comparison.
            files[name + "/"] = file_state{"", 0, false};
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            files[name + "@"] = file_state{std::filesystem::read_symlink(path).string(), 0, false};
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            files[name + "|"] = file_state{"", 0, false};
            continue;
        }
        files[name] = file_state{read_file(path), static_cast<long long>(st.st_mtime),
                                 (st.st_mode & S_IWUSR) == 0};
    }
    closedir(d);
    return files;
}

void plant(const std::string &dir, const tree_state &files) {
    make_dir(dir);
    for (const auto &[name, state] : files) {
        std::string path = dir + "/" + name;
        write_file(path, state.content);
        // Set after the write, which would refresh the time stamp; the read-only mode comes last
        // because it could block that write.
        set_mtime(path, state.mtime);
        if (state.read_only) {
            chmod(path.c_str(), 0444);
        }
    }
}

run_result vdp(const std::string &dir, const std::vector<std::string> &args) {
    std::vector<std::string> argv{bin_dir() + "/VDP.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program_in(dir, argv, controlled_env("/tmp"));
}

std::string craft_patch(const std::vector<crafted_entry> &entries, uint16_t version) {
    std::string bytes(FILE_HEADER_SIZE, '\0');
    encode_file_header(reinterpret_cast<uint8_t *>(bytes.data()), version);
    for (const crafted_entry &entry : entries) {
        vdp_entry fields = entry.fields;
        // Overrides the caller's value so the size matches the payload; the other fields are
        // encoded as given, even if inconsistent.
        fields.payload_size = entry.payload.size();
        std::vector<uint8_t> encoded =
            encode_entry(fields, reinterpret_cast<const uint8_t *>(entry.payload.data()), version);
        bytes.append(encoded.begin(), encoded.end());
    }
    return bytes;
}

crafted_entry change_entry(const std::string &name, const std::string &backup,
                           const std::string &old_content, const std::string &new_content) {
    crafted_entry entry{};
    const auto *old_bytes = reinterpret_cast<const uint8_t *>(old_content.data());
    const auto *new_bytes = reinterpret_cast<const uint8_t *>(new_content.data());
    entry.fields.kind = KIND_CHANGE;
    entry.fields.name = name;
    entry.fields.backup_name = backup;
    // DOS date packing: years since 1980 from bit 9, month from bit 5, day lowest, so 22528 + 32 +
    // 1 = 22561.
    entry.fields.new_date = (44 << 9) | (1 << 5) | 1;
    entry.fields.old_size = static_cast<uint32_t>(old_content.size());
    entry.fields.new_size = static_cast<uint32_t>(new_content.size());
    entry.fields.old_hash = hash_content(old_bytes, old_content.size());
    entry.fields.new_hash = hash_content(new_bytes, new_content.size());
    std::vector<uint8_t> payload;
    // Also sets the method, so a caller that turns this into an entry without payload must reset
    // both.
    delta_encode(old_bytes, old_content.size(), new_bytes, new_content.size(), 1, &payload,
                 &entry.fields.method);
    entry.payload.assign(payload.begin(), payload.end());
    return entry;
}

std::string seeded_bytes(size_t size, unsigned seed) {
    std::string out(size, '\0');
    // Xorshift never leaves 0; the added 1 makes seed 0 start at 1.
    uint32_t x = seed * 2654435761u + 1;
    for (char &c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

const tree_state SAMPLE_OLD = {
    {"README.TXT", {"old read me\r\n", OLD_TIME, false}},
    {"GONE.DAT", {"removed file", OLD_TIME, false}},
    {"A.TXT", {"renamed file", OLD_TIME, false}},
};

// Both README.TXT contents are 13 bytes long, so size alone doesn't reveal the change.
const tree_state SAMPLE_NEW = {
    {"README.TXT", {"new read me\r\n", NEW_TIME, false}},
    {"NEW.TXT", {"added file", NEW_TIME, false}},
    {"B.TXT", {"renamed file, changed", NEW_TIME, false}},
};

const std::vector<std::vector<std::string>> SAMPLE_CALLS = {
    {"O/READ0012.TXT", "N/README.TXT", "P.VDP"},
    {"-e", "O/GONE.000", "O/GONE.DAT", "P.VDP"},
    {"-c", "N/NEW.TXT", "P.VDP"},
    {"-r", "O/A.TXT", "N/B.TXT", "P.VDP"},
};

void plant_work_dirs(const std::string &dir) {
    plant(dir + "/O", SAMPLE_OLD);
    plant(dir + "/N", SAMPLE_NEW);
    // Needs O/ from the first plant call; this copy keeps its time of writing.
    write_file(dir + "/O/READ0012.TXT", SAMPLE_OLD.at("README.TXT").content);
}
