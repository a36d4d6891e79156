// Pitch editing of sung audio: the source's pitch analysis, the notes the editor shows, and
// the edits that correct, move, straighten, add vibrato or glide, split and join them.

#include "studio/model/text/Localized.h"
#include "studio/model/notes/Notes.h"

#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorl::studio {

namespace {

// Spans are half-open, so notes that merely touch, such as 0-100 and 100-200, don't overlap.
bool overlaps(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart, std::int64_t bEnd) {
    return aStart < bEnd && bStart < aEnd;
}

// Vibrato is neutral at 1.0, the others at zero. The span and the centre play no part here;
// `setPitchEdits` compares the span itself.
bool neutral(const PitchEdit& edit) {
    return edit.shift == 0.0 && edit.straighten == 0.0 && edit.vibrato == 1.0 && edit.transition == 0;
}

// A value that is not a number becomes the lower bound.
double held(double value, double low, double high) { return std::isnan(value) ? low : std::clamp(value, low, high); }

// Shift, straightening, vibrato and glide keep the defaults of `PitchEdit`; the caller's change
// sets the one it is about.
PitchEdit newEdit(const Notes::PitchNote& note) {
    PitchEdit edit;
    edit.start = note.start;
    edit.end = note.end;
    edit.centre = note.centre;
    return edit;
}

// The clip's edit for the note: the one with its start and end.
PitchEdit* editFor(std::vector<PitchEdit>& edits, const Notes::PitchNote& note) {
    // The pointer leads into the vector, so it holds only until an edit is added or removed.
    for (auto& edit : edits)
        if (edit.start == note.start && edit.end == note.end) return &edit;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- analyses

void Notes::requestPitchAnalysis(const std::string& sourceID) {
    // An analysis already stored is never asked for again.
    if (pitchAnalyses().contains(sourceID)) return;
    switch (document_.engine().requestPitchAnalysis(sourceID)) {
    case Engine::PitchAnalysisState::started:
    case Engine::PitchAnalysisState::pending: {
        pitchAnalysesPending.insert(sourceID);
        // One poll serves all pending sources; a further source only joins the set.
        if (pitchAnalysisPoll) return;
        // A `QPointer` turns null when the Document is destroyed, and a tick that still arrives
        // then does nothing.
        QPointer<Document> guard(&document_);
        pitchAnalysisPoll = Timer(document_.services().timers,
                                           document_.services().timers.repeating(std::chrono::milliseconds(150), [this, guard] {
                                               if (guard) collectPitchAnalyses();
                                           }));
        return;
    }
    case Engine::PitchAnalysisState::ready:
        if (auto analysis = document_.engine().pitchAnalysis(sourceID)) {
            // The map is copied, extended and set as a whole, so the change goes through the
            // setter and its signal.
            auto analyses = pitchAnalyses();
            analyses[sourceID] = std::move(*analysis);
            setPitchAnalyses(std::move(analyses));
        }
        return;
    // Nothing is remembered in this case, so a later request asks the engine again.
    case Engine::PitchAnalysisState::unavailable:
        return;
    }
}

void Notes::collectPitchAnalyses() {
    // Results gather in one copy, so several analyses arriving in the same tick cause one signal;
    // when none arrived, the map is equal and no signal is sent.
    auto analyses = pitchAnalyses();
    for (auto it = pitchAnalysesPending.begin(); it != pitchAnalysesPending.end();) {
        if (auto analysis = document_.engine().pitchAnalysis(*it)) {
            analyses[*it] = std::move(*analysis);
            it = pitchAnalysesPending.erase(it);
        } else {
            ++it;
        }
    }
    setPitchAnalyses(std::move(analyses));
    // Tested after the setter, so a source requested in answer to its signal is already in the set
    // and keeps the poll running.
    if (pitchAnalysesPending.empty()) pitchAnalysisPoll.cancel();
}

// ---------------------------------------------------------------- notes and edits

std::vector<Notes::PitchNote> Notes::pitchNotes(const AudioClip& clip) const {
    // The result joins two groups: detected notes that no edit overlaps, and the clip's edits,
    // each shown as a note of its own. Both are limited to the part of the source that the clip
    // plays.
    const auto found = pitchAnalyses().find(clip.sourceID);
    if (found == pitchAnalyses().end()) return {};
    const PitchAnalysis& analysis = found->second;
    const FrameRange played = clips_.sourceRange(clip);
    std::vector<PitchNote> notes;
    notes.reserve(analysis.found.size() + clip.pitchEdits.size());

    // Edits sorted by start, so a detected note finds whether an edit overlaps it by search.
    std::vector<const PitchEdit*> byStart;
    // The pointers refer to the clip's own edits, which keep their order; only this index is
    // sorted.
    byStart.reserve(clip.pitchEdits.size());
    for (const auto& edit : clip.pitchEdits) byStart.push_back(&edit);
    std::stable_sort(byStart.begin(), byStart.end(), [](auto a, auto b) { return a->start < b->start; });
    std::vector<std::int64_t> longestEnd(byStart.size()); // the furthest end among edits up to i
    for (std::size_t i = 0; i < byStart.size(); ++i)
        longestEnd[i] = std::max(byStart[i]->end, i == 0 ? byStart[i]->end : longestEnd[i - 1]);
    const auto anyEditOverlaps = [&](std::int64_t start, std::int64_t end) {
        // Edits starting before `end`; the one among them reaching furthest decides.
        const auto upTo = std::lower_bound(byStart.begin(), byStart.end(), end,
                                           [](const PitchEdit* e, std::int64_t v) { return e->start < v; });
        if (upTo == byStart.begin()) return false;
        // The running maximum is needed because a long early edit can outlast later ones. With
        // edits 0-500 and 100-200, a note at 300-400 is overlapped by the first; the end of the
        // last edit, 200, would miss it, while the maximum, 500, finds it.
        return longestEnd[std::size_t(upTo - byStart.begin()) - 1] > start;
    };
    const auto keep = [&](const PitchNote& note) { return overlaps(played.start, played.end, note.start, note.end); };

    for (const auto& detected : analysis.found) {
        // Any overlap hides the detected note entirely, even where the edit covers only part of
        // it.
        if (anyEditOverlaps(detected.start, detected.end)) continue;
        PitchNote note{detected.start, detected.end, detected.centre, std::nullopt, detected.driftCents,
                       detected.vibratoCents};
        if (keep(note)) notes.push_back(std::move(note));
    }
    // Detected notes in analysis order; the first one an edit overlaps lends it its cents.
    std::vector<std::size_t> detectedByStart(analysis.found.size());
    // Sorting indices leaves `analysis.found` in its own order, which decides below which note
    // comes first.
    for (std::size_t i = 0; i < detectedByStart.size(); ++i) detectedByStart[i] = i;
    std::stable_sort(detectedByStart.begin(), detectedByStart.end(),
                     [&](std::size_t a, std::size_t b) { return analysis.found[a].start < analysis.found[b].start; });
    // The longest detected note bounds the search. If it is 300 frames and an edit starts at 1000,
    // a note starting before 700 ends before 1000 and can't overlap, so the search begins at 700.
    std::int64_t longestDetected = 0;
    for (const auto& d : analysis.found) longestDetected = std::max(longestDetected, d.end - d.start);
    for (const auto& edit : clip.pitchEdits) {
        PitchNote note{edit.start, edit.end, edit.centre, edit, 0.0, 0.0};
        if (!keep(note)) continue;
        // Candidates start before the edit's end and no earlier than the longest note allows.
        auto from = std::lower_bound(detectedByStart.begin(), detectedByStart.end(), edit.start - longestDetected,
                                     [&](std::size_t i, std::int64_t v) { return analysis.found[i].start < v; });
        // The list's size stands for "none found"; the edit's note then keeps zero drift and
        // vibrato cents.
        std::size_t first = analysis.found.size();
        for (auto it = from; it != detectedByStart.end() && analysis.found[*it].start < edit.end; ++it)
            if (overlaps(edit.start, edit.end, analysis.found[*it].start, analysis.found[*it].end))
                first = std::min(first, *it);
        if (first < analysis.found.size()) {
            note.driftCents = analysis.found[first].driftCents;
            note.vibratoCents = analysis.found[first].vibratoCents;
        }
        notes.push_back(std::move(note));
    }
    std::stable_sort(notes.begin(), notes.end(), [](const PitchNote& a, const PitchNote& b) { return a.start < b.start; });
    return notes;
}

bool Notes::setPitchEdits(const std::string& clipID, const std::vector<PitchEdit>& edits, const std::string& label) {
    const AudioClip* clip = document_.state().audioClip(clipID);
    if (clip == nullptr) return false;
    // Without an analysis there are no spans to compare with, so neutral edits are kept.
    const std::vector<PitchAnalysis::Note>* detected = nullptr;
    if (const auto found = pitchAnalyses().find(clip->sourceID); found != pitchAnalyses().end())
        detected = &found->second.found;
    // Spans of the detected notes, for finding neutral edits that sit exactly on one.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    if (detected != nullptr) {
        spans.reserve(detected->size());
        for (const auto& note : *detected) spans.emplace_back(note.start, note.end);
        std::sort(spans.begin(), spans.end());
    }

    std::vector<PitchEdit> sorted = edits;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PitchEdit& a, const PitchEdit& b) { return a.start < b.start; });
    std::vector<PitchEdit> kept;
    kept.reserve(sorted.size());
    for (PitchEdit edit : sorted) {
        // The span is trimmed to the source first, because the tests for empty and overlapping
        // edits rely on the trimmed ends.
        edit.start = std::max<std::int64_t>(edit.start, 0);
        edit.end = std::min(edit.end, clip->sourceFrames);
        if (edit.start >= edit.end) continue;
        // The edit that starts earlier wins and the other is dropped whole. Of 0-100, 50-150 and
        // 120-200 the second goes, and the third stays because it is compared with 100, the end of
        // the last one kept. For equal starts, the stable sort lets the one given first win.
        if (!kept.empty() && edit.start < kept.back().end) continue;
        edit.straighten = held(edit.straighten, 0.0, 1.0);
        edit.vibrato = held(edit.vibrato, 0.0, 2.0);
        // The operations may pass any amount, since the limits are applied here: a shift of 30 is
        // stored as 24.
        edit.shift = held(edit.shift, -24.0, 24.0);
        // A glide can't outlast its note: 5000 frames on a note of 3000 become 3000.
        edit.transition = std::min(std::max<std::int64_t>(edit.transition, 0), edit.end - edit.start);
        // A neutral edit lying exactly on a detected note adds nothing, so dropping it lets the
        // detected note show again. On any other span it stays, because it holds boundaries that a
        // split or join has set.
        if (neutral(edit) && std::binary_search(spans.begin(), spans.end(), std::pair(edit.start, edit.end))) continue;
        kept.push_back(edit);
    }
    // The comparison uses the normalised list, so a request that trims back to what the clip
    // already has makes no step.
    if (kept == clip->pitchEdits) return false;
    return document_.commit(label, "ui",
                           [&](std::uint64_t base) { return document_.engine().setPitchEdits(clipID, kept, base); });
}

