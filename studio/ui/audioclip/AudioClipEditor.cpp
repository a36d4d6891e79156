/*
 * Builds the editor for one audio clip: a toolbar for view, warp and tempo above a body that holds
 * either the pitch panel or the sound bar with its canvas. The editor works on its own copy of the
 * clip; actions go to the session, and its stateChanged signal brings the result back through
 * setClip, which decides what to refresh or rebuild. The tempo text is shared: typing, detecting
 * and scaling write it, while warping and setting the project tempo read it. The toolbar has to
 * exist before refreshTempo first runs, because that fills in its widgets.
 */
#include "studio/ui/audioclip/AudioClipEditor.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/audioclip/ClipEditorCanvas.h"
#include "studio/ui/audioclip/ClipEditorCanvasView.h"
#include "studio/ui/audioclip/ClipSoundBar.h"
#include "studio/ui/audioclip/ClipTempoRules.h"
#include "studio/ui/controls/panes/WrappingRow.h"
#include "studio/ui/controls/text/ElidingLabel.h"
#include "studio/ui/audioclip/pitch/PitchEditorPanel.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

namespace audioclipeditor {

QString editorText(std::string_view english) { return QString::fromStdString(localized(english)); }

// The parent owns the button, so callers keep a plain pointer. The same holds for smallLabel.
QPushButton* chip(const QString& title, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    ChipButtonStyle::apply(button, prominent);
    return button;
}

QLabel* smallLabel(const QString& title, std::uint32_t colour, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    // Plain text keeps a title from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(11));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, paletteColor(colour));
    label->setPalette(p);
    return label;
}

} // namespace audioclipeditor

using audioclipeditor::editorText;

