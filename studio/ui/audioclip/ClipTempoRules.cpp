/*
 * Turns typed text into a tempo, scales and formats tempos, re-times warp markers and words the
 * detect button's help. Text passes through `number` and then `inRange`, which `accepted` joins;
 * `scaledText` formats what `scaled` returns. No state is kept between calls.
 */
#include "studio/ui/audioclip/ClipTempoRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"

namespace quorl::studio::cliptempo {

std::optional<double> number(std::string_view text) noexcept {
    // A leading plus sign is a number's own; from_chars takes only a minus.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // With the plus gone, from_chars would read "+-5" as -5, so a second sign is refused here.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "120 bpm" parses as 120 without an error but stops at the space, so the end is checked too.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

bool inRange(double tempo) noexcept { return tempo >= lowest && tempo <= highest; }

std::optional<double> accepted(std::string_view text) noexcept {
    const auto value = number(text);
    if (!value || !inRange(*value)) return std::nullopt;
    return value;
}

double scaled(double tempo, double factor) noexcept { return std::min(std::max(factor * tempo, lowest), highest); }

std::string scaledText(double tempo, double factor) {
    // 133.333 halved is 66.6665, which becomes 66.67.
    return Session::tempoText(std::round(scaled(tempo, factor) * 100.0) / 100.0);
}

std::vector<WarpMarker> rescaled(const std::vector<WarpMarker>& markers, double startTick, double to, double from) {
    std::vector<WarpMarker> out = markers;
    // `from` must not be zero. From 100 to 120 with start 960, tick 1920 moves to 2112.
    for (WarpMarker& m : out) m.tick = startTick + (m.tick - startTick) * to / from;
    return out;
}

std::string detectHelp(const std::optional<ClipTempo>& known) {
    if (!known) return localized("Detect the tempo and downbeat in the audio");
    // The bounds are strict: exactly 0.5 is "a likely pulse" and exactly 0.25 "a guess".
    const char* kind = known->confidence > 0.5 ? "a clear pulse" : known->confidence > 0.25 ? "a likely pulse" : "a guess";
    return localized("Found ") + Session::tempoText(known->bpm) + " BPM (" + localized(kind) +
           localized("). Click to look again.");
}

} // namespace quorl::studio::cliptempo
