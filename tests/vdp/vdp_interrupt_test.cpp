// An apply stopped at every step it makes: by a failing platform service (the apply rolls
// back itself) and by a crash (the next apply rolls back or completes). Afterwards the
// directory is exactly the original release, or after the next apply exactly the new one.
// Also the building calls under failing services, and the messages for unreadable inputs and
// a full disk.
#include "fault_injector.h"
#include "vdp_support.h"

#include "platform/dos_names.h"
#include "platform/platform.h"
#include "vdp/apply.h"
#include "vdp/cli.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

namespace {

const tree_state OLD_RELEASE = {
    {"README.TXT", {"old read me\r\n", OLD_TIME, false}},
    {"GONE.DAT", {"removed file", OLD_TIME, true}},
    {"A.TXT", {"renamed file", OLD_TIME, false}},
    {"C.TXT", {"c", OLD_TIME, false}},
    {"KEEP.TXT", {"untouched", OLD_TIME, false}},
};

const tree_state NEW_RELEASE = {
    {"README.TXT", {"new read me\r\n", NEW_TIME, true}},
    {"NEW.TXT", {"added file", NEW_TIME, false}},
    {"B.TXT", {"renamed file, changed", NEW_TIME, false}},
    {"C.TXT", {"c", NEW_TIME, false}},
    {"KEEP.TXT", {"untouched", OLD_TIME, false}},
};

std::string messages;

// Messages gathered, output dropped, until the fault scope ends.
void gather_messages() {
    messages.clear();
    os.put_error = [](const char *text) { messages += text; };
    os.put_error_raw = [](const char *bytes, size_t size) { messages.append(bytes, size); };
    os.put_output = [](const char *) {};
    os.put_output_raw = [](const char *, size_t) {};
}

// The plan that makes step `n` of a call fail, or end the process there as if killed.
std::string step_plan(long n, bool crash = false) {
    return "step:" + std::to_string(n) + (crash ? "=exit" : "");
}

int run_in_process(const std::vector<std::string> &args) {
    std::vector<const char *> argv{"VDP.exe"};
    for (const std::string &arg : args) {
        argv.push_back(arg.c_str());
    }
    return vdp_main(static_cast<int>(argv.size()), argv.data());
}

struct faulted_run {
    int status;
    long steps; // the steps it took
};

// Runs VDP.exe in this process under `plan`, its messages gathered.
faulted_run run_faulted(const std::string &plan, const std::vector<std::string> &args) {
    fault_scope faults(plan.c_str());
    gather_messages();
    int status = run_in_process(args);
    return {status, fault_calls("step")};
}

// Files compared by name ignoring case (replaced files keep their own spelling).
std::map<std::string, file_state> by_key(const tree_state &files) {
    std::map<std::string, file_state> keyed;
    for (const auto &[name, state] : files) {
        keyed[name_key(name)] = state;
    }
    return keyed;
}

tree_state with_backups(tree_state files) {
    files["READ0012.TXT"] = OLD_RELEASE.at("README.TXT");
    files["GONE.000"] = OLD_RELEASE.at("GONE.DAT");
    files["A.TXT"] = OLD_RELEASE.at("A.TXT");
    files["C0012.TXT"] = OLD_RELEASE.at("C.TXT");
    return files;
}

class VdpInterrupt : public ::testing::TestWithParam<bool> {
  protected:
    scratch_dir scratch;
    std::string patch = scratch / "P.VDP";
    std::string dir = scratch / "D";
    bool backups = GetParam();
    tree_state expected_new = backups ? with_backups(NEW_RELEASE) : NEW_RELEASE;

