#include "platform/progress.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/messages.h"
#include "platform/terminal.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using progress_clock = std::chrono::steady_clock;

constexpr long DEFAULT_DELAY_SECONDS = 1;
// How often the line is brought up to date; it is written only when its text changed.
constexpr auto TICK = std::chrono::milliseconds(100);
// A terminal that does not give its width is taken to be this wide.
constexpr size_t DEFAULT_COLUMNS = 80;
constexpr const char *ERASE_TO_END = "\x1b[K";

struct rendering {
    message_charset charset;
    std::string text;
};

void render_fixed(void *self, const char *text) {
    rendering *r = static_cast<rendering *>(self);
    r->text += fixed_text_in(r->charset, text);
}

void render_name(void *self, std::string_view bytes) {
    rendering *r = static_cast<rendering *>(self);
    r->text += name_in(r->charset, bytes);
}

std::string rendered(message_charset charset, const char *tmpl,
                     std::span<const std::string_view> names) {
    rendering r{charset, ""};
    split_template(tmpl, names, {&r, render_fixed, render_name});
    return r.text;
}

// The indicator of the work going on. The main thread starts and ends it and changes its
// steps; the ticker thread brings the line up to date in between. `lock` guards the rest.
struct indicator {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    int pauses = 0;
    message_charset charset = CHARSET_CP932;
    std::string work; // the text of the work, rendered
    size_t done = 0;
    size_t total = 0;
    progress_clock::time_point start;
    progress_clock::duration delay;
    bool shown = false;
    std::string drawn;
    std::thread ticker;
};

indicator *active = nullptr;

// The whole line: the work, cut where the terminal would wrap it, then how far it has come.
std::string line_of(const indicator &ind, progress_clock::time_point now) {
    std::string seconds =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - ind.start).count());
    std::string tail;
    if (ind.total > 0) {
        std::string done = std::to_string(ind.done);
        std::string total = std::to_string(ind.total);
        std::string_view parts[] = {done, total, seconds};
        tail = rendered(ind.charset, PLATFORM_PROGRESS_STEPS, parts);
    } else {
        std::string_view parts[] = {seconds};
        tail = rendered(ind.charset, PLATFORM_PROGRESS_TIME, parts);
    }
    size_t columns = terminal_columns(ERROR_STREAM);
    // The last column is left free: a line that fills it makes some terminals wrap.
    columns = (columns > 0 ? columns : DEFAULT_COLUMNS) - 1;
    bool utf8 = ind.charset == CHARSET_UTF8;
    size_t tail_columns = columns_of(tail, utf8);
    if (tail_columns >= columns) {
        return std::string(fitted_to(ind.work + tail, utf8, columns));
    }
    return std::string(fitted_to(ind.work, utf8, columns - tail_columns)) + tail;
}

// With `lock` held.
void draw(indicator *ind) {
    progress_clock::time_point now = progress_clock::now();
    if (ind->pauses > 0 || now - ind->start < ind->delay) {
        return;
    }
    std::string line = line_of(*ind, now);
    if (ind->shown && line == ind->drawn) {
        return;
    }
    write_to_stream(ERROR_STREAM, "\r" + line + ERASE_TO_END);
    ind->shown = true;
    ind->drawn = line;
}

// With `lock` held, or once the ticker has stopped.
void erase(indicator *ind) {
    if (ind->shown) {
        write_to_stream(ERROR_STREAM, std::string("\r") + ERASE_TO_END);
        ind->shown = false;
    }
}

void tick(indicator *ind) {
    std::unique_lock<std::mutex> held(ind->lock);
    while (!ind->stopping) {
        ind->wake.wait_for(held, TICK);
        if (!ind->stopping) {
            draw(ind);
        }
    }
}

// Signals are for the main thread, whose work they interrupt.
void start_ticker(indicator *ind) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    ind->ticker = std::thread(tick, ind);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool is_wide_utf8_at(std::string_view bytes, size_t i) {
    // From U+0800 on, but half-width katakana (U+FF61 to U+FF9F, EF BD A1 to EF BE 9F) is narrow.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (byte(i) == 0xEF && i + 2 < bytes.size()) {
        unsigned code = (byte(i + 1) << 8) | byte(i + 2);
        return code < 0xBDA1 || code > 0xBE9F;
    }
    return byte(i) >= 0xE0;
}

// The bytes and columns of the character at `i`.
void character_at(std::string_view bytes, size_t i, bool utf8, size_t *size, size_t *columns) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    *size = 1;
    *columns = 1;
    if (!utf8) {
        if (i + 1 < bytes.size() && kind_of_byte(bytes.data() + i, 1) == BYTE_SECOND) {
            *size = 2;
            *columns = 2;
        }
        return;
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > bytes.size()) {
        return;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
            return;
        }
    }
    *size = length;
    *columns = is_wide_utf8_at(bytes, i) ? 2 : 1;
}

} // namespace

long progress_delay_seconds(const char *value) {
    if (value == nullptr || *value == 0) {
        return DEFAULT_DELAY_SECONDS;
    }
    for (const char *p = value; *p != 0; ++p) {
        if (!is_ascii_digit(*p)) {
            return DEFAULT_DELAY_SECONDS;
        }
    }
    return parse_decimal(value);
}

size_t columns_of(std::string_view bytes, bool utf8) {
    size_t columns = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t size, width;
        character_at(bytes, i, utf8, &size, &width);
        columns += width;
        i += size;
    }
    return columns;
}

std::string_view fitted_to(std::string_view bytes, bool utf8, size_t columns) {
    size_t used = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t size, width;
        character_at(bytes, i, utf8, &size, &width);
        if (used + width > columns) {
            break;
        }
        used += width;
        i += size;
    }
    return bytes.substr(0, i);
}

void progress_begin(const char *tmpl, std::initializer_list<std::string_view> names) {
    progress_end();
    if (!stream_is_terminal(ERROR_STREAM)) {
        return;
    }
    indicator *ind = new indicator;
    ind->charset = stream_charset(ERROR_STREAM);
    ind->work = rendered(ind->charset, tmpl, {names.begin(), names.size()});
    ind->start = progress_clock::now();
    ind->delay = std::chrono::seconds(progress_delay_seconds(getenv("VORSA_PROGRESS_DELAY")));
    draw(ind);
    start_ticker(ind);
    active = ind;
}

void progress_steps(size_t done, size_t total) {
    if (active == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> held(active->lock);
    active->done = done;
    active->total = total;
    draw(active);
}

void progress_end() {
    indicator *ind = active;
    if (ind == nullptr) {
        return;
    }
    active = nullptr;
    {
        std::lock_guard<std::mutex> held(ind->lock);
        ind->stopping = true;
    }
    ind->wake.notify_one();
    ind->ticker.join();
    erase(ind);
    delete ind;
}

progress_pause::progress_pause() : paused(active) {
    indicator *ind = static_cast<indicator *>(paused);
    if (ind != nullptr) {
        std::lock_guard<std::mutex> held(ind->lock);
        erase(ind);
        ++ind->pauses;
    }
}

progress_pause::~progress_pause() {
    indicator *ind = static_cast<indicator *>(paused);
    if (ind != nullptr && ind == active) {
        std::lock_guard<std::mutex> held(ind->lock);
        --ind->pauses;
    }
}