// ---------------------------------------------------------------- the operations

namespace {

// Applies `change` to each note's edit (a new one for a note without), then commits.
template <class Change> void editNotes(Document& session, Notes& nouns, const std::string& clipID,
                                       const std::vector<Notes::PitchNote>& notes, const std::string& label,
                                       Change change) {
    const AudioClip* clip = session.state().audioClip(clipID);
    if (clip == nullptr || notes.empty()) return;
    // All changes go into a copy that is committed once, so editing many notes is a single step.
    std::vector<PitchEdit> edits = clip->pitchEdits;
    for (const auto& note : notes) {
        // A note matches an edit only when both start and end agree. The flag passed to `change`
        // tells an existing edit from one just made, which matters where the change adds to the
        // old value.
        if (PitchEdit* existing = editFor(edits, note)) {
            change(*existing, true);
        } else {
            PitchEdit made = newEdit(note);
            change(made, false);
            edits.push_back(made);
        }
    }
    nouns.setPitchEdits(clipID, edits, label);
}

// A list that doesn't have exactly 12 entries counts as allowing nothing.
bool anyAllowed(const std::vector<bool>& allowed) {
    return allowed.size() == 12 && std::find(allowed.begin(), allowed.end(), true) != allowed.end();
}

} // namespace

// Example with the C major scale: 61.3 lies 1.3 from C at 60 and 0.7 from D at 62, so D is chosen;
// the result is 0.7, or 0.35 with an amount of 0.5.
double Notes::correction(double pitch, const std::vector<bool>& allowed, double amount) {
    if (!anyAllowed(allowed) || !std::isfinite(pitch)) return 0.0;
    const double rounded = std::round(pitch);
    std::optional<double> chosen;
    // Six semitones to either side reach all twelve pitch classes, so some candidate is found
    // whenever one is allowed.
    for (int step = -6; step <= 6; ++step) {
        const double candidate = rounded + step;
        // The remainder of a negative number is negative in C++; adding 12 first brings -1 to
        // class 11, which is B.
        const long long pitchClass = ((static_cast<long long>(candidate) % 12) + 12) % 12;
        if (!allowed[std::size_t(pitchClass)]) continue;
        // The strict comparison keeps the first of two equally near pitches, and the steps ascend,
        // so the lower one wins: 61.0 between C and D goes to 60.
        if (!chosen || std::fabs(candidate - pitch) < std::fabs(*chosen - pitch)) chosen = candidate;
    }
    const double scale = std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 1.0);
    return chosen ? scale * (*chosen - pitch) : 0.0;
}

