/*
 * Checks that rows of file pairs are compared ahead of their turn while an external program runs,
 * and that the results are held until their rows come. make_rows() writes the pairs and hands
 * plan_test_row to begin_rows(); call() then starts the program, which is replaced by
 * call_doing_pieces(), and this does the comparisons as pieces of work. compare() afterwards
 * either takes a held result or opens the files itself. The tests tell these apart by the shared
 * log `opened`, which has to be cleared between steps, and read what was printed from `messages`.
 */
#include "difference/ahead.h"
#include "platform/platform.h"
#include "run/run_state.h"

#include "fault_injector.h"
#include "harness.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each row of a made-up builder: what it does and the name of its two files.
struct test_row {
    row_kind kind;
    std::string name;
};

// Read through plan_test_row whenever a plan is asked for, so a test can still rename a row after
// begin_rows.
std::vector<test_row> rows;
std::string org_dir, new_dir;

// Past the last row it answers ROW_END and leaves both paths unfilled. The directories already end
// in "/", so the name is simply appended.
void plan_test_row(int row, row_plan *plan, const void *) {
    if (row >= static_cast<int>(rows.size())) {
        plan->kind = ROW_END;
        return;
    }
    plan->kind = rows[row].kind;
    std::strcpy(plan->org_path, (org_dir + rows[row].name).c_str());
    std::strcpy(plan->new_path, (new_dir + rows[row].name).c_str());
}

// The call: as many pieces as it leaves time for (-1: until there is nothing left), done
// one after another.
int pieces_allowed = -1;
// Counts the pieces of the latest call that returned nonzero; a piece that returns 0 ends the loop
// uncounted.
int pieces_done = 0;
std::vector<std::string> calls;
// What was opened to compare, and when.
std::vector<std::string> opened;

// Stands in for running the program: it logs the arguments without argv[0], then does pieces
// between the marks "call" and "end" in `opened`. A file name between the marks was opened during
// the call.
int call_doing_pieces(const char *, const char *const *argv, const work_meanwhile *work) {
    std::string call;
    for (const char *const *arg = argv + 1; *arg != nullptr; ++arg) {
        call += std::string(call.empty() ? "" : " ") + *arg;
    }
    calls.push_back(call);
    opened.push_back("call");
    pieces_done = 0;
    // The limit is tested before the piece is asked for, so with pieces_allowed at 1 a second
    // piece is not even begun.
    while ((pieces_allowed < 0 || pieces_done < pieces_allowed) &&
           work->piece(work->context) != 0) {
        ++pieces_done;
    }
    opened.push_back("end");
    return 0;
}

std::string messages;

class Ahead : public ::testing::Test {
  protected:
    scratch_dir dir;
    std::optional<fault_scope> faults;
    void SetUp() override {
        org_dir = dir / "org/";
        new_dir = dir / "new/";
        make_dir(org_dir);
        make_dir(new_dir);
        std::strcpy(vdp_name, "PROG0102.vdp");
        // Mode 3 also reads the contents, which is needed here because the pairs agree in date and
        // size.
        opt_comp_mode = 3;
        pieces_allowed = -1;
        calls.clear();
        opened.clear();
        messages.clear();
        watch("");
    }
    // Starts a new fault plan and hooks the services again. It runs from SetUp with an empty plan,
    // and a test calls it again to make chosen services fail.
    void watch(const char *plan) {
        faults.reset();
        faults.emplace(plan);
        platform_services &under = services_under_faults();
        under.run_program_meanwhile = call_doing_pieces;
        under.open_raw_read_entry = [](const char *path, dir_entry *entry) {
            // Keeps just the last character of the path, so both files of row "A" are logged as
            // "A". The entry is made before the opening is tried, so a file that is gone is logged
            // too.
            opened.push_back(path + std::strlen(path) - 1);
            return services_before_faults().open_raw_read_entry(path, entry);
        };
        // Messages are caught here as text, so the tests compare them with plain literals, without
        // converting to CP932.
        os.put_error = [](const char *text) { messages += text; };
        os.put_error_raw = [](const char *bytes, size_t size) { messages.append(bytes, size); };
    }
    // Rows "A", "B"... in turn; the files of those marked in `differ` differ, the others
    // are alike.
    void make_rows(std::vector<row_kind> kinds, const std::string &differ = "") {
        rows.clear();
        for (size_t i = 0; i < kinds.size(); ++i) {
            std::string name(1, static_cast<char>('A' + i));
            rows.push_back({kinds[i], name});
            std::string old_path = org_dir + name, new_path = new_dir + name;
            write_file(old_path, "same");
            // "same" and "diff" are both four bytes long and get the same time, so nothing but the
            // contents tells them apart.
            write_file(new_path, differ.find(name) == std::string::npos ? "same" : "diff");
            set_mtime(old_path, 1000000000);
            set_mtime(new_path, 1000000000);
        }
        begin_rows(plan_test_row, nullptr);
    }
    // Gives 1 for alike, 0 for different and -1 for a failure.
    int compare(int row) {
        std::string name = rows[row].name;
        return compare_row(row, (org_dir + name).c_str(), (new_dir + name).c_str());
    }
    int call(int row) {
        std::string name = rows[row].name;
        std::string old_path = org_dir + name, new_path = new_dir + name;
        // The ".1" path is merely passed on as an argument; make_rows writes no such file.
        return call_vdp_for_row(row, VDP_CHANGE, (old_path + ".1").c_str(), new_path.c_str(),
                                old_path.c_str());
    }
};

} // namespace

