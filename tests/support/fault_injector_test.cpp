// The injector itself: a plan that means something else than it says, or a count that misses
// calls, would let every fault test pass without striking where it claims to.
#include "fault_injector.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Set by the raw_close double, to show that the service underneath ran.
bool closed = false;
// Made-up handles that are never dereferenced: the doubles ignore them, and the injector just
// compares their addresses.
text_file *const WRITTEN = reinterpret_cast<text_file *>(0x10);
text_file *const READ = reinterpret_cast<text_file *>(0x20);

// Services that succeed without touching anything, under the injector.
void succeed_underneath() {
    // Call this after the scope has begun, since the constructor overwrites this table with a copy
    // of `os`.
    platform_services &under = services_under_faults();
    under.rename_file = [](const char *, const char *) { return 1; };
    under.replace_file = [](const char *, const char *) { return 1; };
    under.open_text_write = [](const char *) { return WRITTEN; };
    under.text_write = [](text_file *, const char *) { return 1; };
    under.text_close = [](text_file *) { return 1; };
    under.raw_close = [](raw_file *) {
        closed = true;
        return 1;
    };
    // Any address that is not null will do, as the tests do not write to the block.
    under.alloc_block = [](size_t) -> void * { return &closed; };
}

// Ten calls that alternate between renaming and replacing: "1" for each that worked.
std::string ten_renames() {
    std::string results;
    for (int i = 0; i < 10; ++i) {
        // Even turns rename and odd ones replace, so the second rename_file call is the third
        // character of the result.
        int ok = i % 2 == 0 ? os.rename_file("A", "B") : os.replace_file("A", "B");
        results += ok == 1 ? '1' : '0';
    }
    return results;
}

} // namespace

// In "rename_file:1,replace_file:4+" the first row strikes call 1. The replace_file calls are
// calls 2, 4, 6, 8 and 10, so from its fourth on the second row strikes 8 and 10, which gives
// "0111111010".
TEST(FaultInjector, PlansSayWhichCallsAreStruck) {
    const struct {
        const char *plan;
        const char *results;
    } cases[] = {
        {"", "1111111111"},
        {"rename_file:2", "1101111111"},
        {"replace_file:2", "1110111111"},
        {"rename:3", "1101111111"},
        {"rename:3+", "1100000000"},
        {"step:10=fail", "1111111110"},
        {"rename_file:1,replace_file:4+", "0111111010"},
        {"rename:11", "1111111111"},
    };
    for (const auto &c : cases) {
        fault_scope faults(c.plan);
        succeed_underneath();
        EXPECT_EQ(ten_renames(), c.results) << c.plan;
        // The counts are the same for every plan, because struck calls are counted too.
        EXPECT_EQ(fault_calls("rename"), 10) << c.plan;
        EXPECT_EQ(fault_calls("rename_file"), 5) << c.plan;
    }
}

// The texts fail at different steps: no mark, no number or 0, text after the number, an unknown
// service or action, a size for a service that takes none, and empty rows.
TEST(FaultInjector, PlansThatDoNotParseAreRefused) {
    for (const char *text :
         {"write", "write:", "write:0", "write:x", "write:-1", "write:1x", "writes:1", ":1",
          "write:1+=exit", "write:1=stop", "write:1=", "rename>10", "alloc_block>",
          "alloc_block>1k", "write:1,", ",write:1", "write:1,,rename:1", "write:1 "}) {
        fault_plan plan;
        EXPECT_EQ(parse_fault_plan(text, &plan), 0) << text;
    }
}

// READ was not opened through `os`, so its close counts for text_close but not for "write". The
// second call of the group is therefore the close of the written file, after one text_write.
TEST(FaultInjector, TheWriteGroupTakesInClosesOfFilesWrittenOnly) {
    fault_scope faults("write:2");
    succeed_underneath();
    text_file *file = os.open_text_write("W");
    EXPECT_EQ(os.text_write(file, "x"), 1);
    EXPECT_EQ(os.text_close(READ), 1);
    EXPECT_EQ(os.text_close(file), 0);
    // The open appears both as itself and in "create", while text_close counts both closes.
    EXPECT_EQ(fault_counts(), (std::map<std::string, long>{{"create", 1},
                                                           {"open_text_write", 1},
                                                           {"text_close", 2},
                                                           {"text_write", 1},
                                                           {"write", 2}}));
}

TEST(FaultInjector, AFailingCloseStillCloses) {
    fault_scope faults("raw_close:1");
    succeed_underneath();
    closed = false;
    // Null is fine here, since the wrapper just passes the handle on and the double ignores it.
    EXPECT_EQ(os.raw_close(nullptr), 0);
    EXPECT_TRUE(closed);
}

TEST(FaultInjector, MemoryIsRefusedAboveASize) {
    fault_scope faults("alloc_block>256");
    succeed_underneath();
    // The limit itself is still granted; 257 is the first size refused, and a smaller request
    // after that works again.
    EXPECT_NE(os.alloc_block(256), nullptr);
    EXPECT_EQ(os.alloc_block(257), nullptr);
    EXPECT_NE(os.alloc_block(1), nullptr);
}

// The statement runs in a child process, so its scope leaves this one's state alone. If the second
// call returned, the block would end without the expected status and the test would fail.
TEST(FaultInjector, AnExitEndsTheProcessAtThatCall) {
    EXPECT_EXIT(
        {
            fault_scope faults("rename_file:2=exit");
            succeed_underneath();
            if (os.rename_file("A", "B") == 1) {
                os.rename_file("A", "B");
            }
        },
        ::testing::ExitedWithCode(FAULT_EXIT_STATUS), "");
}

TEST(FaultInjector, ASignalIsDeliveredAtThatCallWhichThenGoesOn) {
    // The process sees the signal before the service runs; the service itself succeeds.
    static volatile sig_atomic_t seen;
    for (const auto &[action, signal] :
         {std::pair{"sigint", SIGINT}, {"sigterm", SIGTERM}, {"sighup", SIGHUP}}) {
        seen = 0;
        // The handler has to be in place before the scope strikes, since the default action of
        // these signals would end the test program.
        void (*previous)(int) = std::signal(signal, [](int number) { seen = number; });
        {
            fault_scope faults((std::string("rename_file:2=") + action).c_str());
            succeed_underneath();
            EXPECT_EQ(os.rename_file("A", "B"), 1);
            // The first call is not the one named, so no signal may have come yet.
            EXPECT_EQ(seen, 0);
            EXPECT_EQ(os.rename_file("A", "B"), 1);
            EXPECT_EQ(seen, signal) << action;
        }
        std::signal(signal, previous);
    }
    fault_plan plan;
    EXPECT_EQ(parse_fault_plan("rename_file:2+=sigint", &plan), 0);
}

TEST(FaultInjector, EveryServiceIsAsBeforeAtScopeEnd) {
    // Copied before the scope begins, to compare with what its end leaves behind.
    platform_services before = os;
    {
        fault_scope faults("write:1");
        succeed_underneath();
        // Replaced directly in `os`, past the injector, to show that the end of the scope undoes
        // this as well.
        os.put_error = [](const char *) {};
    }
    EXPECT_EQ(std::memcmp(&os, &before, sizeof os), 0);
}

// These mistakes end in abort(), so each statement runs in a child process, and its message on
// standard error is matched.
TEST(FaultInjector, MistakesInTestsStopThem) {
    EXPECT_DEATH(fault_scope("write:"), "no plan");
    EXPECT_DEATH(fault_calls("writes"), "no service");
    EXPECT_DEATH(
        {
            fault_scope outer("");
            fault_scope inner("");
        },
        "one scope at a time");
}