std::optional<double> Notes::sungPitch(const PitchAnalysis& analysis, std::int64_t from, std::int64_t to) {
    const std::int64_t h = analysis.hop;
    if (h <= 0) return std::nullopt;
    const std::int64_t count = static_cast<std::int64_t>(analysis.notes.size());
    // The start is rounded down and the end up, so hops covered only in part count too. With a hop
    // of 480, frames 500 to 1000 read entries 1 and 2.
    const std::int64_t first = std::max<std::int64_t>(from / h, 0);
    const std::int64_t last = std::min((to + h - 1) / h, count);
    // Negative entries are left out, so unvoiced stretches don't pull the result down.
    std::vector<float> voiced;
    for (std::int64_t i = first; i < last; ++i)
        if (analysis.notes[std::size_t(i)] >= 0) voiced.push_back(analysis.notes[std::size_t(i)]);
    if (voiced.empty()) return std::nullopt;
    std::sort(voiced.begin(), voiced.end());
    // For an even count this takes the upper of the two middle values: 60, 60, 61, 72 gives 61,
    // and the stray 72 has little effect.
    return double(voiced[voiced.size() / 2]);
}

void Notes::snapPitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes,
                           const std::vector<bool>& allowed, double amount) {
    // Without this test, `correction` would return 0 for every note and the edits' existing shifts
    // would be overwritten with it.
    if (!anyAllowed(allowed)) return;
    // The shift is worked out from the centre, not from the current shift, so it replaces an
    // earlier move, and repeating the same correction changes nothing.
    editNotes(document_, *this, clipID, notes, localized("Correct Pitch"),
              [&](PitchEdit& edit, bool) { edit.shift = correction(edit.centre, allowed, amount); });
}

