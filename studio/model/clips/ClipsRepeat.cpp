/*
 * Repeats the selected clips in a row, either a number of times or up to the end of the loop. Both
 * ways build a `RepeatPattern` from the selection and pass it, with an end in frames, to the one
 * overload that plans the copies and commits them as a step. That overload also records the run in
 * `lastRepeat` and its last block in `lastRepeatTailIDs`. `repeatPattern` reads these back to
 * decide whether a drag continues that run or starts a new one. Musical patterns measure in ticks,
 * others in frames, so ends are converted between the two.
 */
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// Two clips with six whole placements read "Repeat Clips ×3"; with two placements, "Duplicate 2
// Clips". "Linked" appears only if a MIDI clip is among the pieces.
std::string repeatLabel(const RepeatPattern& pattern, const RepeatPattern::Plan& plan, bool linked) {
    const bool anyMidi = std::any_of(pattern.pieces.begin(), pattern.pieces.end(),
                                     [](const RepeatPattern::Piece& p) { return p.clip.midi() != nullptr; });
    const std::string prefix = linked && anyMidi ? localized("Linked ") : std::string();
    const std::size_t pieces = pattern.pieces.size();
    const std::string noun = localized(pieces == 1 ? "Clip" : "Clips");
    // Copies without placements mean that only clips cut short earlier grow longer.
    if (plan.placements.empty()) return localized("Extend Repeat");
    const bool anyCut = std::any_of(plan.placements.begin(), plan.placements.end(),
                                    [](const RepeatPattern::Placement& p) { return p.cutLength.has_value(); });
    // A cut copy or an incomplete block leaves no honest count, so the label names none.
    if (anyCut || plan.placements.size() % pieces != 0) return localized("Repeat ") + prefix + noun;
    const std::size_t times = plan.placements.size() / pieces;
    if (times == 1) {
        if (pieces == 1) return localized("Duplicate ") + prefix + localized("Clip");
        return localized("Duplicate ") + std::to_string(pieces) + " " + prefix + localized("Clips");
    }
    return localized("Repeat ") + prefix + noun + " \u00D7" + std::to_string(times);
}

// A clip's start and length in pattern units, measured through frames.
std::pair<double, double> measured(const Clip& clip, const RepeatPattern& pattern, const MusicalClock& clock) {
    double start = 0;
    double end = 0;
    if (const MidiClip* midi = clip.midi()) {
        start = double(clock.samplesForTicks(midi->startTicks));
        end = double(clock.samplesForTicks(midi->startTicks + midi->lengthTicks));
    } else if (const AudioClip* audio = clip.audio()) {
        start = double(audio->start);
        end = double(audio->start + audio->length);
    }
    // The ends are converted, not the length, because ticks and frames need not keep one ratio
    // along the song. MIDI clips go through frames too, so both kinds carry the same rounding.
    if (pattern.musical) {
        start = clock.ticksAtSample(start);
        end = clock.ticksAtSample(end);
    }
    return {start, end - start};
}

std::optional<Clip> clipOf(const ProjectState& state, const std::string& id) {
    if (const AudioClip* audio = state.audioClip(id)) return Clip{*audio};
    if (const MidiClip* midi = state.midiClip(id)) return Clip{*midi};
    return std::nullopt;
}

} // namespace

bool Clips::repeatSelection(const RepeatPattern& given, std::int64_t until, bool linked) {
    const RepeatPattern pattern = given; // the caller's may be `lastRepeat`, replaced below
    const MusicalClock clock = document_.state().clock;
    const RepeatPattern::Plan plan = pattern.plan(until, clock);
    if (plan.copies.empty()) return false;
    // One id per placement, in the same order, made before the commit so that the bookkeeping
    // below can find each new clip by its index.
    std::vector<std::string> newIDs;
    newIDs.reserve(plan.placements.size());
    for (std::size_t i = 0; i < plan.placements.size(); ++i) newIDs.push_back(newIdentifier("clip"));
    const std::string label = repeatLabel(pattern, plan, linked);
    if (!document_.commit(label, "ui",
                         [&](std::uint64_t base) {
                             return document_.engine().repeatClips(plan.copies, newIDs, linked, base);
                         }))
        return false;

    const double end = plan.end;
    // Blocks are numbered from 0, the original. With origin 0 and step 960, an end at 2880 gives 3
    // - 1 = 2, and one at 3000 gives 4 - 1 = 3. The 1e-9 keeps a rounding error just above a whole
    // number from adding an empty block.
    const long long last =
        static_cast<long long>(std::ceil((end - pattern.origin) / pattern.step - 1e-9)) - 1;
    std::vector<RepeatPattern::Cut> cut;
    // Clips that an earlier run cut short are measured against the new end. A piece at 0 of length
    // 960, as copy 3 with step 960, spans 2880 to 3840: an end at 3500 leaves it cut at 620, and
    // one at 3840 makes it whole and drops it from the list.
    for (const auto& entry : pattern.cut) {
        const auto& piece = pattern.pieces[std::size_t(entry.piece)];
        const double start = piece.start + double(entry.copy) * pattern.step;
        const double natural = start + piece.length;
        const double reached = std::min(end, natural);
        if (reached < natural - 1e-6) cut.push_back({entry.id, entry.piece, entry.copy, reached - start});
    }
    std::vector<std::string> tail;
    for (std::size_t i = 0; i < plan.placements.size(); ++i) {
        const auto& placement = plan.placements[i];
        if (placement.cutLength) cut.push_back({newIDs[i], placement.piece, placement.copy, *placement.cutLength});
        if (placement.copy == last) tail.push_back(newIDs[i]);
    }
    // These clips were extended, not placed, so they have no new id. The old list is read because
    // a clip that has just become whole is missing from the new one but still belongs to the last
    // block.
    for (const auto& entry : pattern.cut)
        if (entry.copy == last) tail.push_back(entry.id);

    RepeatPattern run = pattern;
    // An end short of what is already filled does not take the run back.
    run.filled = std::max(end, pattern.filled);
    run.cut = std::move(cut);
    lastRepeat = std::move(run);
    lastRepeatTailIDs = tail;
    if (!tail.empty()) {
        // Only the clip ids are replaced; the rest of the selection is carried over.
        Selection next = document_.selection();
        next.clipIDs = std::set<std::string>(tail.begin(), tail.end());
        document_.setSelection(std::move(next));
    }
    return true;
}

