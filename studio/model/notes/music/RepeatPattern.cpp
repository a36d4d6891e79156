#include "studio/model/notes/music/RepeatPattern.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorl::studio {

namespace {

// Half away from zero, clamped into the 64-bit range; NaN reads as 0.
std::int64_t rounded(double value) noexcept {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace

std::optional<RepeatPattern> RepeatPattern::make(const std::vector<Clip>& clips, const MusicalClock& clock) {
    if (clips.empty()) return std::nullopt;
    RepeatPattern pattern;
    pattern.musical = std::any_of(clips.begin(), clips.end(), [](const Clip& c) { return c.midi() != nullptr; });
    pattern.pieces.reserve(clips.size());
    for (const Clip& clip : clips) {
        Piece piece{clip, 0.0, 0.0};
        if (const MidiClip* midi = clip.midi()) {
            piece.start = static_cast<double>(midi->startTicks);
            piece.length = static_cast<double>(midi->lengthTicks);
        } else if (const AudioClip* audio = clip.audio()) {
            const double start = static_cast<double>(audio->start);
            const double end = start + static_cast<double>(audio->length);
            if (pattern.musical) {
                // Measured through the clock at both ends, so a tempo change inside the clip
                // gives it the tick length it really covers.
                piece.start = clock.ticksAtSample(start);
                piece.length = clock.ticksAtSample(end) - piece.start;
            } else {
                piece.start = start;
                piece.length = end - start;
            }
        }
        pattern.pieces.push_back(std::move(piece));
    }
    double origin = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (const Piece& piece : pattern.pieces) {
        origin = std::min(origin, piece.start);
        last = std::max(last, piece.start + piece.length);
    }
    const double span = last - origin;
    if (!(span > 0.0)) return std::nullopt;
    pattern.origin = origin;
    pattern.step = span;
    pattern.filled = origin + span;
    return pattern;
}

std::int64_t RepeatPattern::position(const Piece& piece, double at, const MusicalClock& clock) const {
    if (musical && piece.clip.audio()) return rounded(clock.samplesAtTicks(at));
    return rounded(at);
}

RepeatPattern::Plan RepeatPattern::plan(std::int64_t until, const MusicalClock& clock) const {
    Plan result;
    const double tolerance = musical ? 1.0 : 32.0;
    double target = static_cast<double>(until);
    if (musical) target = clock.ticksAtSample(target);
    target = std::min(target, origin + (maximumCopies + 1) * step);
    const double boundary = origin + step * std::round((target - origin) / step);
    if (std::abs(target - boundary) < tolerance) target = boundary;
    result.end = target;
    const double end = target;
    if (filled >= end) return result;

    // The cut copies by piece, so each lookup reads only its own piece's few entries.
    std::vector<std::vector<const Cut*>> cutsOf(pieces.size());
    for (const Cut& entry : cut)
        if (entry.piece >= 0 && std::size_t(entry.piece) < pieces.size()) cutsOf[std::size_t(entry.piece)].push_back(&entry);
    const auto cutEntry = [&cutsOf](int piece, int copy) -> const Cut* {
        for (const Cut* entry : cutsOf[std::size_t(piece)])
            if (entry->copy == copy) return entry;
        return nullptr;
    };
    // The engine length of a copy from e to f: whole ticks for MIDI, and for audio the distance
    // between the two rounded frame positions, so neighbouring copies meet without a gap.
    const auto engineLength = [&](const Piece& piece, double e, double f) -> std::int64_t {
        if (piece.clip.midi()) return rounded(f - e);
        return std::max<std::int64_t>(1, position(piece, f, clock) - position(piece, e, clock));
    };
    // Appends the clip of a copy as it will look, built in place in the list.
    const auto preview = [&](const Piece& piece, double e, std::optional<std::int64_t> length) {
        Clip& clip = result.preview.emplace_back(piece.clip);
        if (auto* midi = std::get_if<MidiClip>(&clip.value)) {
            midi->startTicks = position(piece, e, clock);
            if (length) midi->lengthTicks = *length;
        } else if (auto* audio = std::get_if<AudioClip>(&clip.value)) {
            audio->start = position(piece, e, clock);
            if (length) {
                // A reversed clip plays its source backwards, so shortening it keeps its end
                // in the source and moves the offset by what it lost.
                if (audio->sound.reversed && audio->warp.empty()) audio->sourceOffset += audio->length - *length;
                audio->length = *length;
            }
        }
    };

    const long long count = std::max(1LL, static_cast<long long>(std::ceil((end - origin) / step - 1e-9)));
    const std::size_t expected = std::size_t(std::min<long long>(count, maximumCopies + 1)) * pieces.size();
    result.copies.reserve(expected);
    result.preview.reserve(expected);
    result.placements.reserve(expected);
    for (long long i = 1; i <= count; ++i) {
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const Piece& piece = pieces[p];
            const int copy = static_cast<int>(i);
            const int index = static_cast<int>(p);
            const double e = piece.start + static_cast<double>(i) * step;
            if (e >= end) continue;
            const double l = e + piece.length;
            const Cut* entry = cutEntry(index, copy);
            if (l <= filled && !entry) continue;
            const double f = std::min(end, l);
            const double d = f - e;
            if (d < tolerance) continue;
            const bool isCut = f < l - 1e-6;
            const std::string& trackID =
                piece.clip.midi() ? piece.clip.midi()->trackID : piece.clip.audio()->trackID;
            if (entry) {
                if (!(entry->length < d)) continue;
                const std::int64_t length = engineLength(piece, e, f);
                result.copies.push_back({entry->id, trackID, 0, length, true});
                preview(piece, e, isCut ? std::optional(length) : std::nullopt);
                continue;
            }
            if (e < filled) continue;
            const std::optional<std::int64_t> length =
                isCut ? std::optional(engineLength(piece, e, f)) : std::nullopt;
            result.copies.push_back({piece.clip.id(), trackID, position(piece, e, clock), length.value_or(0), false});
            result.placements.push_back({index, copy, isCut ? std::optional(d) : std::nullopt});
            preview(piece, e, length);
        }
    }
    return result;
}

} // namespace quorl::studio
