// Release pairs for the difference-run tests: two directory releases PROG0101 and PROG0102
// under work/, and the control file PROG.vrs that describes the original.
#pragma once

#include "sandbox.h"

#include <map>
#include <string>

using file_set = std::map<std::string, std::string>;

inline constexpr long long RELEASE_TIME = 946684800; // 2000-01-01 00:00:00 UTC

inline std::string control_file(const std::string &section, const std::string &tail = "readme\n",
                                const std::string &msg_file = "0") {
    return "; control\nver_fig = 4\ncomp_mode = 3\nmsg_file = " + msg_file + "\n\nfiles\n" +
           section + "\n; free\n" + tail;
}

inline void make_pair(const sandbox &box, const file_set &org, const file_set &neu,
                      const std::string &ctl_utf8) {
    box.set_cfg(test_cfg());
    box.make_release("PROG0101", org, RELEASE_TIME);
    box.make_release("PROG0102", neu, RELEASE_TIME);
    write_file(box.work + "/PROG.vrs", dos_text(ctl_utf8));
}