void Clips::repeatSelection(int times, bool linked) {
    if (times < 1) return;
    // The plan never makes more than 64 copies, so a larger count asks for no more.
    times = std::min(times, RepeatPattern::maximumCopies);
    const MusicalClock& clock = document_.state().clock;
    const auto pattern = RepeatPattern::make(selectedClips(), clock);
    if (!pattern) return;
    // The original fills the first step, hence the extra one: with origin 0, step 960 and two
    // repeats the end is 2880. A musical target is then turned from ticks into frames, which the
    // other overload expects.
    double target = pattern->origin + pattern->step * double(times + 1);
    if (pattern->musical) target = clock.samplesAtTicks(target);
    repeatSelection(*pattern, std::int64_t(std::llround(target)), linked);
}

void Clips::fillLoopWithSelection(bool linked) {
    const MusicalClock& clock = document_.state().clock;
    const auto pattern = RepeatPattern::make(selectedClips(), clock);
    if (!pattern) return;
    if (!transport_.loopRange()) {
        document_.show(localized("Set a loop first: the copies fill up to its end"), Notice::Tone::info);
        return;
    }
    const std::int64_t loopEnd = transport_.loopRange()->end;
    // `filled` is in pattern units, so the loop's end is converted for the comparison, while the
    // repeat itself still gets it in frames.
    const double end = pattern->musical ? clock.ticksAtSample(double(loopEnd)) : double(loopEnd);
    if (end > pattern->filled)
        repeatSelection(*pattern, loopEnd, linked);
    else
        document_.show(localized("The selection already reaches the loop's end"), Notice::Tone::info);
}

std::optional<RepeatPattern> Clips::repeatPattern() const {
    const MusicalClock& clock = document_.state().clock;
    // Only a run that ended in a cut clip can be continued; after whole blocks a new pattern is
    // made from the selection.
    if (lastRepeat && !lastRepeat->cut.empty()) {
        const RepeatPattern& run = *lastRepeat;
        const auto continues = [&]() -> std::optional<RepeatPattern> {
            // Each selected clip must belong to the run's end; a single clip from elsewhere rules
            // out continuing.
            for (const auto& id : document_.selection().clipIDs) {
                const bool inCut = std::any_of(run.cut.begin(), run.cut.end(), [&](const auto& c) { return c.id == id; });
                const auto& tail = lastRepeatTailIDs;
                const bool inTail = std::find(tail.begin(), tail.end(), id) != tail.end();
                if (!inCut && !inTail) return std::nullopt;
            }
            RepeatPattern current = run;
            // The pieces take their clips as they are now, so further copies follow later edits.
            // Their recorded start and length stay, and a deleted piece ends the run.
            for (auto& piece : current.pieces) {
                auto now = clipOf(document_.state(), piece.clip.id());
                if (!now) return std::nullopt;
                piece.clip = std::move(*now);
            }
            for (const auto& entry : run.cut) {
                const auto clip = clipOf(document_.state(), entry.id);
                if (!clip) return std::nullopt;
                const auto& piece = run.pieces[std::size_t(entry.piece)];
                // Compares where each cut clip lies now with where the run left it. The margin of
                // two units absorbs rounding between ticks and frames: for an expected start of
                // 2880, 2881 still matches and 2882 does not.
                const auto [start, length] = measured(*clip, run, clock);
                if (std::abs(start - (piece.start + double(entry.copy) * run.step)) >= 2.0) return std::nullopt;
                if (std::abs(length - entry.length) >= 2.0) return std::nullopt;
            }
            return current;
        }();
        if (continues) return continues;
    }
    return RepeatPattern::make(selectedClips(), clock);
}

} // namespace quorl::studio
