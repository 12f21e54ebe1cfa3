// Runs the delta engine on files, so the benchmark can time it and read its peak memory.
//   delta_bench encode OLD NEW PATCH   writes the method byte followed by the payload
//   delta_bench decode OLD PATCH OUT
// A .vdp entry records the new size apart from the payload, so the driver keeps it in
// PATCH.size, which the benchmark does not count.
#include "vdp/delta/delta.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int read_whole(const char *path, std::vector<uint8_t> *data) {
    // Sized first, so reading does not grow the buffer (that would double the peak memory).
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return 0;
    }
    std::streamoff size = in.tellg();
    data->resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(data->data()), size);
    return in.good() || size == 0;
}

int write_whole(const char *path, const uint8_t *data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    out.close();
    return out.good();
}

int encode(const char *old_path, const char *new_path, const char *patch_path) {
    std::vector<uint8_t> old_data;
    std::vector<uint8_t> new_data;
    if (!read_whole(old_path, &old_data) || !read_whole(new_path, &new_data)) {
        return 0;
    }
    std::vector<uint8_t> payload;
    uint8_t method = 0;
    const char *threads = std::getenv("VDP_THREADS");
    if (!delta_encode(old_data.data(), old_data.size(), new_data.data(), new_data.size(),
                      threads != nullptr ? std::atoi(threads) : 1, &payload, &method)) {
        return 0;
    }
    std::vector<uint8_t> patch;
    patch.reserve(payload.size() + 1);
    patch.push_back(method);
    patch.insert(patch.end(), payload.begin(), payload.end());
    std::string size_text = std::to_string(new_data.size());
    std::fprintf(stderr, "method %d payload %zu\n", method, payload.size());
    return write_whole(patch_path, patch.data(), patch.size()) &&
           write_whole((std::string(patch_path) + ".size").c_str(),
                       reinterpret_cast<const uint8_t *>(size_text.data()), size_text.size());
}

int decode(const char *old_path, const char *patch_path, const char *out_path) {
    std::vector<uint8_t> old_data;
    std::vector<uint8_t> patch;
    std::vector<uint8_t> size_text;
    if (!read_whole(old_path, &old_data) || !read_whole(patch_path, &patch) || patch.empty() ||
        !read_whole((std::string(patch_path) + ".size").c_str(), &size_text)) {
        return 0;
    }
    size_t new_size = std::stoull(std::string(size_text.begin(), size_text.end()));
    std::vector<uint8_t> out(new_size);
    if (!delta_decode(patch[0], old_data.data(), old_data.size(), patch.data() + 1,
                      patch.size() - 1, out.data(), out.size())) {
        return 0;
    }
    return write_whole(out_path, out.data(), out.size());
}

} // namespace

int main(int argc, char **argv) {
    int ok = 0;
    if (argc == 5 && std::strcmp(argv[1], "encode") == 0) {
        ok = encode(argv[2], argv[3], argv[4]);
    } else if (argc == 5 && std::strcmp(argv[1], "decode") == 0) {
        ok = decode(argv[2], argv[3], argv[4]);
    } else {
        std::fprintf(stderr, "usage: delta_bench encode OLD NEW PATCH | decode OLD PATCH OUT\n");
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "delta_bench: %s failed\n", argv[1]);
    }
    return ok ? 0 : 1;
}
