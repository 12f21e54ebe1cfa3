// Messages of VDP.exe: a path or name from outside, then a fixed phrase of messages.h.
#pragma once

#include <cstddef>
#include <string>

// PATH followed by the phrase.
void report(const std::string &path, const char *phrase);
// PATCH, "の", the entry's number (from 1), the phrase.
void report_entry(const char *patch, size_t number, const char *phrase);
// PATCH, "の", the number, "番目の項目のファイル名「", the name made safe, the closing phrase.
void report_entry_name(const char *patch, size_t number, const std::string &name,
                       const char *phrase);
// FROM, "→", TO, "のリネームに失敗しました。"
void report_rename(const std::string &from, const std::string &to);
// FIRST, the joining phrase, SECOND, the closing phrase.
void report_pair(const std::string &first, const char *join, const std::string &second,
                 const char *phrase);
