#include "lha/lzh_reader.h"

#include "lha/crc16.h"
#include "lha/header_fields.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <lhasa.h>
#include <vector>

struct lzh_archive {
    raw_file *file;
    uint64_t file_size;
    uint64_t position; // how far liblhasa has read
    bool read_fault;
    // liblhasa's decoders ask for a few bytes at a time; they come from here. The file itself
    // stands at `position` plus what is left in the buffer.
    std::vector<uint8_t> input;
    size_t input_next;
    size_t input_end;
    LHAInputStream *stream;
    LHAReader *reader;
    LHAFileHeader *header; // of the member last returned
    // Where the next member header must begin: right after the previous member's data, or at
    // the start of a file that begins with a header (unknown before the first header of a
    // self-extracting archive, whose program liblhasa steps over).
    bool next_header_known;
    uint64_t next_header_at;
    bool walk_over;
    archive_end end;
    std::vector<uint8_t> buffer;
    decode_memory decoding;
};

namespace {

constexpr size_t DATA_BUFFER_SIZE = 64 * 1024;
constexpr size_t INPUT_BUFFER_SIZE = 64 * 1024;
// liblhasa reads this much of a header before it knows the header's level.
constexpr size_t FIRST_HEADER_READ = 22;
// A level 0 header with an empty name.
constexpr size_t SMALLEST_HEADER = 24;
// A whole level 0 or 1 base header: its size byte counts up to 255 bytes after the first two.
constexpr size_t PEEK_SIZE = 257;
constexpr const char *DIRECTORY_METHOD = LHA_COMPRESS_TYPE_DIR;

// The DOS epoch stands in for a DOS time stamp that names no real moment.
constexpr uint16_t DOS_FIRST_DATE = (1 << 5) | 1;
constexpr uint16_t DOS_FIRST_TIME = 0;

// The file stands at `at`, and nothing is buffered.
int seek_to(lzh_archive *archive, uint64_t at) {
    archive->input_next = 0;
    archive->input_end = 0;
    if (!os.raw_seek(archive->file, at)) {
        archive->read_fault = true;
        return 0;
    }
    archive->position = at;
    return 1;
}

// The stream goes back to `at`, which it has passed, without reading again what is still
// buffered.
int return_to(lzh_archive *archive, uint64_t at) {
    uint64_t back = archive->position - at;
    if (back > archive->input_next) {
        return seek_to(archive, at);
    }
    archive->input_next -= back;
    archive->position = at;
    return 1;
}

int refill(lzh_archive *archive) {
    long got = os.raw_read(archive->file, archive->input.data(), archive->input.size());
    if (got < 0) {
        archive->read_fault = true;
        return 0;
    }
    archive->input_next = 0;
    archive->input_end = static_cast<size_t>(got);
    return 1;
}

int stream_read(void *handle, void *buf, size_t size) {
    lzh_archive *archive = static_cast<lzh_archive *>(handle);
    uint8_t *out = static_cast<uint8_t *>(buf);
    size_t wanted = std::min<size_t>(size, INT_MAX);
    size_t copied = 0;
    while (copied < wanted) {
        if (archive->input_next == archive->input_end &&
            (!refill(archive) || archive->input_end == 0)) {
            break;
        }
        size_t piece = std::min(wanted - copied, archive->input_end - archive->input_next);
        std::memcpy(out + copied, archive->input.data() + archive->input_next, piece);
        archive->input_next += piece;
        copied += piece;
    }
    archive->position += copied;
    if (copied == 0 && archive->read_fault) {
        return -1;
    }
    return static_cast<int>(copied);
}

// liblhasa skips the data of a member that was not decoded. A member whose data would end past
// the end of the file cannot be skipped.
int stream_skip(void *handle, size_t bytes) {
    lzh_archive *archive = static_cast<lzh_archive *>(handle);
    size_t buffered = archive->input_end - archive->input_next;
    if (bytes <= buffered) {
        archive->input_next += bytes;
        archive->position += bytes;
        return 1;
    }
    uint64_t target = archive->position + bytes;
    if (target > archive->file_size) {
        seek_to(archive, archive->file_size);
        return 0;
    }
    return seek_to(archive, target);
}

const LHAInputStreamType STREAM_TYPE = {stream_read, stream_skip, nullptr};

// Reads bytes at `at` behind liblhasa's back: only once liblhasa has stopped, and before its
// next start, which seeks again.
size_t peek(lzh_archive *archive, uint64_t at, uint8_t *buf, size_t size) {
    long got = seek_to(archive, at) ? os.raw_read(archive->file, buf, size) : -1;
    if (got < 0) {
        archive->read_fault = true;
        return 0;
    }
    return static_cast<size_t>(got);
}

// The method field of a header: "-lh5-", "-lzs-", "-pm2-" and their kin.
bool looks_like_header(const uint8_t *bytes, size_t size) {
    const uint8_t *method = bytes + HEADER_AT_METHOD;
    return size >= HEADER_AT_METHOD + HEADER_METHOD_SIZE && method[0] == '-' && method[4] == '-' &&
           (method[1] == 'l' || method[1] == 'p');
}

void stop_reader(lzh_archive *archive) {
    if (archive->reader != nullptr) {
        lha_reader_free(archive->reader);
    }
    if (archive->stream != nullptr) {
        lha_input_stream_free(archive->stream);
    }
    archive->reader = nullptr;
    archive->stream = nullptr;
    archive->header = nullptr;
}

int start_reader(lzh_archive *archive, uint64_t at) {
    stop_reader(archive);
    if (!seek_to(archive, at)) {
        return 0;
    }
    archive->stream = lha_input_stream_new(&STREAM_TYPE, archive);
    archive->reader = archive->stream != nullptr ? lha_reader_new(archive->stream) : nullptr;
    return archive->reader != nullptr ? 1 : 0;
}

// liblhasa reads a header all at once, so right after it the stream stands where the header
// ends. A header anywhere else was found by liblhasa's search for an archive start, in bytes
// that follow the end of the archive.
bool header_where_expected(const lzh_archive *archive, const LHAFileHeader *header) {
    if (header->raw_data_len > archive->position) {
        return false;
    }
    uint64_t start = archive->position - header->raw_data_len;
    return !archive->next_header_known || start == archive->next_header_at;
}

std::string joined_path(const header_fields &fields) {
    if (fields.directory.empty() || ends_in_separator(fields.directory)) {
        return fields.directory + fields.name;
    }
    return fields.directory + "\\" + fields.name;
}

bool dos_stamp_valid(uint16_t date, uint16_t time) {
    unsigned month = (date >> 5) & 0x0F;
    unsigned day = date & 0x1F;
    unsigned hour = time >> 11;
    unsigned minute = (time >> 5) & 0x3F;
    unsigned half_seconds = time & 0x1F;
    return month >= 1 && month <= 12 && day >= 1 && hour <= 23 && minute <= 59 &&
           half_seconds <= 29;
}

void take_time_stamp(const header_fields &fields, lzh_member *member) {
    if (fields.stamp == STAMP_UNIX) {
        member->mtime = fields.unix_time;
        unix_to_dos_time(member->mtime, &member->dos_date, &member->dos_time);
        return;
    }
    bool valid = dos_stamp_valid(fields.dos_date, fields.dos_time);
    member->dos_date = valid ? fields.dos_date : DOS_FIRST_DATE;
    member->dos_time = valid ? fields.dos_time : DOS_FIRST_TIME;
    member->mtime = dos_to_unix_time(member->dos_date, member->dos_time);
}

int take_member(lzh_archive *archive, LHAFileHeader *header, lzh_member *member) {
    header_fields fields;
    if (!read_header_fields(header->raw_data, header->raw_data_len, header->header_level,
                            &fields)) {
        return 0;
    }
    member->path = joined_path(fields);
    member->name = fields.name.substr(after_last_separator(fields.name));
    std::memcpy(member->method, header->compress_method, sizeof member->method);
    member->packed_size = header->compressed_length;
    member->size = header->length;
    member->crc = header->crc;
    member->attr = fields.attr;
    member->is_file = std::strcmp(header->compress_method, DIRECTORY_METHOD) != 0;
    member->level = header->header_level;
    take_time_stamp(fields, member);
    archive->header = header;
    archive->next_header_known = true;
    archive->next_header_at = archive->position + header->compressed_length;
    return 1;
}

// LHa for UNIX writes level 0 directory entries with an empty name, and liblhasa gives up on
// the whole archive there. Nothing of a directory is extracted anyway, so a directory header
// whose checksum holds is stepped over and the walk goes on after it.
bool skip_unreadable_directory(lzh_archive *archive) {
    if (archive->read_fault || !archive->next_header_known ||
        archive->next_header_at >= archive->file_size) {
        return false;
    }
    uint8_t bytes[PEEK_SIZE];
    size_t got = peek(archive, archive->next_header_at, bytes, sizeof bytes);
    if (got < SMALLEST_HEADER || bytes[HEADER_AT_LEVEL] > 1) {
        return false;
    }
    size_t base_size = static_cast<size_t>(bytes[0]) + 2;
    if (base_size < SMALLEST_HEADER || base_size > got ||
        std::memcmp(bytes + HEADER_AT_METHOD, DIRECTORY_METHOD, HEADER_METHOD_SIZE) != 0) {
        return false;
    }
    unsigned sum = 0;
    for (size_t i = HEADER_AT_METHOD; i < base_size; ++i) {
        sum += bytes[i];
    }
    if ((sum & 0xFF) != bytes[HEADER_AT_CHECKSUM]) {
        return false;
    }
    archive->next_header_at += base_size + little_endian(bytes + HEADER_AT_PACKED_SIZE, 4);
    return true;
}

// Whether the header at the stop point would fit in the file: if not, the file was cut there.
bool header_fits(const uint8_t *bytes, size_t got, uint64_t remaining) {
    if (got < FIRST_HEADER_READ) {
        return false;
    }
    uint64_t needed = 0;
    switch (bytes[HEADER_AT_LEVEL]) {
    case 0:
    case 1:
        needed = static_cast<uint64_t>(bytes[0]) + 2;
        break;
    case 2:
        needed = little_endian(bytes, 2);
        break;
    case 3:
        needed = got >= HEADER_AT_LEVEL_3_SIZE + 4
                     ? little_endian(bytes + HEADER_AT_LEVEL_3_SIZE, 4)
                     : HEADER_AT_LEVEL_3_SIZE + 4;
        break;
    default:
        return true;
    }
    return needed <= remaining;
}

// The walk stopped where the next header should be: an end mark (a zero byte) or the end of
// the file there is the archive's proper end.
archive_end classify_stop(lzh_archive *archive) {
    if (archive->read_fault) {
        return END_READ_FAULT;
    }
    if (!archive->next_header_known) {
        return END_NOT_LZH;
    }
    if (archive->next_header_at >= archive->file_size) {
        return archive->next_header_at == archive->file_size ? END_CLEAN : END_TRUNCATED;
    }
    uint8_t bytes[PEEK_SIZE];
    size_t got = peek(archive, archive->next_header_at, bytes, sizeof bytes);
    if (archive->read_fault) {
        return END_READ_FAULT;
    }
    if (got > 0 && bytes[0] == 0) {
        return END_CLEAN;
    }
    uint64_t remaining = archive->file_size - archive->next_header_at;
    return header_fits(bytes, got, remaining) ? END_DAMAGED : END_TRUNCATED;
}

// A file that begins with a header has its first header at 0; in any other file liblhasa
// searches for the first one.
int note_first_header(lzh_archive *archive) {
    uint8_t start[HEADER_AT_METHOD + HEADER_METHOD_SIZE];
    size_t got = peek(archive, 0, start, sizeof start);
    archive->next_header_known = looks_like_header(start, got);
    return archive->read_fault ? 0 : 1;
}

} // namespace

