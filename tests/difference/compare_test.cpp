/*
 * Checks compare_files() on real files in a scratch directory: 1 means alike, 0 different and -1 a
 * failure that has been reported on stderr. file() writes both sides with the same time unless
 * told otherwise, so a test varies one property at a time. The platform services run under a fault
 * plan set by watch(), which also records the size of the blocks read in `reads`. Since watch()
 * clears that record, it has to come before the comparison being measured.
 */
#include "difference/compare.h"
#include "platform/platform.h"

#include "fault_injector.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The block sizes read, in order.
std::vector<size_t> reads;

class Compare : public ::testing::Test {
  protected:
    scratch_dir dir;
    std::optional<fault_scope> faults;
    void SetUp() override {
        watch("");
    }
    // Services counted and struck from here on as `plan` says, each block read recorded.
    void watch(const char *plan) {
        // Ends the previous plan, so that the count of calls to strike starts again with the new
        // one.
        faults.reset();
        faults.emplace(plan);
        reads.clear();
        services_under_faults().raw_read_block = [](raw_file *f, void *buf, size_t size) {
            // Records the size asked for, not the number of bytes that arrived.
            reads.push_back(size);
            return services_before_faults().raw_read_block(f, buf, size);
        };
    }
    // Writes over a file of the same name, which lets the tables reuse "A" and "B" for each row.
    // The default time gives both sides equal dates.
    std::string file(const char *name, const std::string &content, long long mtime = 1000000000) {
        std::string path = dir / name;
        write_file(path, content);
        set_mtime(path, mtime);
        return path;
    }
    int compare(const std::string &a, const std::string &b, int16_t mode) {
        return compare_files(a.c_str(), b.c_str(), mode);
    }
};

} // namespace

TEST_F(Compare, ModesExamineAsMuchAsTheyAsk) {
    struct {
        const char *what;
        std::string a, b;
        long long time_b;
        // Mode 1 compares nothing and gives 0 even for identical files, mode 2 looks at date and
        // size, and mode 3 reads the contents too. That is why "abcd" and "abce" count as alike in
        // mode 2 and different in mode 3.
        int mode1, mode2, mode3;
    } cases[] = {
        {"identical", "same", "same", 1000000000, 0, 1, 1},
        {"same date and size, other contents", "abcd", "abce", 1000000000, 0, 1, 0},
        {"within one two-second step", "abcd", "abcd", 1000000001, 0, 1, 1},
        {"other time", "abcd", "abcd", 1000000002, 0, 0, 0},
        {"other size", "abcd", "abc", 1000000000, 0, 0, 0},
        {"both empty", "", "", 1000000000, 0, 1, 1},
    };
    // Times are compared in steps of two seconds: 1000000000 and 1000000001 fall into the same
    // step, 1000000002 into the next.
    for (const auto &c : cases) {
        std::string a = file("A", c.a);
        std::string b = file("B", c.b, c.time_b);
        EXPECT_EQ(compare(a, b, 1), c.mode1) << c.what;
        EXPECT_EQ(compare(a, b, 2), c.mode2) << c.what;
        EXPECT_EQ(compare(a, b, 3), c.mode3) << c.what;
    }
}

TEST_F(Compare, ReadsIn8192ByteBlocksAndStopsAtTheFirstDifference) {
    std::string content(70000, 'x');
    std::string a = file("A", content);
    std::string b = file("B", content);
    EXPECT_EQ(compare(a, b, 3), 1);
    std::vector<size_t> expected;
    // 70000 bytes are 8 blocks of 8192 (65536) and a rest of 4464. A block is read from both files
    // in turn, which makes 16 + 2 = 18 reads.
    for (int i = 0; i < 8; ++i) {
        expected.insert(expected.end(), {8192, 8192});
    }
    expected.insert(expected.end(), {4464, 4464});
    EXPECT_EQ(reads, expected);

    reads.clear();
    std::string first = content;
    first[0] = 'y';
    EXPECT_EQ(compare(a, file("C", first), 3), 0);
    // The difference in the first byte is found after one block from each side.
    EXPECT_EQ(reads.size(), 2u);
    reads.clear();
    std::string last = content;
    last.back() = 'y';
    EXPECT_EQ(compare(a, file("D", last), 3), 0);
    // A difference in the last byte takes all 18 reads to find.
    EXPECT_EQ(reads.size(), 18u);
}

