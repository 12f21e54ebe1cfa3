// Extraction in this process with one platform service made to fail: the member is refused
// with a message and leaves no file.
#include "harness.h"
#include "lha/lha_commands.h"
#include "lzh_builder.h"
#include "platform/platform.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

int (*real_close)(raw_file *);

class ExtractWhenServicesFail : public ::testing::Test {
  protected:
    scratch_dir dir;
    working_dir_guard here{dir.path};
    platform_services saved = os;
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        make_dir("OUT");
        stored_member m;
        m.name = "X.TXT";
        m.content = "content";
        write_file("ARC.LZH", level_0_archive({m}));
    }
    void TearDown() override {
        os = saved;
    }
    // Extracts ARC.LZH into OUT/ and gives what was written to standard error.
    std::string extract_refused() {
        testing::internal::CaptureStderr();
        EXPECT_EQ(extract_members("ARC.LZH", "OUT/"), 0);
        std::string err = testing::internal::GetCapturedStderr();
        os = saved;
        EXPECT_EQ(snapshot("OUT"), (std::map<std::string, std::string>{}));
        return err;
    }
};

TEST_F(ExtractWhenServicesFail, AWriteThatFails) {
    os.raw_write = [](raw_file *, const void *, size_t) { return 0; };
    EXPECT_EQ(extract_refused(), "OUT/X.TXT" + cp932("に書き込めません。\n"));
}

TEST_F(ExtractWhenServicesFail, ACloseThatFails) {
    real_close = saved.raw_close;
    os.raw_close = [](raw_file *file) {
        real_close(file);
        return 0;
    };
    EXPECT_EQ(extract_refused(), "OUT/X.TXT" + cp932("に書き込めません。\n"));
}

TEST_F(ExtractWhenServicesFail, ATimeStampThatCannotBeSet) {
    os.set_file_time = [](const char *, int64_t) { return 0; };
    EXPECT_EQ(extract_refused(), "OUT/X.TXT" + cp932("に書き込めません。\n"));
}

TEST_F(ExtractWhenServicesFail, AnArchiveThatCannotBeRead) {
    os.raw_read = [](raw_file *, void *, size_t) { return -1L; };
    EXPECT_EQ(extract_refused(), "ARC.LZH" + cp932("が読み込めません。\n"));
}

} // namespace
