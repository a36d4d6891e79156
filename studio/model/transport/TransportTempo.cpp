#include "studio/model/transport/Transport.h"

#include "studio/model/session/Session.h"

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
    if (changes == session_.state_.clock.tempoChanges()) return;
    session_.commit(label, "ui", [&](std::uint64_t base) { return session_.engine_->setTempoChanges(changes, base); });
}

void Transport::setMeter(int numerator, int denominator) {
    if (numerator == session_.state_.clock.numerator() && denominator == session_.state_.clock.denominator()) return;
    session_.commit(localized("Time Signature"), "ui",
           [&](std::uint64_t base) { return session_.engine_->setMeter(numerator, denominator, base); });
}

void Transport::setTempo(double bpm) {
    if (!std::isfinite(bpm)) {
        session_.reportExternal(localized("Tempo must be finite and between 20 and 400 BPM"));
        return;
    }
    const double tempo = songTempo(bpm);
    if (tempo == session_.state_.clock.tempo()) return;
    session_.commit(localized("Tempo"), "ui",
                    [&](std::uint64_t base) { return session_.engine_->setTempo(tempo, base); });
}

void Transport::addTempoChange(std::int64_t tick, double tempo, std::optional<bool> ramp) {
    if (!std::isfinite(tempo)) {
        session_.reportExternal(localized("Tempo must be finite and between 20 and 400 BPM"));
        return;
    }
    if (tick <= 0) {
        const double opening = songTempo(tempo);
        if (opening == session_.state_.clock.tempo()) return;
        session_.commit(localized("Tempo"), "ui",
                        [&](std::uint64_t base) { return session_.engine_->setTempo(opening, base); });
        return;
    }
    std::vector<TempoChange> changes;
    bool ramps = ramp.value_or(false);
    for (const auto& change : session_.state_.clock.tempoChanges()) {
        if (change.tick == tick) {
            if (!ramp) ramps = change.ramp;
            continue;
        }
        changes.push_back(change);
    }
    changes.push_back(TempoChange{tick, std::clamp(tempo, 20.0, 400.0), ramps});
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    setTempoChanges(changes, localized(ramp.value_or(false) ? "Tempo Ramp" : "Tempo Change"));
}

// ---------------------------------------------------------------- tempo at the playhead

void Transport::setTempoAtPlayhead(double bpm) {
    const bool previewing = session_.tempoPreviewing;
    const std::uint64_t revision = session_.state_.revision;
    session_.tempoPreviewing = false;
    if (std::isfinite(bpm)) {
        const MusicalClock& clock = session_.state_.clock;
        const std::int64_t tick = clock.ticksForSamples(session_.transportClock_.position());
        const double tempo = songTempo(bpm);
        auto changes = clock.tempoChanges();
        auto inForce = std::find_if(changes.rbegin(), changes.rend(), [&](const TempoChange& c) { return c.tick <= tick; });
        if (inForce != changes.rend()) {
            inForce->tempo = tempo;
            setTempoChanges(changes, localized("Tempo"));
        } else if (tempo != clock.tempo()) {
            session_.commit(localized("Tempo"), "ui",
                            [&](std::uint64_t base) { return session_.engine_->setTempo(tempo, base); });
        }
    }
    const bool ended = previewing && session_.state_.revision == revision;
    if (ended) session_.engine_->previewTempo(std::nullopt);
    if (session_.transportClock_.displayMap) {
        session_.transportClock_.displayMap.reset();
        if (ended && session_.transportClock_.isPlaying())
            session_.transportClock_.retime(session_.transportClock_.livePosition);
    }
}

void Transport::previewTempoAtPlayhead(double bpm) {
    if (!std::isfinite(bpm)) return;
    const MusicalClock project = session_.state_.clock;
    MusicalClock preview = project;
    const std::int64_t tick = project.ticksForSamples(session_.transportClock_.position());
    const double tempo = songTempo(bpm);
    auto changes = preview.tempoChanges();
    auto inForce = std::find_if(changes.rbegin(), changes.rend(), [&](const TempoChange& c) { return c.tick <= tick; });
    if (inForce != changes.rend()) {
        inForce->tempo = tempo;
        preview.setTempoChanges(std::move(changes));
    } else {
        preview.setTempo(tempo);
    }
    session_.tempoPreviewing = true;
    session_.engine_->previewTempo(preview);
    if (session_.transportClock_.isPlaying()) {
        // The engine counts frames under the previewed tempo; the views draw with the project's.
        session_.transportClock_.displayMap = [project, preview](std::int64_t position) {
            const double shown = std::round(project.samplesAtTicks(preview.ticksAtSample(double(position))));
            return std::isfinite(shown) ? std::int64_t(shown) : position;
        };
    }
}

void Transport::setTempoRamp(std::int64_t tick, bool ramp) {
    auto changes = session_.state_.clock.tempoChanges();
    auto found = std::find_if(changes.begin(), changes.end(), [&](const TempoChange& c) { return c.tick == tick; });
    if (found == changes.end() || found->ramp == ramp) return;
    found->ramp = ramp;
    setTempoChanges(changes, localized(ramp ? "Ramp Tempo" : "Jump Tempo"));
}

void Transport::removeTempoChange(std::int64_t tick) {
    auto changes = session_.state_.clock.tempoChanges();
    std::erase_if(changes, [&](const TempoChange& c) { return c.tick == tick; });
    setTempoChanges(changes, localized("Remove Tempo Change"));
}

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
    if (!digit) return std::nullopt;
    const double value = std::strtod(entry.c_str(), nullptr);
    if (!std::isfinite(value) || value < 20.0 || value > 400.0) return std::nullopt;
    return value;
}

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
    const auto entered = session_.services_.prompter.askText(request);
    if (!entered) return;
    if (const auto tempo = tempoEntry(*entered); tempo && action) action(*tempo);
}

} // namespace quorl::studio
