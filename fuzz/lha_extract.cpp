// Arbitrary bytes as an archive for LHA.exe's extraction into a scratch directory, and for its
// listing. Besides crashes, it stops on what an archive must never cause: a file beside the
// target directory, or a file in it whose name is no DOS name.
#include "fault_injector.h"
#include "lha/lha_commands.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string scratch;

void remove_scratch() {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

std::string make_scratch() {
    std::string templ = (fs::temp_directory_path() / "lha_extract.XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        std::abort();
    }
    scratch = templ;
    std::atexit(remove_scratch);
    fs::create_directory(templ + "/OUT");
    drop_messages();
    return templ;
}

void check_and_empty(const std::string &root) {
    for (const fs::directory_entry &entry : fs::directory_iterator(root)) {
        std::string name = entry.path().filename().string();
        if (name != "ARC.LZH" && name != "OUT") {
            std::abort();
        }
    }
    for (const fs::directory_entry &entry : fs::directory_iterator(root + "/OUT")) {
        if (check_dos_name(entry.path().filename().string()) != NAME_FITS ||
            !entry.is_regular_file()) {
            std::abort();
        }
        fs::remove(entry.path());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string root = make_scratch();
    const std::string archive = root + "/ARC.LZH";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    extract_members(archive.c_str(), (root + "/OUT/").c_str());
    check_and_empty(root);
    list_members(archive.c_str());
    return 0;
}