lzh_archive *open_archive(const char *path) {
    raw_file *file = os.open_raw_read(path);
    if (file == nullptr) {
        return nullptr;
    }
    lzh_archive *archive = new lzh_archive{};
    archive->file = file;
    archive->buffer.resize(DATA_BUFFER_SIZE);
    archive->input.resize(INPUT_BUFFER_SIZE);
    if (!os.raw_size(file, &archive->file_size) || !note_first_header(archive) ||
        !start_reader(archive, 0)) {
        close_archive(archive);
        return nullptr;
    }
    return archive;
}

void close_archive(lzh_archive *archive) {
    stop_reader(archive);
    os.raw_close(archive->file);
    delete archive;
}

int next_member(lzh_archive *archive, lzh_member *member) {
    while (!archive->walk_over) {
        LHAFileHeader *header = lha_reader_next_file(archive->reader);
        archive->header = nullptr;
        if (header != nullptr && header_where_expected(archive, header) &&
            take_member(archive, header, member)) {
            return 1;
        }
        if (skip_unreadable_directory(archive)) {
            if (start_reader(archive, archive->next_header_at)) {
                continue;
            }
            archive->read_fault = true;
        }
        archive->end = classify_stop(archive);
        archive->walk_over = true;
    }
    return 0;
}

archive_end walk_end(const lzh_archive *archive) {
    return archive->end;
}

