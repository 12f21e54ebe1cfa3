#include "vdp/content.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "vdp/format.h"
#include "vdp/messages.h"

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
        print_error(VDP_NOT_FOUND, {path});
        return 0;
    }
    if (info.is_dir) {
        print_error(VDP_NOT_A_FILE, {path});
        return 0;
    }
    if (info.size >= CONTENT_SIZE_LIMIT) {
        print_error(VDP_TOO_LARGE, {path});
        return 0;
    }
    raw_file *file = os.open_raw_read(path.c_str());
    if (file == nullptr) {
        print_error(VDP_CANNOT_READ, {path});
        return 0;
    }
    uint64_t size = 0;
    int ok = os.raw_size(file, &size);
    if (ok == 1 && size >= CONTENT_SIZE_LIMIT) {
        ok = 0;
    }
    if (ok == 1 && allocate_content(static_cast<size_t>(size), out) != 1) {
        os.raw_close(file);
        print_error(VDP_NO_MEMORY, {path});
        return 0;
    }
    if (ok == 1 && size > 0) {
        ok = os.raw_read_block(file, out->data, out->size);
    }
    os.raw_close(file);
    if (ok != 1) {
        release_content(out);
        print_error(VDP_CANNOT_READ, {path});
    }
    return ok;
}