// The session is held by reference and must outlive the editor. The tempo text passed in doesn't
// last: refreshTempo at the end of the set-up replaces it with the clip's recorded or known tempo,
// or with nothing.
AudioClipEditor::AudioClipEditor(Session& session_, AudioClip clip_, QString tempoText_, std::string viewKey_,
                                 QWidget* parent)
    : QWidget(parent), session(session_), clip(std::move(clip_)), tempoText(std::move(tempoText_)),
      viewKey(std::move(viewKey_)) {
    setObjectName(QStringLiteral("audioClipEditor"));
    const Palette& palette = ThemeStore::shared().palette();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette ground = bar->palette();
    ground.setColor(QPalette::Window, paletteColor(palette.surface));
    bar->setPalette(ground);
    // 36 points tall; a second line where the editor is too narrow for one.
    auto* row = new WrappingRow(bar, 10, 36);
    row->setContentsMargins(12, 0, 12, 0);

    auto* dot = new QLabel(bar);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                           .arg(toQColor(session.trackColor(clip.trackID)).name()));
    // Up to 180 points, giving way to the toolbar's controls in a narrow editor.
    auto* name = new ElidingLabel(QString::fromStdString(clip.name), Qt::ElideMiddle, 40, bar);
    name->setFont(controlFont(12, QFont::DemiBold));
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, paletteColor(palette.silver));
    name->setPalette(namePalette);
    name->setMaximumWidth(180);
    name_ = name;
    length_ = audioclipeditor::smallLabel({}, palette.dim, bar);
    length_->setFont(controlFont(11, QFont::Normal, true));

    std::vector<SegmentBar::Item> items{
        segmentItem(QStringLiteral("waveform"), editorText("Waveform")), segmentItem(QStringLiteral("spectrum"), editorText("Spectrum")),
        segmentItem(QStringLiteral("pitch"), editorText("Pitch"))};
    // The chooser has no view of its own: it reads view() and writes through setView, so the
    // stored preference decides what is shown.
    auto* chooser = new SegmentBar(
        editorText("View"),
        bindSegmentBar<QString>([this] { return QString::fromStdString(view()); },
                                [this](const QString& v) { setView(v.toStdString()); }),
        std::move(items), 20, false,
        editorText("The waveform (timing and sound), its spectrum (frequencies over time, for finding noise and hum), or "
             "the notes sung in it (pitch)"),
        bar);

    warpChip = audioclipeditor::chip(editorText("Warp"), false, bar);
    // The help starts empty and is kept, because its wording depends on whether the clip is
    // warped; refreshToolbar fills it in.
    warpHelp_ = Explained::attach(warpChip, explained(QString()));
    QObject::connect(warpChip, &QPushButton::clicked, this, [this] { toggleWarp(); });

    auto* tempoLabel = audioclipeditor::smallLabel(editorText("Tempo"), palette.muted, bar);
    Explained::attach(tempoLabel, explained(editorText("The tempo the audio was played at")));
    tempoField = new QLineEdit(bar);
    tempoField->setPlaceholderText(QStringLiteral("?"));
    tempoField->setAccessibleName(editorText("Clip tempo"));
    tempoField->setFixedWidth(58);
    Explained::attach(tempoField, explained(editorText("The tempo the audio was played at. Enter to warp it from this tempo.")));
    // textEdited is sent for typing only, not for setText, so setTempoText doesn't come back
    // through here. The text is kept as typed, number or not, and nothing is warped until Enter.
    QObject::connect(tempoField, &QLineEdit::textEdited, this, [this](const QString& typed) {
        tempoText = typed;
        refreshToolbar();
    });
    QObject::connect(tempoField, &QLineEdit::returnPressed, this, [this] { applyTempo(); });
    detectButton = new ToolButton(QStringLiteral("wand.and.stars"), detectHelp(), false, 28, [this] { detect(); }, bar);
    detectHelp_ = Explained::attach(detectButton, explained(detectHelp()));
    halfChip = audioclipeditor::chip(QStringLiteral("÷2"), false, bar);
    Explained::attach(halfChip, explained(editorText("Half the tempo (the beat is felt twice as long)")));
    QObject::connect(halfChip, &QPushButton::clicked, this, [this] { scaleTempo(0.5); });
    doubleChip = audioclipeditor::chip(QStringLiteral("×2"), false, bar);
    Explained::attach(doubleChip, explained(editorText("Double the tempo")));
    QObject::connect(doubleChip, &QPushButton::clicked, this, [this] { scaleTempo(2.0); });

    projectTempoChip = audioclipeditor::chip(editorText("Set Project Tempo"), false, bar);
    Explained::attach(projectTempoChip,
                      explained(editorText("Make this the project's tempo (detecting it first if it's unknown); the clip's "
                                     "downbeat lines up with a bar")));
    QObject::connect(projectTempoChip, &QPushButton::clicked, this, [this] { applyProjectTempo(); });
    stretching = audioclipeditor::smallLabel(editorText("Stretching…"), palette.dim, bar);

    samplerChip = audioclipeditor::chip(editorText("To Sampler"), false, bar);
    Explained::attach(samplerChip, explained(editorText("A new instrument track whose sampler plays this clip's audio")));
    // The clip is read when the button is clicked, so after setClip the button acts on the new
    // one.
    QObject::connect(samplerChip, &QPushButton::clicked, this, [this] {
        session.devices().sendToSampler(clip.sourceID, session.clips().sourceRange(clip), clip.name);
    });
    revealButton = new ToolButton(QStringLiteral("folder"), editorText("Show in File Manager"), false, 28, [this] {
        // The folder that holds the file, never the file itself: opening the file would run
        // whatever the system pairs with its type.
        if (const AudioSource* source = session.state().source(clip.sourceID)) {
            const std::filesystem::path folder = std::filesystem::path(source->path).parent_path();
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        }
    }, bar);
    // The queued call below runs when this editor may no longer exist, so it captures a guarded
    // pointer to the session and nothing of the editor.
    QPointer<Session> owner(&session);
    closeButton = new ToolButton(QStringLiteral("xmark"), editorText("Close editor"), false, 28, [owner] {
        // Closing removes this editor: done after the click has returned.
        QMetaObject::invokeMethod(
            owner.data(),
            [owner] {
                if (!owner) return;
                owner->setEditorClipID(std::nullopt);
                // The panel goes to the mixer only if it still shows the editor; another panel
                // chosen in the meantime stays.
                if (owner->lowerPanel() == LowerPanel::editor) owner->setLowerPanel(LowerPanel::mixer);
            },
            Qt::QueuedConnection);
    }, bar);

    row->addWidget(dot);
    row->addWidget(name_);
    row->addWidget(length_);
    row->addWidget(chooser);
    auto* divider = new Hairline(true, false, bar);
    divider->setFixedHeight(16);
    row->addWidget(divider);
    row->addWidget(warpChip);
    auto* tempo = new QHBoxLayout;
    tempo->setSpacing(5);
    tempo->addWidget(tempoLabel);
    tempo->addWidget(tempoField);
    tempo->addWidget(audioclipeditor::smallLabel(editorText("BPM"), palette.muted, bar));
    tempo->addWidget(detectButton);
    tempo->addWidget(halfChip);
    tempo->addWidget(doubleChip);
    row->addLayout(tempo);
    row->addWidget(projectTempoChip);
    row->addWidget(stretching);
    row->addStretch();
    row->addWidget(samplerChip);
    row->addWidget(revealButton);
    row->addWidget(closeButton);
    column_->addWidget(bar);
    column_->addWidget(new Hairline(false, false, this));

    // The starting value for the comparison in the knownTemposChanged handler, which would
    // otherwise take a tempo already on show for a new one.
    if (const auto found = session.clips().knownTempos().find(clip.id); found != session.clips().knownTempos().end())
        knownShown_ = found->second;
    buildBody();
    refreshTempo();

    // If the clip is no longer in the session's state, the editor keeps its last copy. Passing
    // this as the context ends the connection with the editor, as it does for those below.
    QObject::connect(&session, &Session::stateChanged, this, [this] {
        if (const AudioClip* current = session.state().audioClip(clip.id)) setClip(*current);
        refreshToolbar();
    });
    // The signal covers all clips. Comparing with the tempo last shown keeps a change to another
    // clip from overwriting text that is being typed here.
    QObject::connect(&session.clips(), &Clips::knownTemposChanged, this, [this] {
        const auto found = session.clips().knownTempos().find(clip.id);
        const std::optional<ClipTempo> now =
            found != session.clips().knownTempos().end() ? std::optional(found->second) : std::nullopt;
        if (now != knownShown_) {
            knownShown_ = now;
            refreshTempo();
        }
    });
    QObject::connect(&session, &Session::renderingClipIDsChanged, this, [this] { refreshToolbar(); });
    QObject::connect(&session.clips(), &Clips::clipSelectionChanged, this, [this] {
        // There is no sound bar in the pitch view.
        if (soundBar != nullptr) soundBar->refresh();
    });
}