TEST_F(Ahead, ComparesTheRowsAfterACallUpToTheNextCallInRowOrder) {
    make_rows({ROW_COMPARED, ROW_COMPARED, ROW_PASSED, ROW_COMPARED, ROW_COMPARED, ROW_COMPARED},
              "AE");
    EXPECT_EQ(compare(0), 0);
    EXPECT_EQ(call(0), 1);
    // B and D are alike, E differs: F waits for E's call.
    EXPECT_EQ(pieces_done, 2);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"A", "A", "call", "B", "B", "D", "D", "E", "E", "end"}));
    opened.clear();
    EXPECT_EQ(compare(1), 1);
    EXPECT_EQ(compare(3), 1);
    EXPECT_EQ(compare(4), 0);
    // Rows 1, 3 and 4 were answered from the results held since the call for A.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(call(4), 1);
    EXPECT_EQ(opened, (std::vector<std::string>{"call", "F", "F", "end"}));
    EXPECT_EQ(compare(5), 1);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], org_dir + "A.1 " + new_dir + "A PROG0102.vdp");
}

TEST_F(Ahead, WhatTheCallLeavesNoTimeForIsComparedWhenItsRowComes) {
    make_rows({ROW_COMPARED, ROW_COMPARED, ROW_COMPARED}, "A");
    pieces_allowed = 1;
    call(0);
    opened.clear();
    EXPECT_EQ(compare(1), 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(compare(2), 1);
    EXPECT_EQ(opened, (std::vector<std::string>{"C", "C"}));
}

TEST_F(Ahead, StopsBeforeARowThatCallsOrNamesAFileTheCallTouches) {
    struct {
        const char *what;
        std::vector<row_kind> kinds;
        std::string renamed_too; // a row named like the row of the call
        std::vector<std::string> opened;
    } cases[] = {
        {"a call without comparison",
         {ROW_COMPARED, ROW_COMPARED, ROW_CALLS, ROW_COMPARED},
         "",
         {"call", "B", "B", "end"}},
        {"the end", {ROW_COMPARED, ROW_PASSED}, "", {"call", "end"}},
        {"the file renamed for the call",
         {ROW_COMPARED, ROW_COMPARED, ROW_COMPARED},
         "C",
         {"call", "B", "B", "end"}},
    };
    for (const auto &c : cases) {
        make_rows(c.kinds, "A");
        // Row 2 becomes "a", which matches the call's "A" when case is ignored. Its files are
        // written so that they could be compared; opening them would show as "a" in the log.
        if (!c.renamed_too.empty()) {
            rows[2].name = "a";
            write_file(org_dir + "a", "same");
            write_file(new_dir + "a", "same");
        }
        opened.clear();
        call(0);
        EXPECT_EQ(opened, c.opened) << c.what;
    }
    // The difference file's name, in other case.
    make_rows({ROW_COMPARED, ROW_COMPARED}, "A");
    std::strcpy(vdp_name, "prog0102.VDP");
    // Reading this row would log "p", the last letter of its name, between the two marks.
    rows[1].name = "PROG0102.vdp";
    opened.clear();
    call(0);
    EXPECT_EQ(opened, (std::vector<std::string>{"call", "end"}));
}

TEST_F(Ahead, AFailureAheadIsToldOnlyWhenItsRowComes) {
    make_rows({ROW_COMPARED, ROW_COMPARED, ROW_COMPARED}, "A");
    std::string gone = org_dir + "B";
    std::remove(gone.c_str());
    call(0);
    EXPECT_EQ(pieces_done, 0);
    // One "B" means that the missing old file ended the work: neither the new B nor row C was
    // opened.
    EXPECT_EQ(opened, (std::vector<std::string>{"call", "B", "end"}));
    EXPECT_EQ(messages, "");
    EXPECT_EQ(compare(1), -1);
    EXPECT_EQ(messages, "処理中に" + gone + "がなくなってしまいました。");
    // Memory that runs short ahead.
    make_rows({ROW_COMPARED, ROW_COMPARED}, "A");
    // Makes allocations fail from the first one on, both during the call and when the row comes.
    watch("alloc_block:1+");
    messages.clear();
    call(0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(compare(1), -1);
    EXPECT_EQ(messages, "メモリが足りなくなってしまいました。szﾟ");
}

TEST_F(Ahead, WhatIsHeldForARowNeverReachedIsDropped) {
    make_rows({ROW_COMPARED, ROW_COMPARED, ROW_COMPARED}, "A");
    std::remove((org_dir + "C").c_str());
    call(0);
    // B was compared and counted, while the piece for the missing C failed and its message was
    // held back.
    EXPECT_EQ(pieces_done, 1);
    // Starting the rows again discards the held failure together with its message.
    begin_rows(plan_test_row, nullptr);
    EXPECT_EQ(messages, "");
    // Held results belong to the rows before a call: after it, a row is compared anew.
    make_rows({ROW_COMPARED, ROW_COMPARED, ROW_COMPARED}, "AB");
    call(0);
    opened.clear();
    // Row 1 is called without compare(1) first, so the result held for B is dropped and the work
    // goes on from C.
    call(1);
    EXPECT_EQ(opened, (std::vector<std::string>{"call", "C", "C", "end"}));
    EXPECT_EQ(compare(2), 1);
    EXPECT_EQ(messages, "");
}
