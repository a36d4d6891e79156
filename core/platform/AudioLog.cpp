#include "core/platform/AudioLog.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace quorl::platform::audio_log {

namespace {

// The ALSA library calls this for every message it would print. It may be called from any
// thread that uses ALSA, so it formats into a buffer of its own and writes one line at once.
void alsaMessage(const char* file, int line, const char* function, int error, const char* format, ...) {
    if (!detailed()) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    char whole[768];
    if (error != 0)
        std::snprintf(whole, sizeof whole, "ALSA lib %s:%d:(%s) %s: %s", file, line, function, text, snd_strerror(error));
    else
        std::snprintf(whole, sizeof whole, "ALSA lib %s:%d:(%s) %s", file, line, function, text);
    detail(whole);
}

std::once_flag alsaHandlerInstalled;

// One scope at a time swaps std::cerr's buffer; a thread's nested scopes leave it to the outer one.
std::mutex cerrTurn;
thread_local int scopeDepth = 0;

} // namespace

bool detailed() noexcept {
    static const bool on = [] {
        const char* value = std::getenv("QUORL_DEBUG_AUDIO");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return on;
}

void detail(std::string_view line) noexcept {
    if (!detailed()) return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return;
    std::fprintf(stderr, "audio: %.*s\n", static_cast<int>(line.size()), line.data());
}

void noDevice() noexcept {
    static std::atomic<bool> said{false};
    if (said.exchange(true, std::memory_order_relaxed)) return;
    std::fputs("No audio device: playing on the null device\n", stderr);
}

struct SoundSystemScope::State {
    std::unique_lock<std::mutex> turn;
    std::ostringstream captured;
    std::streambuf* previous = nullptr;
};

SoundSystemScope::SoundSystemScope() noexcept {
    std::call_once(alsaHandlerInstalled, [] { snd_lib_error_set_handler(&alsaMessage); });
    if (scopeDepth++ > 0) return;
    try {
        state_ = std::make_unique<State>();
        state_->turn = std::unique_lock<std::mutex>(cerrTurn);
        state_->previous = std::cerr.rdbuf(state_->captured.rdbuf());
    } catch (...) {
        state_.reset();
    }
}

SoundSystemScope::~SoundSystemScope() {
    --scopeDepth;
    if (!state_) return;
    std::cerr.rdbuf(state_->previous);
    try {
        const std::string text = state_->captured.str();
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            detail(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
    } catch (...) {
        // Detail that cannot be copied is dropped: it was never going to reach the user.
    }
}

} // namespace quorl::platform::audio_log