AudioClipEditor::~AudioClipEditor() = default;

std::string AudioClipEditor::view() const {
    // A missing or unknown preference counts as the waveform.
    const std::string stored = session.preferences().text(viewKey).value_or("waveform");
    return stored == "spectrum" || stored == "pitch" ? stored : "waveform";
}

// Compares the view in effect before and after, not the stored text: going from nothing stored to
// "waveform" changes nothing on screen and keeps the body.
void AudioClipEditor::setView(const std::string& value) {
    const std::string before = view();
    session.preferences().set(viewKey, value);
    if (view() != before) buildBody();
}

void AudioClipEditor::buildBody() {
    // The old body is deleted at once together with its children, so this must not be reached from
    // a handler of a widget inside it.
    if (body_ != nullptr) {
        column_->removeWidget(body_);
        delete body_;
    }
    // These pointed into the deleted body. Only those that suit the view are set again, and the
    // other methods test them for null before use.
    canvas = nullptr;
    pitch = nullptr;
    soundBar = nullptr;
    body_ = new QWidget(this);
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (view() == "pitch") {
        pitch = new PitchEditorPanel(session, clip, body_);
        stack->addWidget(pitch, 1);
    } else {
        soundBar = new ClipSoundBar(*this, body_);
        stack->addWidget(soundBar);
        stack->addWidget(new Hairline(false, true, body_));
        canvas = new ClipEditorCanvasView(session, body_);
        // Waveform and spectrum share one canvas class, and the second argument picks between
        // them. The body is still rebuilt when switching from one to the other.
        canvas->apply(clip.id, view() == "spectrum");
        stack->addWidget(canvas, 1);
    }
    column_->addWidget(body_, 1);
}

