// Extraction in this process with one platform service made to fail: the member is refused
// with a message and leaves no file.
#include "fault_injector.h"
#include "harness.h"
#include "lha/lha_commands.h"
#include "lzh_builder.h"
#include "platform/platform.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The guard `here` is built from `dir.path`, so `dir` must stay declared first; destruction runs
// in reverse order, which ends the guard before the directory object.
class ExtractWhenServicesFail : public ::testing::Test {
  protected:
    scratch_dir dir;
    working_dir_guard here{dir.path};
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        make_dir("OUT");
        stored_member m;
        m.name = "X.TXT";
        m.content = "content";
        write_file("ARC.LZH", level_0_archive({m}));
    }
};

TEST_F(ExtractWhenServicesFail, TheMemberIsRefusedAndLeavesNoFile) {
    const struct {
        const char *plan;
        std::string err;
    } cases[] = {
        {"raw_write:1+", "OUT/X.TXT" + cp932("に書き込めません。\n")},
        {"raw_close:1+", "OUT/X.TXT" + cp932("に書き込めません。\n")},
        {"set_file_time:1+", "OUT/X.TXT" + cp932("に書き込めません。\n")},
        {"raw_read:1+", "ARC.LZH" + cp932("が読み込めません。\n")},
        {"create_raw_in:1+", "OUT/X.TXT" + cp932("に書き込めません。\n")},
        {"open_dir_batch:1+", "OUT/" + cp932("に書き込めません。\n")},
    };
    // The cases share one archive and one OUT directory. The empty snapshot at the end of a case
    // is therefore also what the next case needs to start from.
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        {
            // The faults end with the inner block, before the output is collected and OUT is
            // listed.
            fault_scope faults(c.plan);
            // A refused member still gives the result 0 in each case; the message and the empty
            // directory carry the failure.
            EXPECT_EQ(extract_members("ARC.LZH", "OUT/"), 0) << c.plan;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.plan;
        EXPECT_EQ(snapshot("OUT"), (std::map<std::string, std::string>{})) << c.plan;
    }
}

} // namespace
