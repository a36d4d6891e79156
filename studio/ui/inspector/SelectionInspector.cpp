/*
 * Builds the inspector's sections from the session's current selection and keeps them in step by
 * building them again. Session signals reach scheduleRebuild, which folds a burst of them into one
 * queued rebuild and puts it off while a slider is dragged; ParameterSliderDrags::settled then
 * starts it again. rebuild retires the old content widget with its controls and fills a new one
 * from top to bottom. Only the TrackInspector is carried over, and only while the primary track
 * keeps its id.
 */
#include "studio/ui/inspector/SelectionInspector.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "studio/model/values/Grid.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/inspector/InspectorParts.h"
#include "studio/ui/inspector/InspectorValues.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/inspector/TrackInspector.h"
#include "studio/ui/pianoroll/LabeledValue.h"

namespace quorl::studio {

namespace selection_inspector {

QString text(std::string_view s) { return QString::fromStdString(localized(s)); }
QString number(std::int64_t n) { return QString::number(n); }

QWidget* column(QWidget* parent, int spacing) {
    auto* content = new QWidget(parent);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return content;
}

// The cast is unchecked, so this takes only widgets made by column, whose layout is a QVBoxLayout.
QVBoxLayout* stackOf(QWidget* content) { return static_cast<QVBoxLayout*>(content->layout()); }

// A grid of title-and-value pairs, two to a row.
QGridLayout* pairGrid(int rowSpacing) {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(rowSpacing);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return grid;
}

// A clip's name on at most two lines, the middle elided where it does not fit.
class TwoLineName final : public QLabel {
public:
    TwoLineName(QString name, QWidget* parent) : QLabel(parent), name_(std::move(name)) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // Ignored across, so that a long name's width hint cannot widen the inspector; the layout
        // sets the width and fit adapts the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Elides the full name_, not the text shown, so a widened label gets back what a narrow one
    // cut out. A 200-pixel label allows 2 × 200 − 24 = 376 pixels of text. Widths under 40 count
    // as 40, which still leaves 56 pixels before the layout has given the label a real width.
    void fit() {
        const QFontMetricsF metrics(font());
        const double line = std::max(40.0, double(width()));
        // Two lines' worth less a margin for where the wrap falls.
        const QString shown = metrics.elidedText(name_, Qt::ElideMiddle, std::max(line, 2 * line - 24));
        // A new text invalidates the layout and may lead to another resize, so an unchanged one is
        // left alone.
        if (text() != shown) setText(shown);
    }
    QString name_;
};

} // namespace selection_inspector

// Both ends start at the clock's own tempo, so a song without tempo changes gives a single figure.
// With 120 at the clock and changes to 140 and 97.5, the ends become 97.5 and 140 and the label
// shows both.
QString SelectionInspector::tempoLabel(const MusicalClock& clock) {
    double lowest = clock.tempo();
    double highest = clock.tempo();
    for (const TempoChange& change : clock.tempoChanges()) {
        lowest = std::min(lowest, change.tempo);
        highest = std::max(highest, change.tempo);
    }
    const std::string unit = localized(" BPM");
    if (lowest == highest) return QString::fromStdString(tempoText(clock.tempo()) + unit);
    return QString::fromStdString(tempoText(lowest) + "\u2013" + tempoText(highest) + unit);
}

SelectionInspector::SelectionInspector(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    // It paints nothing itself: a new width repaints only what its sections change.
    setAttribute(Qt::WA_StaticContents);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    // One loop can connect all of these because the signals share one signature; a signal with
    // other arguments would not compile in this list and needs its own connect.
    for (auto signal : {&Session::stateChanged, &Session::selectionChanged, &Session::focusChanged,
                        &Session::pluginGenerationChanged, &Session::visiblePluginWindowsChanged,
                        &Session::trackColorsChanged, &Session::editorClipIDChanged, &Session::midiSourcesChanged})
        connect(&session_, signal, this, &SelectionInspector::scheduleRebuild);
    connect(&session_.clips(), &Clips::clipSelectionChanged, this, &SelectionInspector::scheduleRebuild);
    // This comes after a drag of any slider, wherever it is, so the flag lets it through only when
    // a rebuild was put off here.
    connect(&ParameterSliderDrags::shared(), &ParameterSliderDrags::settled, this, [this] {
        if (!waitsForDrags_) return;
        waitsForDrags_ = false;
        scheduleRebuild();
    });
    rebuild();
}

// Several signals from one edit end in one rebuild: the first queues the call and the rest return
// at pending_. The call is bound to this object, so Qt drops it if the inspector is destroyed
// first.
void SelectionInspector::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    // On a later turn: the change may come from inside a control of this very view.
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before anything is built, so a change signalled during the rebuild queues
        // another one instead of being lost.
        pending_ = false;
        // A slider under the pointer is never replaced: this waits for the drag to end.
        if (ParameterSlider::dragsUnderWay() > 0) {
            // Only noted: queueing another attempt here would repeat it on every turn until the
            // drag ends. Further changes during the drag set the flag again, and a single rebuild
            // follows.
            waitsForDrags_ = true;
            return;
        }
        rebuild();
    }, Qt::QueuedConnection);
}