TEST_F(Compare, HalvesItsBuffersWhenMemoryIsShort) {
    // Refuses allocations above 256 bytes, so the buffer size goes from 8192 through 4096, 2048,
    // 1024 and 512 down to 256.
    watch("alloc_block>256");
    std::string content(1000, 'x');
    EXPECT_EQ(compare(file("A", content), file("B", content), 3), 1);
    // 1000 bytes are three blocks of 256 (768) and a rest of 232, each read from both files.
    EXPECT_EQ(reads, (std::vector<size_t>{256, 256, 256, 256, 256, 256, 232, 232}));
    // Now 256 is refused as well, and the comparison gives up instead of trying 128.
    watch("alloc_block>255");
    testing::internal::CaptureStderr();
    EXPECT_EQ(compare(file("C", content), file("D", content), 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              cp932("メモリが足りなくなってしまいました。szﾟ"));
}

TEST_F(Compare, VanishedAndShortFiles) {
    std::string a = file("A", "abcd");
    std::string missing = dir / "GONE";
    // One capture spans the three calls: mode 1 prints nothing, and the other two print one
    // message each, with no line break between them.
    testing::internal::CaptureStderr();
    EXPECT_EQ(compare(missing, a, 1), 0); // not even looked up
    EXPECT_EQ(compare(missing, a, 2), -1);
    EXPECT_EQ(compare(a, missing, 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              cp932("処理中に" + missing + "がなくなってしまいました。処理中に" + missing +
                    "がなくなってしまいました。"));
    // A file that is there but cannot be opened still differs by its date or size alone;
    // where those agree, its contents cannot be compared.
    watch("open_raw_read:1");
    // Five bytes against four settle the answer, so the failed opening isn't reported.
    EXPECT_EQ(compare(a, file("LONGER", "abcde"), 3), 0);
    watch("open_raw_read:2");
    EXPECT_EQ(compare(a, file("SHORTER", "abc"), 3), 0);
    std::string same = file("SAME", "abcd");
    // The number picks the opening that fails: 1 is the first file, 2 the second.
    for (const char *plan : {"open_raw_read:1", "open_raw_read:2"}) {
        watch(plan);
        testing::internal::CaptureStderr();
        EXPECT_EQ(compare(a, same, 3), -1) << plan;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  cp932("処理中に" + std::string(plan[14] == '1' ? a : same) +
                        "がなくなってしまいました。"))
            << plan;
    }
    // A file shorter than its directory entry said: the second read falls short.
    watch("raw_read_block:2");
    std::string b = file("B", "abcd");
    testing::internal::CaptureStderr();
    EXPECT_EQ(compare(a, b, 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), cp932(b + "が読み込めません。"));
}

// What stands at one side's name instead of a regular file is never read: the comparison
// stops with the message that the file is gone, whichever side it is on; a link to a file
// counts as that file.
TEST_F(Compare, OnlyRegularFilesAreRead) {
    // Opening a FIFO with no writer can block and /dev/zero has no end, so the alarm kills the
    // test process after 60 seconds rather than let it hang.
    alarm(60);
    struct {
        const char *what;
        void (*make)(const std::string &path);
        int result;
    } cases[] = {
        {"FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, -1},
        {"link to /dev/zero",
         [](const std::string &path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, -1},
        {"directory", [](const std::string &path) { make_dir(path); }, -1},
        {"dangling link",
         [](const std::string &path) { ASSERT_EQ(symlink("NOWHERE", path.c_str()), 0); }, -1},
        {"link to a file",
         [](const std::string &path) { ASSERT_EQ(symlink("A", path.c_str()), 0); }, 1},
    };
    // The name matters: the last row's link points to "A" in its own directory.
    std::string a = file("A", "abcd");
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each row, because the entries stay in place and mkfifo and symlink fail
        // on a name that exists.
        std::string special = dir / ("SPECIAL" + std::to_string(made++));
        c.make(special);
        for (bool special_first : {true, false}) {
            testing::internal::CaptureStderr();
            int result = special_first ? compare(special, a, 3) : compare(a, special, 3);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      c.result == 1 ? ""
                                    : cp932("処理中に" + special + "がなくなってしまいました。"));
        }
    }
    // Cancels the alarm, which would otherwise hit a later test in the same process.
    alarm(0);
}