void Notes::movePitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes, double semitones) {
    const std::string label = notes.size() == 1 ? localized("Move Note Pitch") : localized("Move Notes' Pitch");
    // Moves add up: a note shifted by 2 and moved by 1 ends at 3. The limit of 24 either way is
    // applied in `setPitchEdits`.
    editNotes(document_, *this, clipID, notes, label,
              [&](PitchEdit& edit, bool existing) { edit.shift = existing ? edit.shift + semitones : semitones; });
}

void Notes::straightenPitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes, double amount) {
    editNotes(document_, *this, clipID, notes, localized("Straighten Pitch"),
              [&](PitchEdit& edit, bool) { edit.straighten = amount; });
}

void Notes::setPitchVibrato(const std::string& clipID, const std::vector<PitchNote>& notes, double amount) {
    editNotes(document_, *this, clipID, notes, localized("Note Vibrato"),
              [&](PitchEdit& edit, bool) { edit.vibrato = amount; });
}

void Notes::setPitchGlide(const std::string& clipID, const std::vector<PitchNote>& notes, double milliseconds) {
    // The time comes from sliders and from API clients: a value that is not a finite number
    // is refused; one outside the note is held to 0 to its length before it becomes a frame
    // count, so it never overflows one.
    if (!std::isfinite(milliseconds)) {
        // Reported only when there is a clip and a note to act on, the same cases in which a valid
        // time would have been applied.
        if (document_.state().audioClip(clipID) != nullptr && !notes.empty())
            document_.reportExternal(localized("The glide time must be a finite number of milliseconds"));
        return;
    }
    editNotes(document_, *this, clipID, notes, localized("Note Glide"), [&](PitchEdit& edit, bool) {
        // Milliseconds become frames at 48000 per second: 100 ms is 4800 frames, cut to 3000 on a
        // note of 3000 frames.
        const double frames = milliseconds / 1000.0 * 48000.0;
        // The floor of zero keeps the upper bound from falling below the lower one, which
        // `std::clamp` requires.
        const double longest = double(std::max<std::int64_t>(edit.end - edit.start, 0));
        edit.transition = static_cast<std::int64_t>(std::trunc(std::clamp(frames, 0.0, longest)));
    });
}

void Notes::resetPitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes) {
    const AudioClip* clip = document_.state().audioClip(clipID);
    if (clip == nullptr) return;
    std::vector<PitchEdit> edits = clip->pitchEdits;
    const auto before = edits.size();
    // Edits are matched by start alone, the note's identity, so an edit goes even when its end
    // differs from the note's.
    std::erase_if(edits, [&](const PitchEdit& edit) {
        return std::any_of(notes.begin(), notes.end(), [&](const PitchNote& n) { return n.start == edit.start; });
    });
    if (edits.size() == before) return;
    setPitchEdits(clipID, edits, localized("Reset Pitch"));
}