bool method_known(const lzh_member &member) {
    char method[sizeof member.method];
    std::memcpy(method, member.method, sizeof method);
    return lha_decoder_for_name(method) != nullptr;
}

namespace {

// Counts and checks the content on its way to the caller's sink.
struct content_check {
    uint64_t total;
    uint16_t crc;
    data_sink sink;
    void *context;
};

int check_and_pass(void *context, const uint8_t *data, size_t size) {
    content_check *check = static_cast<content_check *>(context);
    check->total += size;
    check->crc = crc16_update(check->crc, data, size);
    return check->sink == nullptr || check->sink(check->context, data, size);
}

// 0 when the sink refused the content.
int decode_with_liblhasa(lzh_archive *archive, content_check *check) {
    // liblhasa strips a MacBinary header from MacLHA content, after which the content no
    // longer matches its CRC; the stored bytes are what a DOS extractor gives.
    if (archive->header->os_type == LHA_OS_TYPE_MACOS) {
        archive->header->os_type = LHA_OS_TYPE_UNKNOWN;
    }
    uint8_t *buf = archive->buffer.data();
    for (;;) {
        size_t got = lha_reader_read(archive->reader, buf, archive->buffer.size());
        if (got == 0) {
            return 1;
        }
        if (!check_and_pass(check, buf, got)) {
            return 0;
        }
    }
}

struct packed_data {
    lzh_archive *archive;
    uint64_t left;
};

long pull_packed(void *context, uint8_t *buf, size_t size) {
    packed_data *data = static_cast<packed_data *>(context);
    int got = stream_read(data->archive, buf, std::min<uint64_t>(size, data->left));
    if (got > 0) {
        data->left -= static_cast<uint64_t>(got);
    }
    return got;
}

// Our own decoder reads the packed data past liblhasa, and puts the stream back where the data
// begins, so that liblhasa steps over it to the next header as over data it did not decode.
decode_end decode_ourselves(lzh_archive *archive, const lzh_member &member,
                            const member_decoder &decoder, content_check *check) {
    uint64_t data_start = archive->next_header_at - member.packed_size;
    packed_data data{archive, member.packed_size};
    decode_job job{member.size, pull_packed, &data, check_and_pass, check, &archive->decoding};
    decode_end end = decoder.decode(decoder.window_bits, job);
    if (!return_to(archive, data_start)) {
        return DECODE_READ_FAULT;
    }
    return end;
}

} // namespace

member_data read_member(lzh_archive *archive, const lzh_member &member, data_sink sink,
                        void *context) {
    content_check check{0, 0, sink, context};
    const member_decoder *decoder = find_decoder(member.method);
    decode_end end = DECODE_DONE;
    if (decoder != nullptr) {
        end = decode_ourselves(archive, member, *decoder, &check);
    } else if (!decode_with_liblhasa(archive, &check)) {
        end = DECODE_SINK_FAULT;
    }
    if (end == DECODE_SINK_FAULT) {
        return DATA_SINK_FAULT;
    }
    if (archive->read_fault) {
        return DATA_READ_FAULT;
    }
    if (archive->next_header_at > archive->file_size) {
        return DATA_TRUNCATED;
    }
    bool whole = end == DECODE_DONE && check.total == member.size && check.crc == member.crc;
    return whole ? DATA_WHOLE : DATA_CRC_MISMATCH;
}
