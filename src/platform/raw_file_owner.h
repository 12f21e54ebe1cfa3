// The owner of an open raw file: the file is closed when its owner goes. A file that was
// written is closed with close(), whose result says whether everything reached the file.
#pragma once

#include "platform/platform.h"

struct raw_file_owner {
    raw_file *file = nullptr;

    raw_file_owner() = default;
    explicit raw_file_owner(raw_file *opened) : file(opened) {}
    raw_file_owner(raw_file_owner &&other) noexcept : file(other.file) {
        other.file = nullptr;
    }
    raw_file_owner &operator=(raw_file_owner &&other) noexcept {
        if (this != &other) {
            close();
            file = other.file;
            other.file = nullptr;
        }
        return *this;
    }
    raw_file_owner(const raw_file_owner &) = delete;
    raw_file_owner &operator=(const raw_file_owner &) = delete;
    ~raw_file_owner() {
        close();
    }

    // 1 when the file closed cleanly (or none was open).
    int close() {
        raw_file *open = file;
        file = nullptr;
        return open == nullptr || os.raw_close(open) == 1 ? 1 : 0;
    }
};
