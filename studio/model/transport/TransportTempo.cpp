/*
 * Turns tempo and metre edits into document commits, and lets a tempo be heard before it is
 * committed. An edit is first compared with the clock in the document state, so one that changes
 * nothing makes no commit. Edits to later tempo changes work on a copy of the list and hand the
 * whole list to one shared setter. A preview leaves the document alone: it sets a flag, an engine
 * preview and, during playback, a display map, and setTempoAtPlayhead() ends it. Typed tempos pass
 * a strict text reader before they reach the caller's action.
 */
#include "studio/model/transport/Transport.h"

#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Prompter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorl::studio {

namespace {

// The song tempo as the studio sets it: to hundredths (halves away from zero), within 20-400.
double songTempo(double bpm) { return std::clamp(std::round(bpm * 100.0) / 100.0, 20.0, 400.0); }

// Spaces of any width and tabs; line breaks are not trimmed, so a pasted second line refuses.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    // Answers the byte length of the wide space starting at i, or 0 if none starts there. Reads
    // past the end give 0, so a sequence cut short by the end of the text does not match.
    const auto wideSpaceAt = [&](std::size_t i) -> std::size_t {
        // U+00A0 and U+2000-U+200A, U+202F, U+205F, U+3000 in UTF-8.
        const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
        if (byte(i) == 0xC2 && byte(i + 1) == 0xA0) return 2;
        if (byte(i) == 0xE2 && byte(i + 1) == 0x80 && ((byte(i + 2) >= 0x80 && byte(i + 2) <= 0x8A) || byte(i + 2) == 0xAF))
            return 3;
        if (byte(i) == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9F) return 3;
        if (byte(i) == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;
        return 0;
    };
    while (first < last) {
        if (isBlank(static_cast<unsigned char>(text[first]))) {
            ++first;
        } else if (const std::size_t n = wideSpaceAt(first); n > 0 && first + n <= last) {
            first += n;
        } else {
            break;
        }
    }
    // A multi-byte space is recognised from its first byte, so the backward pass tries two bytes
    // back, then three, and accepts only a match of exactly that length. For "120" followed by
    // U+00A0, last is 5; the match at byte 3 has length 2, so last becomes 3.
    while (last > first) {
        if (isBlank(static_cast<unsigned char>(text[last - 1]))) {
            --last;
            continue;
        }
        bool cut = false;
        for (std::size_t n : {std::size_t(2), std::size_t(3)})
            if (last >= first + n && wideSpaceAt(last - n) == n) {
                last -= n;
                cut = true;
                break;
            }
        if (!cut) break;
    }
    return text.substr(first, last - first);
}

} // namespace

// ---------------------------------------------------------------- the tempo map and the metre

void Transport::setTempoChanges(const std::vector<TempoChange>& changes, const std::string& label) {
    // An unchanged list ends here, which lets callers pass their edited copy without checking
    // whether the edit had any effect.
    if (changes == document_.state().clock.tempoChanges()) return;
    document_.commit(label, "ui", [&](std::uint64_t base) { return document_.engine().setTempoChanges(changes, base); });
}

void Transport::setMeter(int numerator, int denominator) {
    if (numerator == document_.state().clock.numerator() && denominator == document_.state().clock.denominator()) return;
    document_.commit(localized("Time Signature"), "ui",
           [&](std::uint64_t base) { return document_.engine().setMeter(numerator, denominator, base); });
}

void Transport::setTempo(double bpm) {
    // Rounding and clamping cannot turn NaN into a tempo, so non-finite input is reported before
    // songTempo() sees it.
    if (!std::isfinite(bpm)) {
        document_.reportExternal(localized("Tempo must be finite and between 20 and 400 BPM"));
        return;
    }
    const double tempo = songTempo(bpm);
    // The comparison comes after rounding: 120.004 becomes 120.00, so on a song at 120 it makes no
    // commit.
    if (tempo == document_.state().clock.tempo()) return;
    document_.commit(localized("Tempo"), "ui",
                    [&](std::uint64_t base) { return document_.engine().setTempo(tempo, base); });
}

