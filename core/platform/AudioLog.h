#pragma once

#include <memory>
#include <string_view>

namespace quorl::platform {

// What the sound system says while the device layer probes and opens devices. The ALSA
// library and RtAudio write their own lines to standard error (dozens on a machine without a
// sound card); here they become detail lines, shown only when QUORL_DEBUG_AUDIO is "1", so a
// start without any device prints one line of its own and nothing else.
namespace audio_log {

// [any-thread] Whether QUORL_DEBUG_AUDIO is exactly "1" (read once per process).
bool detailed() noexcept;

// [control-thread] One line of detail: on standard error with an "audio: " prefix when
// `detailed()`, else dropped. A trailing newline is dropped; empty lines are dropped.
void detail(std::string_view line) noexcept;

// [control-thread] "No audio device: playing on the null device" on standard error, at most
// once per process.
void noDevice() noexcept;

// [control-thread] For the lifetime of the scope, the ALSA library's messages and whatever is
// written to std::cerr (RtAudio's own prints) become detail lines. Scopes on different threads
// take turns; a scope nested on the same thread does nothing. Never on the audio thread. What
// another thread writes to std::cerr meanwhile is caught too (nothing of ours does).
class SoundSystemScope {
public:
    SoundSystemScope() noexcept;
    ~SoundSystemScope();
    SoundSystemScope(const SoundSystemScope&) = delete;
    SoundSystemScope& operator=(const SoundSystemScope&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace audio_log

} // namespace quorl::platform