// Compares with titles as shown, so the caller passes localized text, with the count where there
// is one ("3 notes"). The view's own sections come before the track inspector's; the result is
// null when neither has the title.
InspectorSection* SelectionInspector::section(const QString& title) const {
    for (InspectorSection* s : sections_)
        if (s->title == title) return s;
    if (track_ != nullptr)
        for (InspectorSection* s : track_->sections())
            if (s->title == title) return s;
    return nullptr;
}

// content_ must already be the new column: the section becomes its child and is deleted with it.
// The order of the calls is the order on screen.
void SelectionInspector::addSection(const QString& title, QWidget* content) {
    auto* section = new InspectorSection(title, content, content_);
    sections_.push_back(section);
    static_cast<QVBoxLayout*>(content_->layout())->addWidget(section);
}

void SelectionInspector::rebuild() {
    ++rebuilds_;
    // The track inspector stays while the primary track does: it takes the new values itself.
    const std::optional<Track> primary = session_.primaryTrack();
    TrackInspector* kept = nullptr;
    if (track_ != nullptr && primary && track_->track().id == primary->id) {
        kept = track_;
        // Moved out of the old content first, since as its child it would be deleted along with
        // it.
        kept->setParent(this);
    }
    if (content_ != nullptr) {
        // Later, not now: this may run under a handler of one of the old controls.
        content_->hide();
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    // These point into the retired content. They are cleared before the new sections are made, so
    // velocity_ stays null when no notes section follows.
    sections_.clear();
    track_ = nullptr;
    velocity_ = nullptr;
    if (kept != nullptr) kept->hide();
    content_ = selection_inspector::column(this, 0);

    const std::vector<MidiNote> notes = session_.notes().selectedNotes();
    if (session_.focus() == EditingFocus::pianoRoll && !notes.empty()) {
        const QString title = notes.size() == 1 ? selection_inspector::text("Note")
                                                : selection_inspector::number(std::int64_t(notes.size())) +
                                                      selection_inspector::text(" notes");
        addSection(title, notesSection());
    }

    // Without selected clips there is nothing to look up among every clip of the song.
    const std::vector<Clip> clips =
        session_.selection().clipIDs.empty() ? std::vector<Clip>{} : session_.clips().selectedClips();
    if (clips.size() == 1) {
        addSection(selection_inspector::text(clips.front().midi() ? "MIDI clip" : "Audio clip"),
                   clipSection(clips.front()));
    } else if (clips.size() > 1) {
        addSection(selection_inspector::number(std::int64_t(clips.size())) + selection_inspector::text(" clips"),
                   severalClipsSection());
    }

    if (primary) {
        if (kept != nullptr) {
            track_ = kept;
            track_->setParent(content_);
            track_->setTrack(*primary);
        } else {
            track_ = new TrackInspector(session_, *primary, content_);
        }
        static_cast<QVBoxLayout*>(content_->layout())->addWidget(track_);
        // setParent hides a widget, so a kept inspector has to be shown again.
        track_->show();
    } else if (clips.empty()) {
        const auto& palette = ThemeStore::shared().palette();
        QLabel* hint = inspectorText(selection_inspector::text("Select a track or clip to see and change its details. "
                                                               "Everything here is also undoable."),
                                     11.5, QFont::Normal, palette.muted, false, nullptr);
        hint->setWordWrap(true);
        addSection(selection_inspector::text("Nothing selected"), hint);
    }

    addSection(selection_inspector::text("Project"), projectSection());
    static_cast<QVBoxLayout*>(content_->layout())->addStretch(1);
    stack_->addWidget(content_);
}

// Reads the selected notes itself and does not depend on rebuild's list. Only a single note gets
// the line with pitch and length.
QWidget* SelectionInspector::notesSection() {
    const auto& palette = ThemeStore::shared().palette();
    QWidget* content = selection_inspector::column(nullptr, 10);
    QVBoxLayout* stack = selection_inspector::stackOf(content);
    const std::vector<MidiNote> notes = session_.notes().selectedNotes();
    const MusicalClock& clock = session_.state().clock;
    if (notes.size() == 1) {
        const QString line = QString::fromStdString(Pitch::name(notes.front().pitch) + " · " +
                                                    clock.lengthLabel(notes.front().length));
        stack->addWidget(inspectorText(line, 13, QFont::DemiBold, palette.silver, false, content));
    }
    const int average = averageVelocity(notes);
    auto* row = new QHBoxLayout;
    row->addWidget(inspectorText(selection_inspector::text("Velocity"), 11, QFont::Normal, palette.muted, false,
                                 content));
    row->addStretch(1);
    Session* s = &session_;
    // The entered value is a new average, applied to each note as one difference, so the notes
    // keep their accents. Velocities 60, 80 and 100 average 80; entering 90 adds 10 and gives 70,
    // 90 and 110. Entering 127 adds 47, and the loudest note stops at 127 instead of 147, so
    // differences can shrink at the ends of the range.
    velocity_ = new DragNumberField(
        average, NumberRange{1, 127}, 1,
        [](double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }, 48, {},
        [s, average](double v) {
            // A NaN would pass through clamp unchanged, and casting it to int is undefined.
            if (!std::isfinite(v)) return;
            const int delta = static_cast<int>(std::trunc(std::clamp(v, 1.0, 127.0))) - average;
            s->notes().transformSelectedNotes(localized("Velocity"), [delta](NoteWrite& note) {
                note.velocity = std::clamp(note.velocity + delta, 1, 127);
            });
        },
        content);
    velocity_->setAccessibleName(selection_inspector::text("Velocity"));
    row->addWidget(velocity_);
    stack->addLayout(row);

    auto* transpose = new QHBoxLayout;
    transpose->setSpacing(6);
    for (const auto& [label, semitones] :
         {std::pair{"−12", -12}, std::pair{"−1", -1}, std::pair{"+1", 1}, std::pair{"+12", 12}}) {
        // A plain copy, since a lambda cannot capture a structured binding before C++20.
        const int by = semitones;
        transpose->addWidget(chipButton(QString::fromUtf8(label), false, [s, by] { s->nudgeSelectedNotes(by, 0); },
                                        content));
    }
    transpose->addStretch(1);
    stack->addLayout(transpose);
    return content;
}

QWidget* SelectionInspector::clipSection(const Clip& clip) {
    const auto& palette = ThemeStore::shared().palette();
    QWidget* content = selection_inspector::column(nullptr, 10);
    QVBoxLayout* stack = selection_inspector::stackOf(content);
    const ProjectState& state = session_.state();
    const MusicalClock& clock = state.clock;

    QLabel* header = nullptr;
    if (const AudioClip* audio = clip.audio()) {
        const QString name = QString::fromStdString(audio->name);
        header = new selection_inspector::TwoLineName(name, content);
        explainName(header, name);
    } else {
        header = new QLabel(content);
        header->setTextFormat(Qt::PlainText);
        header->setText(QString::fromStdString(midiClipHeader(*clip.midi(), state)));
    }
    header->setFont(controlFont(13, QFont::DemiBold));
    setTextColor(*header, paletteColor(palette.silver));
    stack->addWidget(header);

    QGridLayout* grid = selection_inspector::pairGrid(6);
    const QString starts = QString::fromStdString(clock.barsBeatsLabel(clipStartTicks(clip, clock)));
    // A MIDI clip is measured in ticks and shown as a musical length, an audio clip as a time. The
    // start is in bars and beats for both.
    const QString length = clip.midi()
                               ? QString::fromStdString(clock.lengthLabel(midiClipLengthTicks(*clip.midi(), clock)))
                               : QString::fromStdString(MusicalClock::timeLabel(clip.audio()->length));
    grid->addWidget(new LabeledValue(selection_inspector::text("Starts"), starts, content), 0, 0);
    grid->addWidget(new LabeledValue(selection_inspector::text("Length"), length, content), 0, 1);
    stack->addLayout(grid);

    Session* s = &session_;
    // A copy, because clip refers into rebuild's local list, which is gone by the time the button
    // is clicked.
    const std::string id = clip.id();
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    // Edit names its clip by id; Split and Loop act on what the session has selected at the click,
    // as do the buttons for several clips.
    actions->addWidget(chipButton(
            selection_inspector::text("Edit"), true, [s, id] { s->notes().openEditor(id); }, content));
    QPushButton* split = chipButton(selection_inspector::text("Split"), false, [s] { s->splitAtPlayhead(); }, content);
    Explained::attach(split, explained(selection_inspector::text("Split at playhead (Ctrl+T)")));
    actions->addWidget(split);
    actions->addWidget(chipButton(selection_inspector::text("Loop"), false, [s] { s->loopSelection(); }, content));
    actions->addStretch(1);
    stack->addLayout(actions);
    return content;
}

QWidget* SelectionInspector::severalClipsSection() {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    Session* s = &session_;
    row->addWidget(chipButton(selection_inspector::text("Duplicate"), false, [s] { s->duplicateSelection(false); },
                              content));
    row->addWidget(chipButton(selection_inspector::text("Loop"), false, [s] { s->loopSelection(); }, content));
    row->addWidget(chipButton(selection_inspector::text("Delete"), false, [s] { s->deleteSelection(); }, content));
    row->addStretch(1);
    return content;
}

QWidget* SelectionInspector::projectSection() {
    auto* content = new QWidget;
    QGridLayout* grid = selection_inspector::pairGrid(8);
    content->setLayout(grid);
    const ProjectState& state = session_.state();
    const MusicalClock& clock = state.clock;
    // Counted in place: a list of every clip only to take its length copied each of them.
    const std::size_t clips = state.audioClips.notes().size() + state.midiClips.notes().size();
    // The titles are lookup keys, localized only when each pair is built.
    const std::pair<const char*, QString> pairs[] = {
        {"Tracks", selection_inspector::number(std::int64_t(state.tracks.notes().size()))},
        {"Clips", selection_inspector::number(std::int64_t(clips))},
        {"Length", QString::fromStdString(MusicalClock::timeLabel(state.contentEnd()))},
        {"Tempo", tempoLabel(clock)},
        {"Time signature", QString::number(clock.numerator()) + "/" + QString::number(clock.denominator())},
        {"Devices", selection_inspector::number(std::int64_t(state.processors.notes().size()))},
    };
    int index = 0;
    for (const auto& [title, value] : pairs) {
        auto* pair = new LabeledValue(selection_inspector::text(title), value, content);
        pair->setAccessibleName(selection_inspector::text(title));
        pair->setAccessibleDescription(value);
        // Two to a row: the fourth pair, index 3, lands in row 1, column 1, and the six pairs fill
        // three rows.
        grid->addWidget(pair, index / 2, index % 2);
        ++index;
    }
    return content;
}

} // namespace quorl::studio