void Transport::addTempoChange(std::int64_t tick, double tempo, std::optional<bool> ramp) {
    if (!std::isfinite(tempo)) {
        document_.reportExternal(localized("Tempo must be finite and between 20 and 400 BPM"));
        return;
    }
    // The opening tempo is held apart from the list of changes, so a tick at or before the start
    // sets that tempo, and the ramp argument plays no part.
    if (tick <= 0) {
        const double opening = songTempo(tempo);
        if (opening == document_.state().clock.tempo()) return;
        document_.commit(localized("Tempo"), "ui",
                        [&](std::uint64_t base) { return document_.engine().setTempo(opening, base); });
        return;
    }
    std::vector<TempoChange> changes;
    // An explicit ramp argument wins. Without one, a change replacing another at the same tick
    // keeps the old one's ramp setting, and a change at a new tick jumps.
    bool ramps = ramp.value_or(false);
    for (const auto& change : document_.state().clock.tempoChanges()) {
        if (change.tick == tick) {
            if (!ramp) ramps = change.ramp;
            // Leaving out the old change at this tick keeps ticks unique once the new one is
            // added.
            continue;
        }
        changes.push_back(change);
    }
    changes.push_back(TempoChange{tick, std::clamp(tempo, 20.0, 400.0), ramps});
    // The new change was appended at the end. The backward searches at the playhead need ascending
    // ticks to find the change in force.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    // The label follows the argument, not the inherited setting: replacing a ramp without passing
    // one is still labelled "Tempo Change".
    setTempoChanges(changes, localized(ramp.value_or(false) ? "Tempo Ramp" : "Tempo Change"));
}

// ---------------------------------------------------------------- tempo at the playhead

void Transport::setTempoAtPlayhead(double bpm) {
    // Flag and revision are taken before any commit, so the end of the method can tell whether a
    // preview was running and whether the document moved on meanwhile. A non-finite bpm skips the
    // edit but still ends the preview.
    const bool previewing = tempoPreviewing;
    const std::uint64_t revision = document_.state().revision;
    tempoPreviewing = false;
    if (std::isfinite(bpm)) {
        const MusicalClock& clock = document_.state().clock;
        const std::int64_t tick = clock.ticksForSamples(document_.transportClock().position());
        const double tempo = songTempo(bpm);
        auto changes = clock.tempoChanges();
        // Searching from the back finds the last change at or before the playhead. With changes at
        // ticks 1920 and 3840, a playhead at 2000 edits the first; at 100 none is in force and the
        // opening tempo is edited instead.
        auto inForce = std::find_if(changes.rbegin(), changes.rend(), [&](const TempoChange& c) { return c.tick <= tick; });
        if (inForce != changes.rend()) {
            inForce->tempo = tempo;
            setTempoChanges(changes, localized("Tempo"));
        } else if (tempo != clock.tempo()) {
            document_.commit(localized("Tempo"), "ui",
                            [&](std::uint64_t base) { return document_.engine().setTempo(tempo, base); });
        }
    }
    // True when a preview ran and the revision stayed the same, as when the chosen tempo equals
    // the current one. The engine's preview then has to be withdrawn explicitly.
    const bool ended = previewing && document_.state().revision == revision;
    if (ended) document_.engine().previewTempo(std::nullopt);
    // The map goes before retime() is called, so the clock is not retimed with the preview's
    // mapping still in place.
    if (document_.transportClock().displayMap) {
        document_.transportClock().displayMap.reset();
        if (ended && document_.transportClock().isPlaying())
            document_.transportClock().retime(document_.transportClock().livePosition);
    }
}

