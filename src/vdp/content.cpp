#include "vdp/content.h"

#include "platform/platform.h"
#include "vdp/format.h"
#include "vdp/messages.h"
#include "vdp/report.h"

int allocate_content(size_t size, content *out) {
    // A block of at least one byte, so that an empty content still has an address.
    out->data = static_cast<uint8_t *>(os.alloc_block(size > 0 ? size : 1));
    out->size = out->data != nullptr ? size : 0;
    return out->data != nullptr ? 1 : 0;
}

void release_content(content *c) {
    if (c->data != nullptr) {
        os.free_block(c->data);
    }
    c->data = nullptr;
    c->size = 0;
}

int load_file(const std::string &path, content *out) {
    *out = content{nullptr, 0};
    file_info info;
    if (os.get_file_info(path.c_str(), &info) != 1) {
        report(path, MSG_NOT_FOUND);
        return 0;
    }
    if (info.is_dir) {
        report(path, MSG_NOT_A_FILE);
        return 0;
    }
    if (info.size >= CONTENT_SIZE_LIMIT) {
        report(path, MSG_TOO_LARGE);
        return 0;
    }
    raw_file *file = os.open_raw_read(path.c_str());
    if (file == nullptr) {
        report(path, MSG_CANNOT_READ);
        return 0;
    }
    uint64_t size = 0;
    int ok = os.raw_size(file, &size);
    if (ok == 1 && size >= CONTENT_SIZE_LIMIT) {
        ok = 0;
    }
    if (ok == 1 && allocate_content(static_cast<size_t>(size), out) != 1) {
        os.raw_close(file);
        report(path, MSG_NO_MEMORY);
        return 0;
    }
    if (ok == 1 && size > 0) {
        ok = os.raw_read_block(file, out->data, out->size);
    }
    os.raw_close(file);
    if (ok != 1) {
        release_content(out);
        report(path, MSG_CANNOT_READ);
    }
    return ok;
}