void AudioClipEditor::setClip(const AudioClip& next) {
    // Both comparisons must come before the copy is replaced, or they would compare the new clip
    // with itself.
    const bool otherClip = next.id != clip.id;
    const bool otherWarp = next.warp != clip.warp;
    clip = next;
    // Another clip needs everything anew: its known tempo, its tempo text, an empty selection,
    // since the old one referred to the previous clip, and a fresh body. The copy is already
    // replaced here, so buildBody uses the new clip.
    if (otherClip) {
        const auto found = session.clips().knownTempos().find(clip.id);
        knownShown_ = found != session.clips().knownTempos().end() ? std::optional(found->second) : std::nullopt;
        refreshTempo();
        session.clips().setClipSelection(std::nullopt);
        buildBody();
    } else if (otherWarp) {
        // For the same clip the tempo text is reloaded only when its markers changed. Any other
        // change to the session leaves a half-typed tempo alone.
        refreshTempo();
    }
    if (pitch != nullptr) pitch->setClip(clip);
    if (soundBar != nullptr) soundBar->refresh();
    refreshToolbar();
}

void AudioClipEditor::setTempoText(const QString& value) {
    tempoText = value;
    // Setting equal text would still move the cursor to the end and drop the selection, so it is
    // skipped.
    if (tempoField->text() != value) tempoField->setText(value);
    refreshToolbar();
}

// A warped clip shows the tempo recorded in its warp, an unwarped one the known tempo. With
// neither, the field is emptied and its placeholder shows. Whatever was typed is replaced.
void AudioClipEditor::refreshTempo() {
    if (!clip.warp.empty()) {
        const auto recorded = session.clips().recordedTempo(clip);
        setTempoText(recorded ? QString::fromStdString(Session::tempoText(*recorded)) : QString());
        return;
    }
    const auto found = session.clips().knownTempos().find(clip.id);
    setTempoText(found != session.clips().knownTempos().end() ? QString::fromStdString(Session::tempoText(found->second.bpm))
                                                      : QString());
}

// Works everything out again from the clip, the tempo text and the session, and changes none of
// them. That lets any handler call it, in any order and as often as it likes.
void AudioClipEditor::refreshToolbar() {
    const bool warped = !clip.warp.empty();
    warpChip->setText(warped ? editorText("Warped") : editorText("Warp"));
    ChipButtonStyle::apply(warpChip, warped);
    warpHelp_->setEntry(explained(warped ? editorText("It follows the project's tempo. Click to play it as recorded again.")
                                         : editorText("Follow the project's tempo, at the speed set beside it; pitch stays")));
    // Halving and doubling need a number to start from, so an empty or unreadable text disables
    // both.
    const bool isNumber = cliptempo::number(tempoText.toStdString()).has_value();
    halfChip->setEnabled(isNumber);
    doubleChip->setEnabled(isNumber);
    detectHelp_->setEntry(explained(detectHelp()));
    stretching->setVisible(session.renderingClipIDs().count(clip.id) > 0);
    // Without a source there is no path whose folder could be opened.
    revealButton->setVisible(session.state().source(clip.sourceID) != nullptr);
    length_->setText(QString::fromStdString(MusicalClock::timeLabel(clip.length)));
    // The cast holds because the constructor creates name_ as an ElidingLabel.
    static_cast<ElidingLabel*>(name_)->setFullText(QString::fromStdString(clip.name));
}

QString AudioClipEditor::detectHelp() const {
    const auto found = session.clips().knownTempos().find(clip.id);
    return QString::fromStdString(cliptempo::detectHelp(
        found != session.clips().knownTempos().end() ? std::optional(found->second) : std::nullopt));
}

// The clip's start counted in ticks from where the source's frame 0 would fall, the same anchor
// the arrangement's waveform uses. Two clock positions are subtracted because the ticks in a
// stretch depend on the tempo there, not just on its length. With a start of 48000 and an offset
// of 12000 at 48 kHz and a steady 120 BPM, the result is half a beat.
double AudioClipEditor::startTickInMarkers() const {
    const MusicalClock& clock = session.state().clock;
    return clock.ticksAtSample(double(clip.start)) - clock.ticksAtSample(double(clip.start - clip.sourceOffset));
}