    void SetUp() override {
        plant(scratch / "O", OLD_RELEASE);
        plant(scratch / "N", NEW_RELEASE);
        write_file(scratch / "O/READ0012.TXT", OLD_RELEASE.at("README.TXT").content);
        write_file(scratch / "O/C0012.TXT", OLD_RELEASE.at("C.TXT").content);
        write_file(scratch / "BROKEN.VDP", "not a patch");
        for (const std::vector<std::string> &call :
             std::vector<std::vector<std::string>>{{"O/READ0012.TXT", "N/README.TXT", "P.VDP"},
                                                   {"-e", "O/GONE.000", "O/GONE.DAT", "P.VDP"},
                                                   {"-c", "N/NEW.TXT", "P.VDP"},
                                                   {"-r", "O/A.TXT", "N/B.TXT", "P.VDP"},
                                                   {"O/C0012.TXT", "N/C.TXT", "P.VDP"}}) {
            run_result r = vdp(scratch.path, call);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }

    void reset_dir() {
        if (!std::filesystem::exists(dir)) {
            plant(dir, OLD_RELEASE);
            return;
        }
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        for (const auto &[name, state] : tree(dir)) {
            chmod((dir + "/" + name).c_str(), 0644);
        }
        std::filesystem::remove_all(dir);
        plant(dir, OLD_RELEASE);
    }

    std::vector<std::string> apply_args(const std::string &which) {
        std::vector<std::string> args{"-a"};
        if (backups) {
            args.push_back("-b");
        }
        args.push_back(which);
        args.push_back(dir);
        return args;
    }

    // How many service calls a whole apply makes.
    long count_calls() {
        reset_dir();
        faulted_run run = run_faulted("", apply_args(patch));
        EXPECT_EQ(run.status, EXIT_DONE) << messages;
        EXPECT_EQ(by_key(tree(dir)), by_key(expected_new));
        return run.steps;
    }

    void expect_next_apply_gives_new() {
        run_result r = vdp(scratch.path, apply_args("P.VDP"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(by_key(tree(dir)), by_key(expected_new));
    }

    // Runs an apply in a child process that is killed at service call `crash_at`.
    void crash_apply_at(long crash_at) {
        pid_t child = fork();
        if (child == 0) {
            fault_scope faults(step_plan(crash_at, true).c_str());
            gather_messages();
            _exit(run_in_process(apply_args(patch)));
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
    }
};

} // namespace

TEST_P(VdpInterrupt, AFailingStepLeavesTheDirectoryAsItWas) {
    long total = count_calls();
    ASSERT_GT(total, 20);
    for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("service call " + std::to_string(n));
        reset_dir();
        int status = run_faulted(step_plan(n), apply_args(patch)).status;
        bool journal_left = tree(dir).count(".VDPJRNL") > 0;
        if (status == EXIT_DONE) {
            EXPECT_EQ(by_key(tree(dir)), by_key(expected_new));
            continue;
        }
        EXPECT_NE(messages, "");
        if (!journal_left) {
            EXPECT_EQ(tree(dir), OLD_RELEASE) << messages;
        }
        expect_next_apply_gives_new();
    }
}

// A disk that fills at any write of an apply, or whose syncs fail from some point on: the
// apply rolls back at once, and the directory is exactly the original release, with no
// journal or temporary file left for a later apply.
TEST_P(VdpInterrupt, AFullDiskLeavesTheDirectoryAsItWasAtOnce) {
    long total = count_calls();
    reset_dir();
    long writes = 0;
    {
        fault_scope counting("");
        gather_messages();
        ASSERT_EQ(run_in_process(apply_args(patch)), EXIT_DONE);
        writes = fault_calls("raw_write");
    }
    ASSERT_GT(total, writes);
    for (const char *service : {"raw_write", "raw_sync"}) {
        for (long n = 1; n <= writes; ++n) {
            SCOPED_TRACE(std::string(service) + " from call " + std::to_string(n));
            reset_dir();
            int status =
                run_faulted(service + (":" + std::to_string(n) + "+"), apply_args(patch)).status;
            EXPECT_EQ(status, EXIT_FAILED);
            EXPECT_TRUE(ends_with(messages, dir + "は変更していません。\n")) << messages;
            EXPECT_EQ(tree(dir), OLD_RELEASE) << messages;
        }
    }
}

// What an apply does to each file it makes, in order: "time", "attribute", "sync".
std::map<std::string, std::vector<std::string>> file_events;
std::map<raw_file *, std::string> made_files;

TEST_P(VdpInterrupt, EveryNewFileIsSyncedWithItsTimeAndAttribute) {
    reset_dir();
    file_events.clear();
    made_files.clear();
    {
        fault_scope faults("");
        gather_messages();
        platform_services &under = services_under_faults();
        under.create_raw = [](const char *path) {
            raw_file *file = services_before_faults().create_raw(path);
            made_files[file] = path;
            return file;
        };
        under.set_file_time = [](const char *path, int64_t mtime) {
            file_events[path].push_back("time");
            return services_before_faults().set_file_time(path, mtime);
        };
        under.set_read_only = [](const char *path, bool read_only) {
            file_events[path].push_back("attribute");
            return services_before_faults().set_read_only(path, read_only);
        };
        under.raw_sync = [](raw_file *file) {
            file_events[made_files[file]].push_back("sync");
            return services_before_faults().raw_sync(file);
        };
        ASSERT_EQ(run_in_process(apply_args(patch)), EXIT_DONE) << messages;
    }
    int timed = 0;
    for (const auto &[path, events] : file_events) {
        if (std::find(events.begin(), events.end(), "time") == events.end()) {
            continue;
        }
        ++timed;
        EXPECT_EQ(events.back(), "sync") << path;
    }
    EXPECT_EQ(timed, 4); // README.TXT, NEW.TXT, B.TXT and C.TXT are written
}

// What an apply does to the directory and its files, in order, for the rules of durability
// below: a crash exposes only what a sync has made durable.
struct disk_event {
    std::string kind; // "create", "write", "sync", "data sync", "dir sync", "rename", "delete"
    std::string name; // for a rename, the name it goes to
    std::string from;
    bool swap = false; // both names swapped: `name`'s file also went to `from`
};
std::vector<disk_event> disk_events;

std::string base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

int record_rename(int (*service)(const char *, const char *), const char *from, const char *to,
                  bool swap = false) {
    int renamed = service(from, to);
    if (renamed == 1) {
        disk_events.push_back({"rename", base_name(to), base_name(from), swap});
    }
    return renamed;
}

void record_disk_events() {
    disk_events.clear();
    made_files.clear();
    platform_services &under = services_under_faults();
    under.create_raw = [](const char *path) {
        raw_file *file = services_before_faults().create_raw(path);
        if (file != nullptr) {
            made_files[file] = base_name(path);
            disk_events.push_back({"create", base_name(path), ""});
        }
        return file;
    };
    // A file written over is no change of the directory; what is written to it counts.
    under.rewrite_raw = [](const char *path) {
        raw_file *file = services_before_faults().rewrite_raw(path);
        if (file != nullptr) {
            made_files[file] = base_name(path);
        }
        return file;
    };
    under.raw_write = [](raw_file *file, const void *buf, size_t size) {
        disk_events.push_back({"write", made_files[file], ""});
        return services_before_faults().raw_write(file, buf, size);
    };
    under.raw_sync = [](raw_file *file) {
        int synced = services_before_faults().raw_sync(file);
        if (synced == 1) {
            disk_events.push_back({"sync", made_files[file], ""});
        }
        return synced;
    };
    under.raw_sync_data = [](raw_file *file) {
        int synced = services_before_faults().raw_sync_data(file);
        if (synced == 1) {
            disk_events.push_back({"data sync", made_files[file], ""});
        }
        return synced;
    };
    under.sync_directory = [](const char *path) {
        int synced = services_before_faults().sync_directory(path);
        if (synced == 1) {
            disk_events.push_back({"dir sync", "", ""});
        }
        return synced;
    };
    under.rename_file = [](const char *from, const char *to) {
        return record_rename(services_before_faults().rename_file, from, to);
    };
    under.rename_as_spelled = [](const char *from, const char *to) {
        return record_rename(services_before_faults().rename_as_spelled, from, to);
    };
    under.replace_file = [](const char *from, const char *to) {
        return record_rename(services_before_faults().replace_file, from, to);
    };
    // A swap puts the first file's content under the second name: the rename that counts
    // (the other way is the journal's next file).
    under.exchange_files = [](const char *a, const char *b) {
        return record_rename(services_before_faults().exchange_files, a, b, true);
    };
    under.delete_file = [](const char *path) {
        int deleted = services_before_faults().delete_file(path);
        if (deleted == 1) {
            disk_events.push_back({"delete", base_name(path), ""});
        }
        return deleted;
    };
}

bool changes_dir(const disk_event &event) {
    return event.kind == "create" || event.kind == "rename" || event.kind == "delete";
}

bool is_journal_next(const disk_event &event) {
    return event.name == ".VDPJRNL.NEW" && event.kind != "rename";
}

// Whether the directory was synced after event `from` and before event `to`.
bool dir_synced_between(size_t from, size_t to) {
    for (size_t i = from + 1; i < to; ++i) {
        if (disk_events[i].kind == "dir sync") {
            return true;
        }
    }
    return false;
}

// Whether event `at`, a write to the journal's next file, waits for the last swap of the
// journal's states (if any) to be durable: until then, the disk may still hold the file that
// the swap moved to the next file's name as the journal itself.
bool next_written_after_its_swap(size_t at) {
    for (size_t i = at; i-- > 0;) {
        if (disk_events[i].swap) {
            return dir_synced_between(i, at);
        }
    }
    return true;
}

// Whether the file `name` was synced after it was last written, before event `at`. A sync of
// the content alone does for a journal state, whose content alone is read back, never for a
// new content, whose time and attribute must last with it.
bool content_synced_before(const std::string &name, size_t at) {
    bool synced = false;
    bool content_alone_does = name == ".VDPJRNL.NEW";
    for (size_t i = 0; i < at; ++i) {
        const disk_event &event = disk_events[i];
        if (event.name == name && event.kind != "rename") {
            synced = event.kind == "sync" || (content_alone_does && event.kind == "data sync") ||
                     (synced && event.kind == "delete");
        }
    }
    return synced;
}

// The rules the apply's order keeps, whatever runs beside what. A journal state is put in
// place only when its content is durable and so is every change it describes as made (the
// temporary files, the renames, the undone renames); nothing else in the directory changes
// before the state in place is durable; a temporary file is renamed into place only with its
// content durable; the journal goes only once every change before is durable. Changes of the
// journal's next file count for nothing: it is part of no state, once a swap that put the state
// before there is durable.
void expect_durable_order() {
    size_t last_journal = SIZE_MAX;
    for (size_t i = 0; i < disk_events.size(); ++i) {
        const disk_event &event = disk_events[i];
        SCOPED_TRACE("event " + std::to_string(i) + ": " + event.kind + " " + event.name);
        if (event.kind == "write" && event.name == ".VDPJRNL.NEW") {
            EXPECT_TRUE(next_written_after_its_swap(i)) << "a state written over the journal";
        }
        if (!changes_dir(event) || is_journal_next(event)) {
            continue;
        }
        bool puts_journal = event.kind == "rename" && event.name == ".VDPJRNL";
        bool drops_journal = event.kind == "delete" && event.name == ".VDPJRNL";
        if (puts_journal) {
            EXPECT_TRUE(content_synced_before(event.from, i));
        }
        if (puts_journal || drops_journal) {
            for (size_t k = 0; k < i; ++k) {
                if (changes_dir(disk_events[k]) && !is_journal_next(disk_events[k])) {
                    EXPECT_TRUE(dir_synced_between(k, i)) << "change " << k << " not durable";
                }
            }
        } else {
            ASSERT_NE(last_journal, SIZE_MAX) << "a change before the journal";
            EXPECT_TRUE(dir_synced_between(last_journal, i)) << "journal not durable";
        }
        if (event.kind == "rename" && ends_with(event.from, ".NEW") && !puts_journal) {
            EXPECT_TRUE(content_synced_before(event.from, i));
        }
        if (puts_journal) {
            last_journal = i;
        }
    }
}

// Every apply, also one that fails at any step and rolls back, keeps the rules; the
// successful one is checked to have seen every kind of step.
TEST_P(VdpInterrupt, EveryChangeWaitsForTheSyncsItDependsOn) {
    long total = count_calls();
    for (long n = 0; n <= total; ++n) {
        SCOPED_TRACE("failing at service call " + std::to_string(n));
        reset_dir();
        {
            fault_scope faults(n == 0 ? "" : step_plan(n).c_str());
            gather_messages();
            record_disk_events();
            int status = run_in_process(apply_args(patch));
            EXPECT_TRUE(n != 0 || status == EXIT_DONE) << messages;
        }
        expect_durable_order();
        if (n == 0) {
            size_t journal_states = 0;
            for (const disk_event &event : disk_events) {
                journal_states += event.kind == "rename" && event.name == ".VDPJRNL" ? 1 : 0;
            }
            EXPECT_EQ(journal_states, 3u);
        }
    }
}

// A content larger than what an apply holds back while its journal reaches the disk: the
// temporary file is made in the middle of the decode, and the rules hold there too, also when
// the apply fails at any step.
TEST(VdpInterruptLarge, AContentMadeWhileTheJournalIsWrittenKeepsTheRules) {
    scratch_dir scratch;
    std::string old_content = seeded_bytes(700000, 3);
    std::string new_content =
        old_content.substr(0, 300000) + "changed" + old_content.substr(300000);
    const tree_state old_release = {{"BIG.DAT", {old_content, OLD_TIME, false}}};
    const tree_state new_release = {{"BIG.DAT", {new_content, NEW_TIME, false}}};
    plant(scratch / "O", old_release);
    plant(scratch / "N", new_release);
    ASSERT_EQ(vdp(scratch.path, {"O/BIG.DAT", "N/BIG.DAT", "P.VDP"}).status, 0);
    std::string dir = scratch / "D";
    std::vector<std::string> args{"-a", scratch / "P.VDP", dir};
    long total = 0;
    for (long n = 0; n == 0 || n <= total; ++n) {
        SCOPED_TRACE("failing at service call " + std::to_string(n));
        std::filesystem::remove_all(dir);
        plant(dir, old_release);
        {
            fault_scope faults(n == 0 ? "" : step_plan(n).c_str());
            gather_messages();
            record_disk_events();
            int status = run_in_process(args);
            if (n == 0) {
                ASSERT_EQ(status, EXIT_DONE) << messages;
                total = fault_calls("step");
            }
        }
        expect_durable_order();
        tree_state after = tree(dir);
        EXPECT_TRUE(after == old_release || after == new_release || after.count(".VDPJRNL") == 1);
        run_result again = vdp(scratch.path, {"-a", "P.VDP", "D"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(tree(dir), new_release);
    }
}

TEST_P(VdpInterrupt, AKilledApplyIsRolledBackOrCompletedByTheNext) {
    long total = count_calls();
    for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("killed at service call " + std::to_string(n));
        reset_dir();
        crash_apply_at(n);
        // An apply of a broken patch only recovers: the directory is then one release or
        // the other, exactly.
        run_result recovered = vdp(scratch.path, {"-a", "BROKEN.VDP", dir});
        EXPECT_EQ(recovered.status, 255);
        tree_state after = tree(dir);
        EXPECT_TRUE(after == OLD_RELEASE || by_key(after) == by_key(expected_new)) << recovered.err;
        expect_next_apply_gives_new();
    }
}

TEST_P(VdpInterrupt, AKilledRecoveryIsRecoveredInTurn) {
    long total = count_calls();
    for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("killed at service calls " + std::to_string(n) + " and " +
                     std::to_string(total - n + 1));
        reset_dir();
        crash_apply_at(n);
        crash_apply_at(total - n + 1);
        expect_next_apply_gives_new();
    }
}

TEST_P(VdpInterrupt, TestReportsAnInterruptedApply) {
    long total = count_calls();
    reset_dir();
    crash_apply_at(total / 2);
    run_result r = vdp(scratch.path, {"-t", "P.VDP", "D"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, cp932("D/.VDPJRNLが残っています(中断された適用は -a で復旧します)。\n"));
}

INSTANTIATE_TEST_SUITE_P(Backups, VdpInterrupt, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param_info) {
                             return param_info.param ? "with_backups" : "without_backups";
                         });

namespace {

class VdpBuildFaults : public ::testing::Test {
  protected:
    scratch_dir scratch;
    std::string patch = scratch / "P.VDP";

    void SetUp() override {
        plant(scratch / "O", OLD_RELEASE);
        plant(scratch / "N", NEW_RELEASE);
        write_file(scratch / "O/READ0012.TXT", OLD_RELEASE.at("README.TXT").content);
    }

    const std::vector<std::vector<std::string>> building_calls = {
        {scratch / "O/READ0012.TXT", scratch / "N/README.TXT", patch},
        {"-e", scratch / "O/GONE.000", scratch / "O/GONE.DAT", patch},
        {"-c", scratch / "N/NEW.TXT", patch},
        {"-r", scratch / "O/A.TXT", scratch / "N/B.TXT", patch},
    };

    // No patch before a first call; a patch of one entry before an appending one.
    tree_state start_patch(bool first_call) {
        remove(patch.c_str());
        if (!first_call) {
            EXPECT_EQ(vdp(scratch.path, {"-c", "N/NEW.TXT", "P.VDP"}).status, 0);
        }
        return tree(scratch.path);
    }
};

// VDP_SYNC as a caller sets it (nullptr: not set) while the scope lives; unset after.
struct sync_setting {
    explicit sync_setting(const char *value) {
        if (value != nullptr) {
            setenv("VDP_SYNC", value, 1);
        } else {
            unsetenv("VDP_SYNC");
        }
    }
    ~sync_setting() {
        unsetenv("VDP_SYNC");
    }
    sync_setting(const sync_setting &) = delete;
    sync_setting &operator=(const sync_setting &) = delete;
};

// The calls of the tests as a caller that syncs the patch itself makes them, and as any other.
const char *const SYNC_SETTINGS[] = {nullptr, "0"};

std::string sync_label(const char *value) {
    return value == nullptr ? "VDP_SYNC unset" : std::string("VDP_SYNC=") + value;
}

} // namespace

TEST_F(VdpBuildFaults, AFailingServiceLeavesThePatchAsItWas) {
    for (const char *sync : SYNC_SETTINGS) {
        sync_setting setting(sync);
        for (const std::vector<std::string> &call : building_calls) {
            for (bool first_call : {true, false}) {
                tree_state before = start_patch(first_call);
                faulted_run counted = run_faulted("", call);
                ASSERT_EQ(counted.status, EXIT_DONE);
                long total = counted.steps;
                for (long n = 1; n <= total; ++n) {
                    SCOPED_TRACE(sync_label(sync) + ", " + call[0] + " call " + std::to_string(n));
                    remove(patch.c_str());
                    if (!first_call) {
                        // Written again, with its old time stamp, so the comparison sees only
                        // what the failed call did.
                        write_file(patch, before.at("P.VDP").content);
                        set_mtime(patch, before.at("P.VDP").mtime);
                    }
                    int status = run_faulted(step_plan(n), call).status;
                    if (status != EXIT_DONE) {
                        EXPECT_EQ(tree(scratch.path), before) << messages;
                        EXPECT_NE(messages, "");
                    }
                }
            }
        }
    }
}

// Without VDP_SYNC=0 a building call fails where its sync fails; with it, the same call makes
// no sync, so a failing one cannot stop it, and leaves the same bytes. Any other value is as
// none; the apply syncs whatever it says.
TEST_F(VdpBuildFaults, ACallerThatSyncsItselfGetsTheSameFileUnsynced) {
    std::vector<std::vector<std::string>> calls = building_calls;
    calls.push_back({"-n", patch});
    for (const std::vector<std::string> &call : calls) {
        for (bool first_call : {true, false}) {
            if (call[0] == "-n" && !first_call) {
                continue;
            }
            SCOPED_TRACE(call[0] + (first_call ? ", first call" : ", appending call"));
            start_patch(first_call);
            ASSERT_EQ(run_faulted("", call).status, EXIT_DONE) << messages;
            std::string made = read_file(patch);
            for (const char *sync : {"1", "", "00", "no", "0"}) {
                SCOPED_TRACE(sync_label(sync));
                bool unsynced = std::string(sync) == "0";
                tree_state before = start_patch(first_call);
                sync_setting setting(sync);
                EXPECT_EQ(run_faulted("raw_sync:1", call).status,
                          unsynced ? EXIT_DONE : EXIT_FAILED)
                    << messages;
                if (unsynced) {
                    EXPECT_EQ(read_file(patch), made);
                    EXPECT_EQ(tree(scratch.path).count(".P.VDP.VDPNEW"), 0u);
                } else {
                    EXPECT_EQ(messages, patch + "に書き込めません。\n");
                    EXPECT_EQ(tree(scratch.path), before);
                }
            }
        }
    }
    start_patch(false);
    plant(scratch / "D", OLD_RELEASE);
    sync_setting setting("0");
    EXPECT_EQ(run_faulted("raw_sync:1", {"-a", patch, scratch / "D"}).status, EXIT_FAILED);
    EXPECT_TRUE(ends_with(messages, scratch / "D" + "は変更していません。\n")) << messages;
    EXPECT_EQ(tree(scratch / "D"), OLD_RELEASE);
}

// A building call that ends at any of its steps, as if killed there: the patch is as it was
// (absent before the first call) until the rename that puts the new one in place, and the
// same call made again leaves what an uninterrupted call leaves, with nothing beside it.
TEST_F(VdpBuildFaults, ABuildKilledAtAnyStepLeavesThePatchAsItWas) {
    const std::vector<std::string> call = {scratch / "O/READ0012.TXT", scratch / "N/README.TXT",
                                           patch};
    for (int i = 0; i < 4; ++i) {
        const char *sync = SYNC_SETTINGS[i / 2];
        bool first_call = i % 2 == 0;
        sync_setting setting(sync);
        SCOPED_TRACE(sync_label(sync) + (first_call ? ", first call" : ", appending call"));
        tree_state before = start_patch(first_call);
        faulted_run counted = run_faulted("", call);
        ASSERT_EQ(counted.status, EXIT_DONE);
        std::string made = read_file(patch);
        for (long n = 1; n <= counted.steps; ++n) {
            SCOPED_TRACE("killed at step " + std::to_string(n));
            remove(patch.c_str());
            if (!first_call) {
                write_file(patch, before.at("P.VDP").content);
                set_mtime(patch, before.at("P.VDP").mtime);
            }
            pid_t child = fork();
            if (child == 0) {
                fault_scope faults(step_plan(n, true).c_str());
                gather_messages();
                _exit(run_in_process(call));
            }
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            tree_state after = tree(scratch.path);
            // Once the rename is made, the call has done its work, killed or not.
            if (after.count("P.VDP") == 1 && after.at("P.VDP").content == made) {
                EXPECT_EQ(after.count(".P.VDP.VDPNEW"), 0u);
                continue;
            }
            EXPECT_EQ(WEXITSTATUS(status), FAULT_EXIT_STATUS);
            after.erase(".P.VDP.VDPNEW");
            EXPECT_EQ(after, before);
            EXPECT_EQ(run_faulted("", call).status, EXIT_DONE) << messages;
            EXPECT_EQ(read_file(patch), made);
            EXPECT_EQ(tree(scratch.path).count(".P.VDP.VDPNEW"), 0u);
        }
    }
}

TEST_F(VdpBuildFaults, UnreadableInputsAndAFullDiskAreNamed) {
    std::string new_path = scratch / "N/README.TXT";
    std::string old_path = scratch / "O/READ0012.TXT";
    {
        fault_scope faults("");
        gather_messages();
        os.open_raw_read = [](const char *p) {
            return ends_with(p, "N/README.TXT") ? nullptr
                                                : services_before_faults().open_raw_read(p);
        };
        EXPECT_EQ(run_in_process({old_path, new_path, patch}), EXIT_FAILED);
    }
    EXPECT_EQ(messages, new_path + "が読み込めません。\n");
    EXPECT_EQ(tree(scratch.path).count("P.VDP"), 0u);

    EXPECT_EQ(run_faulted("raw_write:1+", {old_path, new_path, patch}).status, EXIT_FAILED);
    EXPECT_EQ(messages, patch + "に書き込めません。\n");
    EXPECT_EQ(tree(scratch.path).count("P.VDP"), 0u);

    EXPECT_EQ(run_faulted("alloc_block:1+", {old_path, new_path, patch}).status, EXIT_FAILED);
    EXPECT_EQ(messages, old_path + "を処理するメモリが足りません。\n");
}

// A patch of a few bytes that declares a new content of 4 GiB: -t and -a refuse it from the
// payload's framing, before memory for 4 GiB is asked for (any request above 64 MiB fails
// here, which would show as the message for memory that runs short).
TEST_F(VdpBuildFaults, ADeclaredSizeGetsNoMemoryBeforeThePayloadCanFillIt) {
    const std::string old_content = OLD_RELEASE.at("README.TXT").content;
    std::string zeros(1 << 20, '\0');
    std::string zstd_zeros(ZSTD_compressBound(zeros.size()), '\0');
    zstd_zeros.resize(
        ZSTD_compress(zstd_zeros.data(), zstd_zeros.size(), zeros.data(), zeros.size(), 19));
    crafted_entry zstd_addition{};
    zstd_addition.fields.kind = KIND_ADDITION;
    zstd_addition.fields.name = "BIG.DAT";
    zstd_addition.fields.method = METHOD_ZSTD_PREFIX;
    zstd_addition.fields.new_date = (44 << 9) | (1 << 5) | 1;
    zstd_addition.payload = zstd_zeros;
    crafted_entry stored_addition = zstd_addition;
    stored_addition.fields.method = METHOD_STORED;
    stored_addition.payload = seeded_bytes(1000, 1);
    crafted_entry engine_change = change_entry("README.TXT", "READ0012.TXT", old_content,
                                               old_content + seeded_bytes(100000, 2));
    for (crafted_entry entry : {zstd_addition, stored_addition, engine_change}) {
        SCOPED_TRACE("method " + std::to_string(entry.fields.method));
        entry.fields.new_size = 0xFFFFFFFF;
        write_file(patch, craft_patch({entry}));
        plant(scratch / "D", OLD_RELEASE);
        std::string refused = patch + "の1番目の項目の差分が展開できません。\n";
        EXPECT_EQ(run_faulted("alloc_block>67108864", {"-t", patch, scratch / "D"}).status,
                  EXIT_FAILED);
        EXPECT_EQ(messages, refused);
        EXPECT_EQ(run_faulted("alloc_block>67108864", {"-a", patch, scratch / "D"}).status,
                  EXIT_FAILED);
        EXPECT_EQ(messages, refused + scratch / "D" + "は変更していません。\n");
        EXPECT_EQ(tree(scratch / "D"), OLD_RELEASE);
    }
}

TEST_F(VdpBuildFaults, ADirectoryThatCannotBeLockedIsNotApplied) {
    ASSERT_EQ(vdp(scratch.path, {"O/READ0012.TXT", "N/README.TXT", "P.VDP"}).status, 0);
    plant(scratch / "D", OLD_RELEASE);
    EXPECT_EQ(run_faulted("lock_directory:1", {"-a", patch, scratch / "D"}).status, EXIT_FAILED);
    EXPECT_EQ(messages, scratch / "D" + "がロックできません。\n");
    EXPECT_EQ(tree(scratch / "D"), OLD_RELEASE);
}

TEST_F(VdpBuildFaults, AFullDiskDuringApplyLeavesTheDirectoryAsItWas) {
    ASSERT_EQ(vdp(scratch.path, {"O/READ0012.TXT", "N/README.TXT", "P.VDP"}).status, 0);
    plant(scratch / "D", OLD_RELEASE);
    EXPECT_EQ(run_faulted("raw_write:1+", {"-a", patch, scratch / "D"}).status, EXIT_FAILED);
    EXPECT_EQ(messages, scratch / "D/.VDPJRNL.NEW" + "に書き込めません。\n" + scratch / "D" +
                            "は変更していません。\n");
    EXPECT_EQ(tree(scratch / "D"), OLD_RELEASE);
}

namespace {

// What another program does to an input while a building call walks it.
struct input_change {
    const char *label;
    bool old_side;
    size_t kept; // bytes left when cut short; the size itself when rewritten
};

std::string changed_input;
size_t changed_kept;
size_t walked_size;
bool changed;

// The change comes at the engine's first walk, where the pages of a whole content are given
// back (the hashes before gave them back a piece at a time): the bytes it walks from there on
// are no longer those hashed.
void release_after_change(const uint8_t *bytes, size_t size) {
    if (!changed && size == walked_size) {
        changed = true;
        std::string content = read_file(changed_input);
        std::string kept = content.substr(0, changed_kept);
        if (changed_kept == content.size()) {
            kept[kept.size() / 2] ^= 0x20;
        }
        write_file(changed_input, kept);
    }
    services_before_faults().release_raw_pages(bytes, size);
}

} // namespace

// An input rewritten or cut short by another program while the call reads it: the call fails
// with a message naming it and leaves no patch, never one whose payload rebuilds other bytes
// than the entry's hash. A file cut short past a page the call reads again ends the process
// there, with the same message.
TEST_F(VdpBuildFaults, AnInputChangedWhileReadFailsTheCall) {
    // Large enough to be mapped, and hashed in several pieces.
    const std::string old_content = seeded_bytes(3 << 20, 11);
    std::string new_content = old_content;
    new_content.replace(1 << 20, 5000, seeded_bytes(5000, 12));
    const std::string old_path = scratch / "O/BIG.DAT";
    const std::string new_path = scratch / "N/BIG.DAT";
    const input_change changes[] = {
        {"old rewritten", true, old_content.size()},
        {"new rewritten", false, new_content.size()},
        {"old cut short", true, 4},
        {"new cut short", false, 4},
        {"old emptied", true, 0},
        {"new emptied", false, 0},
    };
    for (const input_change &change : changes) {
        SCOPED_TRACE(change.label);
        write_file(old_path, old_content);
        write_file(new_path, new_content);
        remove(patch.c_str());
        changed_input = change.old_side ? old_path : new_path;
        changed_kept = change.kept;
        walked_size = old_content.size();
        std::string said = scratch / "MESSAGES";
        pid_t child = fork();
        if (child == 0) {
            fault_scope faults("");
            // The message of a cut is written straight to the error stream, in its bytes.
            int messages_fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(messages_fd, STDERR_FILENO);
            setenv("VORSA_CHARSET", "UTF-8", 1);
            changed = false;
            os.release_raw_pages = release_after_change;
            _exit(run_in_process({old_path, new_path, patch}));
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), EXIT_FAILED);
        EXPECT_EQ(read_file(said), changed_input + "は読み込み中に変更されました。\n");
        tree_state left = tree(scratch.path);
        EXPECT_EQ(left.count("P.VDP"), 0u);
        EXPECT_EQ(left.count(".P.VDP.VDPNEW"), 0u);
        remove(said.c_str());
    }
}
