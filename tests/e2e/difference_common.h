// Release pairs for the difference-run tests: two directory releases PROG0101 and PROG0102
// under work/, and the control file PROG.vrs that describes the original.
#pragma once

#include "sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using file_set = std::map<std::string, std::string>;

inline constexpr long long RELEASE_TIME = 946684800; // 2000-01-01 00:00:00 UTC

inline std::string control_file(const std::string &section, const std::string &tail = "readme\n",
                                const std::string &msg_file = "0") {
    return "; control\nver_fig = 4\ncomp_mode = 3\nmsg_file = " + msg_file + "\n\nfiles\n" +
           section + "\n; free\n" + tail;
}

// `text` with every directory that a run made under TMP (a fresh name of 8 digits and
// capitals each time) written as {TMP}/{DIR}, and TMP itself as {TMP}.
inline std::string with_tmp_marked(std::string text, const sandbox &box) {
    const std::string tmp = box.tmp;
    for (size_t at = text.find(tmp); at != std::string::npos; at = text.find(tmp, at)) {
        size_t name = at + tmp.size() + 1;
        bool unique = text.size() >= name + 8 && text[at + tmp.size()] == '/' &&
                      std::all_of(text.begin() + name, text.begin() + name + 8, [](char c) {
                          return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                      });
        text.replace(at, unique ? name + 8 - at : tmp.size(), unique ? "{TMP}/{DIR}" : "{TMP}");
    }
    return text;
}

// The files under work/ and tmp/, their contents marked the same way (the stand-in VDP.exe
// records the paths it was given).
inline std::map<std::string, std::string> with_tmp_marked_files(const sandbox &box) {
    std::map<std::string, std::string> files = box.files();
    for (auto &[name, content] : files) {
        content = with_tmp_marked(content, box);
    }
    return files;
}

// A run refused before it does anything: exit status 255, standard error `err` (as written,
// banner included), no file under work/ or tmp/ changed and no helper called.
inline void expect_refused_untouched(const sandbox &box, const std::vector<std::string> &args,
                                     const std::string &err) {
    auto before = box.files();
    run_result r = box.vorsa(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(box.files(), before);
    EXPECT_EQ(box.calls(), "");
}

inline void make_pair(const sandbox &box, const file_set &org, const file_set &neu,
                      const std::string &ctl_utf8) {
    box.set_cfg(test_cfg());
    box.make_release("PROG0101", org, RELEASE_TIME);
    box.make_release("PROG0102", neu, RELEASE_TIME);
    write_file(box.work + "/PROG.vrs", dos_text(ctl_utf8));
}