void Notes::splitPitchNote(const std::string& clipID, const PitchNote& note, std::int64_t at) {
    const AudioClip* clip = document_.state().audioClip(clipID);
    if (clip == nullptr) return;
    const auto found = pitchAnalyses().find(clip->sourceID);
    if (found == pitchAnalyses().end()) return;
    const PitchAnalysis& analysis = found->second;
    const std::int64_t h = analysis.hop;
    // Both halves must be longer than four hops: with a hop of 480, a note from 0 to 10000 can be
    // split strictly between 1920 and 8080.
    if (!(note.start + 4 * h < at && at < note.end - 4 * h)) return;
    std::vector<PitchEdit> edits = clip->pitchEdits;
    std::erase_if(edits, [&](const PitchEdit& edit) { return edit.start == note.start; });
    const bool shifted = note.edit && note.edit->shift != 0.0;
    // A shifted note keeps its sounding pitch through the split. With centre 60.2 and shift 0.8
    // the target is 61; halves sung at 60.0 and 60.5 get shifts of 1.0 and 0.5. Halves of an
    // unshifted note get no shift.
    const double target = note.edit ? note.edit->centre + note.edit->shift : note.centre;
    const auto half = [&](std::int64_t start, std::int64_t end) {
        PitchEdit edit;
        edit.start = start;
        edit.end = end;
        // Each half gets its own measured centre; one without voiced frames takes the centre of
        // the whole note.
        edit.centre = sungPitch(analysis, start, end).value_or(note.centre);
        edit.shift = shifted ? target - edit.centre : 0.0;
        if (note.edit) {
            edit.straighten = note.edit->straighten;
            edit.vibrato = note.edit->vibrato;
            edit.transition = note.edit->transition;
        }
        return edit;
    };
    // The halves share the frame `at`, which counts as touching, so `setPitchEdits` keeps both. It
    // also cuts a glide longer than a half to that half's length.
    edits.push_back(half(note.start, at));
    edits.push_back(half(at, note.end));
    setPitchEdits(clipID, edits, localized("Split Note"));
}

void Notes::joinPitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes) {
    const AudioClip* clip = document_.state().audioClip(clipID);
    if (clip == nullptr || notes.size() < 2) return;
    const auto found = pitchAnalyses().find(clip->sourceID);
    if (found == pitchAnalyses().end()) return;
    std::vector<PitchNote> sorted = notes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PitchNote& a, const PitchNote& b) { return a.start < b.start; });
    const std::int64_t start = sorted.front().start;
    const std::int64_t end = sorted.back().end;
    std::vector<PitchEdit> edits;
    // Every edit that reaches into the joined span is left out, even one not among `notes`;
    // otherwise `setPitchEdits` would meet an overlap and drop whichever of the two starts later.
    for (const auto& edit : clip->pitchEdits) {
        const bool startsANote =
            std::any_of(sorted.begin(), sorted.end(), [&](const PitchNote& n) { return n.start == edit.start; });
        if (!startsANote && !overlaps(edit.start, edit.end, start, end)) edits.push_back(edit);
    }
    const PitchNote& first = sorted.front();
    PitchEdit joined;
    joined.start = start;
    joined.end = end;
    // Measured across the whole span, gaps between the notes included, though only voiced entries
    // count.
    joined.centre = sungPitch(found->second, start, end).value_or(first.centre);
    const bool shifted =
        std::any_of(sorted.begin(), sorted.end(), [](const PitchNote& n) { return n.edit && n.edit->shift != 0.0; });
    if (shifted) {
        // A shift on any of the notes makes the joined one aim at the first note's sounding pitch:
        // first centre 60 with shift 1 and a joined centre of 60.5 give a shift of 0.5.
        const double target = first.edit ? first.edit->centre + first.edit->shift : first.centre;
        joined.shift = target - joined.centre;
    }
    // The remaining settings come from the earliest note alone; if it has no edit, the defaults
    // stay, whatever the later notes carry.
    if (first.edit) {
        joined.straighten = first.edit->straighten;
        joined.vibrato = first.edit->vibrato;
        joined.transition = first.edit->transition;
    }
    edits.push_back(joined);
    setPitchEdits(clipID, edits, localized("Join Notes"));
}

} // namespace quorl::studio
