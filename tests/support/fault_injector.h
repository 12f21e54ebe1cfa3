// One fault injector for every tier of tests: the faulty vorsa build, the tests that run a
// program in their own process, and the fuzz targets. While a `fault_scope` lives, every
// platform service that can fail is counted call by call, and the calls its plan names fail
// (or end the process). A plan is text, so VORSA_FAULT and test code write it alike; rows are
// separated by ",":
//
//   SERVICE:N          the N-th call of SERVICE fails
//   SERVICE:N+         the N-th call and every later one fail
//   SERVICE:N=ACTION   the N-th call does ACTION: "fail"; "exit" (the process ends there
//                      with FAULT_EXIT_STATUS, as if killed); or "sigint", "sigterm",
//                      "sighup" (the signal is delivered to the process, then the call
//                      goes on as the program meets it)
//   SERVICE>SIZE       every call that asks for more than SIZE bytes fails (alloc_block)
//
// SERVICE is a member of `os` ("raw_write", "text_close"...; "map_raw" counts map_raw_lazily
// too, "run_program" run_program_meanwhile) or a group of them:
//   write    text writes, and closing a text file opened for writing (where a full disk
//            shows at the latest)
//   create   creating text files, unique files and directories, and links
//   rename   renaming and replacing files
//   step     opening, creating, writing, syncing, closing and mapping raw files, giving them a
//            mode, deleting, renaming and replacing files, setting their time and read-only
//            mark, syncing and locking a directory, and memory: each step VDP.exe takes
// A failing close still closes the file; only its result says it failed.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr int FAULT_EXIT_STATUS = 77;

enum class fault_action { fail, exit, sigint, sigterm, sighup };

// Which calls a row strikes.
enum class fault_when {
    at_call,    // the call numbered `number`
    from_call,  // that call and every later one
    above_size, // every call asking for more than `number` bytes
};

struct fault_row {
    std::string service;
    fault_when when = fault_when::at_call;
    uint64_t number = 0;
    fault_action action = fault_action::fail;
};

struct fault_plan {
    std::vector<fault_row> rows;
};

// 1 when `text` is a plan (the empty text is the plan that strikes nothing), 0 when a row
// names no service or action, or its number is missing.
int parse_fault_plan(const char *text, fault_plan *plan);

// Counts and strikes as `plan` says from construction on; at the end every service of `os`
// is as it was before, also those a test replaced by hand meanwhile. One scope at a time.
struct fault_scope {
    explicit fault_scope(const fault_plan &plan);
    // Test code: a plan that does not parse stops the program with a message.
    explicit fault_scope(const char *plan);
    ~fault_scope();
    fault_scope(const fault_scope &) = delete;
    fault_scope &operator=(const fault_scope &) = delete;
};

// The services as they were when the scope began: what a double calls to reach the real one.
const platform_services &services_before_faults();
// What the injector calls after counting. A double put here is counted and struck like the
// service it stands in for.
platform_services &services_under_faults();

// Calls of a service (or group) since the scope began; a name that is no service stops the
// program with a message.
long fault_calls(const char *service);
// Every service and group that was called, with its count.
std::map<std::string, long> fault_counts();

// The console's services drop every message: for runs whose messages are checked elsewhere.
// Like any service replaced while a scope lives, they are restored at its end.
void drop_messages();
