#include "vdp/names.h"

#include <gtest/gtest.h>

TEST(VdpNames, NamePartFollowsTheLastSeparatorOrDrive) {
    EXPECT_STREQ(name_part("/tmp/AB12CD34/README.TXT"), "README.TXT");
    EXPECT_STREQ(name_part("C:\\WORK\\READ0012.TXT"), "READ0012.TXT");
    EXPECT_STREQ(name_part("A:DATA.000"), "DATA.000");
    EXPECT_STREQ(name_part("README.000"), "README.000");
    EXPECT_STREQ(name_part("DIR/\x83\x5C.TXT"), "\x83\x5C.TXT");
    EXPECT_STREQ(name_part("DIR/"), "");
}

TEST(VdpNames, KeysFoldAsciiLettersOnly) {
    EXPECT_EQ(name_key("ReadMe.txt"), "README.TXT");
    EXPECT_EQ(name_key("\x83\x61.txt"), "\x83\x41.TXT");
}
