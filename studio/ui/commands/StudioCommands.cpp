/*
 * Builds the rows of the command palette and orders them for a typed query. `all` takes a
 * snapshot: titles and enabled flags are worked out from the session while the table is built, and
 * each row carries an action that reads the session again when it runs. `rank` takes such a table
 * by value, drops the disabled rows and lets `score` judge the titles of the rest. The actions
 * hold plain pointers, so the session and the preferences must live as long as a row that may
 * still be performed.
 */
#include "studio/ui/commands/StudioCommands.h"

#include "studio/model/text/Localized.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/commands/SessionCommands.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <utility>

namespace quorl::studio::StudioCommands {
namespace {

QString text(std::string_view english) { return QString::fromStdString(localized(english)); }

// The start of each user-perceived character of `s`, then its length.
void graphemes(const QString& s, std::vector<qsizetype>& starts) {
    // The result has one entry more than there are characters: "ab" gives 0, 1, 2, and character i
    // runs from starts[i] to starts[i + 1]. An empty string gives the single entry 0, so callers
    // may subtract 1 from the size without wrapping.
    starts.clear();
    bool plain = true;
    // Below 0x80 each code unit is a character of its own, except that a carriage return and a
    // line feed together count as one. A carriage return therefore sends the text to the boundary
    // finder too.
    for (QChar c : s)
        if (c.unicode() >= 0x80 || c == u'\r') {
            plain = false;
            break;
        }
    if (plain) {
        for (qsizetype i = 0; i <= s.size(); ++i) starts.push_back(i);
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    starts.push_back(0);
    while (finder.toNextBoundary() > 0) starts.push_back(finder.position());
    // Callers read the end of the last character from the last entry, so that entry has to be the
    // length.
    if (starts.back() != s.size()) starts.push_back(s.size());
}

// One perceived character may be several code units; it counts as white space only when all of
// them do.
bool whiteSpace(QStringView character) {
    return std::all_of(character.begin(), character.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

// Walks the title once from left to right: each query character takes the first equal title
// character behind the previous match, and nothing is tried again. All query characters must be
// found in order, though not side by side.
std::optional<int> score(const QString& query, const QString& title) {
    // The buffers keep their capacity between calls, which saves allocations when a whole table is
    // scored; `graphemes` clears them before use.
    thread_local std::vector<qsizetype> needleStarts, titleStarts;
    const QString needleText = query.toLower();
    graphemes(needleText, needleStarts);
    bool any = false;
    for (std::size_t i = 0; i + 1 < needleStarts.size() && !any; ++i)
        any = !whiteSpace(QStringView(needleText).mid(needleStarts[i], needleStarts[i + 1] - needleStarts[i]));
    // A query of nothing but white space matches every title with 0, so `rank` then keeps the
    // table's order.
    if (!any) return 0;

    // The starts are taken from the lowered copy and not from `title`, because lowering can change
    // a string's length.
    const QString hay = title.toLower();
    graphemes(hay, titleStarts);
    const std::size_t n = titleStarts.size() - 1;
    auto at = [&](std::size_t k) {
        return QStringView(hay).mid(titleStarts[k], titleStarts[k + 1] - titleStarts[k]);
    };
    int total = 0;
    std::size_t p = 0;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i + 1 < needleStarts.size(); ++i) {
        const QStringView wanted = QStringView(needleText).mid(needleStarts[i], needleStarts[i + 1] - needleStarts[i]);
        if (whiteSpace(wanted)) continue;
        std::size_t k = p;
        while (k < n && at(k) != wanted) ++k;
        if (k >= n) return std::nullopt;
        // A match right behind the previous one earns 6, any other 1, and the start of a word adds
        // 8. For "New Bus", the query "nb" earns 9 + 9 = 18 and "ne" earns 9 + 6 = 15, so initials
        // beat a run of the same length.
        total += previous && k == *previous + 1 ? 6 : 1;
        // The test for 0 has to come first: k is unsigned, and k - 1 would wrap to a huge index.
        if (k == 0 || at(k - 1) == u" ") total += 8;
        previous = k;
        p = k + 1;
    }
    // One point goes for every eight whole characters of the title, so the shorter of two equal
    // matches leads: 20 characters cost 2. The total can fall below zero, as 1 - 5 = -4 for a lone
    // hit inside a word of a 40-character title; that is still a match, since only an empty
    // optional means none.
    return total - static_cast<int>(n / 8);
}

std::vector<StudioCommand> rank(std::vector<StudioCommand> table, const QString& query) {
    // Disabled rows go before the query is looked at, so they are absent from the unfiltered list
    // as well.
    table.erase(std::remove_if(table.begin(), table.end(), [](const StudioCommand& c) { return !c.enabled; }),
                table.end());
    if (query.isEmpty()) return table;
    std::vector<std::pair<int, StudioCommand>> scored;
    scored.reserve(table.size());
    // The title is read before its row is moved out. `table` is this function's own copy, so
    // leaving moved-from rows in it harms no caller.
    for (StudioCommand& command : table)
        if (auto value = score(query, command.title)) scored.emplace_back(*value, std::move(command));
    // The sort must be stable: equal scores are common, and their rows have to stay in table
    // order.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<StudioCommand> ranked;
    ranked.reserve(scored.size());
    for (auto& [value, command] : scored) ranked.push_back(std::move(command));
    return ranked;
}

std::vector<StudioCommand> all(Session& session, Preferences& preferences) {
    const Selection& selection = session.selection();
    const std::optional<Track> primary = session.primaryTrack();
    const bool playing = session.transportClock().isPlaying();
    // These flags are fixed for the table being built. After the selection changes, the table has
    // to be built again for the enabled states to follow.
    const bool clips = !selection.clipIDs.empty();
    const bool notes = !selection.noteIDs.empty();
    const bool tracks = !selection.trackIDs.empty();
    // The actions run after this call has returned, so they capture these pointers by value;
    // capturing the local variables by reference would leave them dangling.
    Session* s = &session;
    Preferences* prefs = &preferences;

    std::vector<StudioCommand> table;
    table.reserve(42);
    // `title` arrives already translated, while `group` is translated here. Null `glyphs` give a
    // row without a shortcut label, which differs from an empty label.
    auto add = [&](std::string id, QString title, const char* group, const char* glyphs, bool enabled,
                   std::function<void()> perform) {
        std::optional<QString> shortcut;
        if (glyphs != nullptr) shortcut = shortcutText(QString::fromUtf8(glyphs));
        table.push_back({std::move(id), std::move(title), text(group), std::move(shortcut), enabled, std::move(perform)});
    };

    add("play", text(playing ? "Stop" : "Play"), "Transport", "Space", true, [s] { s->transport().togglePlayback(); });
    add("record", text(session.transport().isRecording() ? "Stop Recording" : "Record"), "Transport", "R", true,
        [s] { s->toggleRecording(); });
    // Arming needs a primary track that has an audio input chosen or takes notes.
    const bool armable = primary && (primary->input.audio != AudioInput::none || primary->input.notes);
    add("arm", text("Arm Selected Track for Recording"), "Tracks", nullptr, armable, [s] {
        // The primary track is looked up again here, because the selection may have changed since
        // the row was built; with none left, nothing happens.
        if (auto track = s->primaryTrack()) s->transport().toggleArm(track->id);
    });
    add("start", text("Go to Start"), "Transport", "↩", true, [s] { SessionCommands::goToStart(*s); });
    add("loop", text(session.transport().loopEnabled() ? "Turn Loop Off" : "Turn Loop On"), "Transport", "L", true,
        [s] { s->transport().toggleLoop(); });
    add("loop-selection", text("Loop Selected Clips"), "Transport", nullptr, clips, [s] { s->loopSelection(); });
    add("metronome", text(session.transport().metronomeEnabled() ? "Turn Metronome Off" : "Turn Metronome On"), "Transport", "K",
        true, [s] { s->transport().toggleMetronome(); });
    add("follow", text(session.followPlayhead() ? "Stop Following Playhead" : "Follow Playhead"), "Transport", "F",
        true, [s] { SessionCommands::toggleFollowPlayhead(*s); });
    add("return-on-stop",
        text(session.transport().returnToStartOnStop() ? "Keep Position on Stop" : "Return to Play Start on Stop"), "Transport",
        nullptr, true, [s] { s->transport().setReturnToStartOnStop(!s->transport().returnToStartOnStop()); });
    add("new-audio", text("New Audio Track"), "Tracks", "⌥⌘A", true,
        [s] { (void)s->tracks().addTrack(NewTrack::audio); });
    add("new-midi", text("New Instrument Track"), "Tracks", "⌥⌘N", true, [s] { (void)s->tracks().addTrack(NewTrack::instrument); });
    add("new-bus", text("New Bus"), "Tracks", "⌥⌘B", true, [s] { (void)s->tracks().addTrack(NewTrack::bus); });
    add("group-bus", text("Group Selected Tracks into Bus"), "Tracks", "⌘G", primary.has_value(),
        [s] { s->groupSelectedTracks(); });
    add("delete-track", text("Delete Selected Tracks"), "Tracks", nullptr, tracks, [s] { s->requestTrackDeletion(); });
    add("mute", text("Mute or Unmute Selected Tracks"), "Tracks", "⇧M", primary.has_value(),
        [s] { s->tracks().toggleMute(s->selectedTrackIDs()); });
    add("mute-clips", text("Mute or Unmute Selected Clips"), "Edit", "M", clips, [s] {
        const auto& ids = s->selection().clipIDs;
        // The ids are copied into a list of their own, so the call does not depend on the live
        // selection set staying unchanged while clips are toggled.
        s->clips().toggleClipsMuted(std::vector<std::string>(ids.begin(), ids.end()));
    });
    add("solo", text("Solo or Unsolo Selected Tracks"), "Tracks", "S", primary.has_value(),
        [s] { s->tracks().toggleSolo(s->selectedTrackIDs()); });
    add("trim", text("Add Trim to Selected Track"), "Tracks", nullptr, primary.has_value(), [s] {
        if (auto track = s->primaryTrack()) s->tracks().addTrim(track->id);
    });
    add("split", text("Split at Playhead"), "Edit", "⌘T", true, [s] { s->splitAtPlayhead(); });
    add("duplicate", text("Duplicate"), "Edit", "⌘D", clips || notes, [s] { s->duplicateSelection(false); });
    add("duplicate-linked", text("Duplicate Linked"), "Edit", "⇧⌘D", clips, [s] { s->duplicateSelection(true); });
    add("repeat", text("Repeat Clips…"), "Edit", "⌘R", clips, [s] { s->promptRepeat(false); });
    // Two things are required here: clips to copy and a loop range to fill.
    add("fill-loop", text("Fill Loop with Copies"), "Edit", nullptr, clips && session.transport().loopRange().has_value(),
        [s] { s->clips().fillLoopWithSelection(false); });
    add("make-unique", text("Make Clips Unique"), "Edit", nullptr, session.selectionHasLinkedClips(),
        [s] { s->clips().makeSelectionUnique(); });
    add("duplicate-track", text("Duplicate Track"), "Tracks", "⌥⌘D", primary.has_value(), [s] {
        if (auto track = s->primaryTrack()) (void)s->tracks().duplicateTrack(track->id);
    });
    add("delete", text("Delete Selection"), "Edit", "⌫", true, [s] { s->deleteSelection(); });
    add("quantize", text("Quantize Notes"), "Edit", "Q", session.notes().editorClip().has_value(),
        [s] { s->notes().quantizeSelectedNotes(); });
    // The undo and redo titles come from the session as they are and do not pass through `text`.
    add("undo", QString::fromStdString(session.undoTitle()), "Edit", "⌘Z", session.canUndo(), [s] { s->undo(); });
    add("redo", QString::fromStdString(session.redoTitle()), "Edit", "⇧⌘Z", session.redoTargetID().has_value(),
        [s] { s->redo(); });
    add("import", text("Import Audio…"), "File", "⌘I", true, [s] { s->presentImportPanel(std::nullopt); });
    add("save", text("Save"), "File", "⌘S", true, [s] { s->saveInBackground(); });
    add("save-as", text("Save As…"), "File", "⇧⌘S", true, [s] { (void)s->saveAs(); });
    add("open", text("Open Project…"), "File", "⌘O", true, [s] { s->presentOpenPanel(); });
    add("new", text("New Project"), "File", "⌘N", true, [s] { SessionCommands::newProject(*s); });
    add("demo", text("Load Demo Session"), "File", nullptr, true, [s] { s->loadDemo(); });
    add("fit", text("Zoom to Fit"), "View", "Z", true, [s] { SessionCommands::zoomToFit(*s); });
    add("mixer", text("Show Mixer"), "View", "X", true, [s] {
        if (s->lowerPanel() != LowerPanel::mixer) s->setLowerPanel(LowerPanel::mixer);
    });
    add("editor", text("Show Editor"), "View", "E", true, [s] {
        if (s->lowerPanel() != LowerPanel::editor) s->setLowerPanel(LowerPanel::editor);
    });
    add("pads", text(TrackpadPads::of(session).isActive() ? "Stop Trackpad Pads" : "Trackpad Pads"), "Play", "⌥⌘P",
        true, [s] { SessionCommands::toggleTrackpadPads(*s); });
    add("library", text(session.showsLibrary() ? "Hide Library" : "Show Library"), "View", "Y", true,
        [s] { s->setShowsLibrary(!s->showsLibrary()); });
    add("transport-place",
        text(preferences.boolean("pref.transportAtBottom") ? "Move the Transport to the Top"
                                                           : "Move the Transport to the Bottom"),
        "View", nullptr, true, [prefs] { prefs->set("pref.transportAtBottom", !prefs->boolean("pref.transportAtBottom")); });
    add("inspector", text(session.showsInspector() ? "Hide Inspector" : "Show Inspector"), "View", "I", true,
        [s] { s->setShowsInspector(!s->showsInspector()); });

    // Each action keeps its own copy of the song, so it does not refer back to the list being
    // walked. The prefixes "demo-", "grid-" and "meter-" keep the ids of the generated rows apart
    // from each other.
    for (const Session::DemoSong& song : Session::demoSongs())
        table.push_back({"demo-" + song.name, text("Open Demo: ") + QString::fromStdString(song.name), text("File"),
                         std::nullopt, true, [s, song] { s->openDemoSong(song); }});
    // The id is made from the raw value and only the title is translated, so an id stays the same
    // in every language.
    for (GridDivision division : allGridDivisions)
        table.push_back({"grid-" + std::string(rawValue(division)),
                         text("Snap Grid: ") + QString::fromStdString(title(division)), text("Grid"), std::nullopt,
                         true, [s, division] {
                             if (s->grid() != division) s->setGrid(division);
                         }});
    static constexpr std::array<std::pair<int, int>, 5> meters{{{4, 4}, {3, 4}, {6, 8}, {5, 4}, {7, 8}}};
    for (auto [numerator, denominator] : meters) {
        const QString n = QString::number(numerator), d = QString::number(denominator);
        // 6/8 becomes the id "meter-6-8" and a title ending in "6/8". The init captures copy the
        // two numbers into plain ints, since C++17 does not allow a structured binding to be
        // captured by its name alone.
        table.push_back({"meter-" + n.toStdString() + "-" + d.toStdString(), text("Time Signature ") + n + "/" + d,
                         text("Project"), std::nullopt, true,
                         [s, numerator = numerator, denominator = denominator] {
                             s->transport().setMeter(numerator, denominator);
                         }});
    }
    return table;
}

} // namespace quorl::studio::StudioCommands