void Transport::previewTempoAtPlayhead(double bpm) {
    if (!std::isfinite(bpm)) return;
    // The preview starts from the project's clock on every call, not from the preceding preview,
    // so repeated calls while dragging do not add up. The display map below captures copies of
    // both clocks and stays usable after this method returns.
    const MusicalClock project = document_.state().clock;
    MusicalClock preview = project;
    const std::int64_t tick = project.ticksForSamples(document_.transportClock().position());
    const double tempo = songTempo(bpm);
    auto changes = preview.tempoChanges();
    auto inForce = std::find_if(changes.rbegin(), changes.rend(), [&](const TempoChange& c) { return c.tick <= tick; });
    if (inForce != changes.rend()) {
        inForce->tempo = tempo;
        preview.setTempoChanges(std::move(changes));
    } else {
        preview.setTempo(tempo);
    }
    tempoPreviewing = true;
    document_.engine().previewTempo(preview);
    // The map goes from frames to ticks under the preview, then from ticks to frames under the
    // project. With a constant 120 BPM previewed at 60, frame 48000 at 48 kHz is one beat in,
    // which the project places at frame 24000. A non-finite result falls back to the unmapped
    // position.
    if (document_.transportClock().isPlaying()) {
        // The engine counts frames under the previewed tempo; the views draw with the project's.
        document_.transportClock().displayMap = [project, preview](std::int64_t position) {
            const double shown = std::round(project.samplesAtTicks(preview.ticksAtSample(double(position))));
            return std::isfinite(shown) ? std::int64_t(shown) : position;
        };
    }
}

void Transport::setTempoRamp(std::int64_t tick, bool ramp) {
    auto changes = document_.state().clock.tempoChanges();
    auto found = std::find_if(changes.begin(), changes.end(), [&](const TempoChange& c) { return c.tick == tick; });
    // The tick must match a change exactly; a tick between changes does nothing.
    if (found == changes.end() || found->ramp == ramp) return;
    found->ramp = ramp;
    setTempoChanges(changes, localized(ramp ? "Ramp Tempo" : "Jump Tempo"));
}

void Transport::removeTempoChange(std::int64_t tick) {
    auto changes = document_.state().clock.tempoChanges();
    // If no change sits at this tick the copy stays equal to the original, and setTempoChanges()
    // returns without a commit.
    std::erase_if(changes, [&](const TempoChange& c) { return c.tick == tick; });
    setTempoChanges(changes, localized("Remove Tempo Change"));
}

// Out-of-range entries are refused rather than clamped: "19.9" and "401" read as none, while
// "120." reads as 120.
std::optional<double> Transport::tempoEntry(const std::string& text) {
    const std::string entry = trimmed(text);
    if (entry.empty()) return std::nullopt;
    // Digits with at most one point: no sign, exponent, comma or hexadecimal form reads.
    bool point = false;
    bool digit = false;
    for (char c : entry) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return std::nullopt;
        }
    }
    // A lone "." passes the character loop, so at least one digit is required as well.
    if (!digit) return std::nullopt;
    const double value = std::strtod(entry.c_str(), nullptr);
    if (!std::isfinite(value) || value < 20.0 || value > 400.0) return std::nullopt;
    return value;
}

// Whole tempos show no decimals and others show two: 120 gives "120", 120.5 gives "120.50".
std::string Transport::tempoFieldText(double bpm) {
    char text[64];
    std::snprintf(text, sizeof text, bpm == std::floor(bpm) ? "%.0f" : "%.2f", bpm);
    return text;
}

void Transport::promptTempo(const std::string& title, double initial, const std::string& confirm,
                          const std::function<void(double)>& action) {
    Prompter::TextRequest request;
    request.title = localized(title);
    request.text = tempoFieldText(initial);
    request.buttons = {localized(confirm), localized("Cancel")};
    request.message = localized("Beats per minute, 20\u2013400.");
    const auto entered = document_.services().prompter.askText(request);
    if (!entered) return;
    // Cancelling and an unreadable entry both end without a call to the action; the prompt is not
    // repeated.
    if (const auto tempo = tempoEntry(*entered); tempo && action) action(*tempo);
}

} // namespace quorl::studio