void AudioClipEditor::toggleWarp() {
    if (!clip.warp.empty()) {
        // The id is copied because a state change during the call can replace clip through
        // setClip, and a reference into it would then change under the callee. The other local
        // copies of the id serve the same end.
        const std::string id = clip.id;
        session.clips().unwarpClip(id);
        return;
    }
    // Only a finite number is a tempo. An unknown one is detected first, as the wand would:
    // warping from the project's tempo would leave a loop played at another one off the grid.
    // Without a steady tempo the analysis says so and nothing is warped.
    const std::string id = clip.id;
    std::optional<double> tempo = cliptempo::number(tempoText.toStdString());
    if (!tempo) {
        const auto found = session.clips().analyzeTempo(id);
        if (!found) return;
        tempo = found->bpm;
    }
    session.clips().warpClip(id, *tempo, true);
}

// Runs on Enter and from the tempo actions below. A text that isn't accepted is replaced by the
// tempo the clip really has, and nothing is warped.
void AudioClipEditor::applyTempo() {
    const auto c = cliptempo::accepted(tempoText.toStdString());
    if (!c) {
        refreshTempo();
        return;
    }
    const auto recorded = session.clips().recordedTempo(clip);
    // With three or more markers and a recorded tempo, the existing markers are rescaled from the
    // old tempo to the new. All other clips, unwarped ones included, go through warpClip.
    if (clip.warp.size() >= 3 && recorded) {
        const std::vector<WarpMarker> markers = cliptempo::rescaled(clip.warp, startTickInMarkers(), *c, *recorded);
        const std::string id = clip.id;
        session.clips().setWarpMarkers(id, markers, localized("Warp from ") + Session::tempoText(*c) + " BPM");
        return;
    }
    session.clips().warpClip(clip.id, *c, true);
}

// The new value goes into the text and, if the clip has a known tempo, into that as well. A clip
// without one gets no entry; only its text changes.
void AudioClipEditor::scaleTempo(double factor) {
    const auto t = cliptempo::number(tempoText.toStdString());
    if (!t) return;
    const double x = cliptempo::scaled(*t, factor);
    setTempoText(QString::fromStdString(cliptempo::scaledText(*t, factor)));
    // This is a copy of the whole table: the entry is changed in it and the table handed back, so
    // the other clips' tempos are kept.
    auto known = session.clips().knownTempos();
    if (const auto found = known.find(clip.id); found != known.end()) {
        found->second.bpm = x;
        // This must come before setKnownTempos. The knownTemposChanged handler then finds no
        // difference and doesn't write the text again from the stored value.
        knownShown_ = found->second; // this text already shows it
        session.clips().setKnownTempos(known);
    }
    // A warped clip follows the new tempo at once; an unwarped one waits until it is warped.
    if (!clip.warp.empty()) applyTempo();
}

// The text decides the way taken. One that isn't accepted leaves the tempo to the session's own
// handling of the clip; one that matches the known tempo goes the same way; any other number is
// set as the project's tempo directly.
void AudioClipEditor::applyProjectTempo() {
    const auto c = cliptempo::accepted(tempoText.toStdString());
    if (!c) {
        session.clips().useClipTempoForProject(clip.id);
        return;
    }
    if (!clip.warp.empty()) {
        // A warped clip whose text differs from its recorded tempo is first warped again from the
        // text, so clip and project end up with the same number.
        if (const auto recorded = session.clips().recordedTempo(clip); recorded && std::abs(*recorded - *c) > 0.01) applyTempo();
    }
    // The tolerance absorbs the rounding of the shown text: a known 120.004 matches a text of 120,
    // while 120.5 doesn't and goes on to the transport below.
    if (const auto found = session.clips().knownTempos().find(clip.id);
        found != session.clips().knownTempos().end() && std::abs(found->second.bpm - *c) < 0.01) {
        session.clips().useClipTempoForProject(clip.id);
        return;
    }
    const MusicalClock& clock = session.state().clock;
    // In a song with tempo changes, the tempo is set at the playhead and the song's base tempo is
    // left alone.
    if (!clock.tempoChanges().empty()) {
        session.transport().setTempoAtPlayhead(*c);
        return;
    }
    // The session keeps a song tempo to hundredths within 20 to 400 BPM.
    session.transport().setTempo(*c);
}

void AudioClipEditor::detect() {
    // If the analysis finds no tempo, the text stays as it was. Detecting alone doesn't warp the
    // clip.
    if (const auto found = session.clips().analyzeTempo(clip.id)) setTempoText(QString::fromStdString(Session::tempoText(found->bpm)));
}

} // namespace quorl::studio
