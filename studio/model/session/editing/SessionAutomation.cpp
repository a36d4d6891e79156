/*
 * Changes the tempo, flattens take lanes and asks before deletions. The opening tempo and the
 * later tempo changes are stored apart: a change at tick 0 or earlier sets the clock's own tempo,
 * while any other goes into a new list that replaces the old one whole. Flattening uses the shared
 * deletion question, which the user can switch off in the preferences.
 */
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {
namespace {

// The song tempo as the studio sets it: to hundredths (halves away from zero), within 20-400.
double songTempo(double bpm) { return std::clamp(std::round(bpm * 100.0) / 100.0, 20.0, 400.0); }

} // namespace

void Session::setTempo(double bpm) {
    // Refused before rounding, since clamp would let a NaN through unchanged.
    if (!std::isfinite(bpm)) {
        reportExternal(localized("Tempo must be finite and between 20 and 400 BPM"));
        return;
    }
    const double tempo = songTempo(bpm);
    // Compared after rounding: with the tempo at 120, a request for 120.004 becomes 120 and makes
    // no commit.
    if (tempo == state_.clock.tempo()) return;
    commit(localized("Tempo"), "ui", [&](std::uint64_t base) { return engine_->setTempo(tempo, base); });
}

void Session::addTempoChange(std::int64_t tick, double tempo, std::optional<bool> ramp) {
    if (!std::isfinite(tempo)) {
        reportExternal(localized("Tempo must be finite and between 20 and 400 BPM"));
        return;
    }
    // The start of the song has no entry in the change list, so the opening tempo is set instead
    // and ramp plays no part.
    if (tick <= 0) {
        const double opening = songTempo(tempo);
        if (opening == state_.clock.tempo()) return;
        commit(localized("Tempo"), "ui", [&](std::uint64_t base) { return engine_->setTempo(opening, base); });
        return;
    }
    std::vector<TempoChange> changes;
    bool ramps = ramp.value_or(false);
    for (const auto& change : state_.clock.tempoChanges()) {
        // A tick holds one change. The old one is dropped, but its ramp setting carries over
        // unless the caller gave one.
        if (change.tick == tick) {
            if (!ramp) ramps = change.ramp;
            continue;
        }
        changes.push_back(change);
    }
    changes.push_back(TempoChange{tick, std::clamp(tempo, 20.0, 400.0), ramps});
    // The new change was appended, so it has to be moved into place: added at tick 1920 to changes
    // at 960 and 3840, it ends up between them.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    setTempoChanges(changes, localized(ramp.value_or(false) ? "Tempo Ramp" : "Tempo Change"));
}

void Session::flattenTakes(const std::string& target, bool confirm) {
    const std::string trackID = target; // outlives the refresh
    // Counted before the commit, while the lanes still exist.
    const std::size_t lanes = state_.takeLanes(trackID).size();
    if (confirm) {
        const std::string title = localized("Flatten ") + std::to_string(lanes) +
                                  localized(lanes == 1 ? " take" : " takes") + localized("?");
        if (!confirmDeletion(title, localized("What plays stays; the take lanes go. You can undo this."),
                             localized("Flatten")))
            return;
    }
    commit(localized("Flatten Takes"), "ui", [&](std::uint64_t base) { return engine_->flattenTakes(trackID, base); });
    // Hidden whatever the engine answered.
    auto visible = visibleTakes_;
    visible.erase(trackID);
    setVisibleTakes(std::move(visible));
}

bool Session::confirmDeletion(const std::string& title, const std::string& detail, const std::string& button) {
    // An unset preference counts as on; only a stored false skips the question and answers yes.
    if (!services_.preferences.optionalBoolean("pref.confirmDeletions").value_or(true)) return true;
    const Prompter::Choice choice{title, detail, {button, localized("Cancel")}, Prompter::Style::warning,
                                  localized("Don't ask again")};
    const auto answer = services_.prompter.ask(choice);
    // Button 0 is the confirming one, because it is listed first in the choice.
    if (answer.button != 0) return false;
    // Only a deletion that goes ahead switches the question off.
    if (answer.checked) services_.preferences.set("pref.confirmDeletions", false);
    return true;
}

} // namespace quorl::studio
