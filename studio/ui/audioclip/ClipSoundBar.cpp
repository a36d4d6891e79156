/*
 * Builds the strip of sound controls for the editor's current clip, together with its stretch,
 * selection and recording menus. A change to a setting copies editor.clip.sound, alters one field
 * and sends the whole value to the session through commit. In the other direction, refresh writes
 * the clip's values into the widgets, and it has to run again after the clip or the selection
 * changes. The selection is shared through the session and decides which controls are visible,
 * which menu entries are enabled and what warpSelection works on. Edits to the recording itself
 * bypass commit and go from audioMenu to the session's audio and noise calls.
 */
#include "studio/ui/audioclip/ClipSoundBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <charconv>
#include <cmath>

#include "studio/ui/controls/panes/WrappingRow.h"
#include "studio/ui/controls/text/ElidingLabel.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/audioclip/AudioClipEditor.h"
#include "studio/ui/audioclip/ClipTempoRules.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

namespace soundbar {

namespace {

// std::to_chars ignores the locale, so the decimal sign is a point everywhere. Infinity and NaN
// are written as zero, and a number too long for the buffer, such as 1e300 in fixed notation,
// gives "0". The result is never empty, which signedFixed relies on.
std::string fixed(double value, int digits) {
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0, std::chars_format::fixed, digits);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The sign is judged from the finished text, so zero gets a plus: 0 with one digit gives "+0.0",
// and -3 gives "-3.0".
std::string signedFixed(double value, int digits) {
    std::string text = fixed(value, digits);
    if (text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

// Counts 48000 frames to the second, so 4800 frames give "100 ms". The word for none is kept for
// exactly zero; a fade of a few frames rounds to "0 ms".
std::string fadeLength(std::int64_t frames) {
    if (frames == 0) return localized("none");
    return fixed(double(frames) / 48000.0 * 1000.0, 0) + " ms";
}

} // namespace

std::string gainText(double decibels) { return signedFixed(decibels, 1) + " dB"; }

// Whole semitones are shown without decimals and others with two: 2 gives "+2 st" and -1.5 gives
// "-1.50 st".
std::string transposeText(double semitones) {
    return signedFixed(semitones, semitones == std::floor(semitones) ? 0 : 2) + " st";
}

std::string fadesText(std::int64_t fadeIn, std::int64_t fadeOut) {
    return localized("Fades ") + fadeLength(fadeIn) + " · " + fadeLength(fadeOut);
}

std::string gainItemText(double decibels) { return signedFixed(decibels, 0) + " dB"; }
// Zero is handled apart so that it reads "0 dBFS" and not "0.0 dBFS"; -0.3 gives "-0.3 dBFS".
std::string normalizeItemText(double dBFS) { return dBFS == 0 ? std::string("0 dBFS") : fixed(dBFS, 1) + " dBFS"; }
// The label for the edit has no plus sign, unlike the menu entry for it: 6 gives "Gain 6 dB" here
// and "+6 dB" from gainItemText.
std::string gainLabel(double decibels) { return localized("Gain ") + fixed(decibels, 0) + " dB"; }

QString barText(std::string_view english) { return QString::fromStdString(localized(english)); }

QLabel* barLabel(const QString& title, std::uint32_t colour, bool monospaced, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    // Plain text keeps Qt from reading markup into a title, which its automatic format detection
    // could otherwise do.
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(11, QFont::Normal, monospaced));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, paletteColor(colour));
    label->setPalette(p);
    return label;
}

} // namespace soundbar

using soundbar::barText;

// The callbacks read editor.clip when they run, so the bar can follow the editor to another clip
// without being rebuilt. The editor is held by reference and must outlive the bar. The child
// widgets belong to this widget through Qt's parent relation, and their order on screen is set by
// the addWidget calls further down, not by the order of creation.
ClipSoundBar::ClipSoundBar(AudioClipEditor& editor_, QWidget* parent) : QWidget(parent), editor(editor_) {
    const Palette& palette = ThemeStore::shared().palette();
    setAutoFillBackground(true);
    QPalette ground = this->palette();
    ground.setColor(QPalette::Window, paletteColor(palette.surface));
    setPalette(ground);
    // 32 points tall; a second line where the editor is too narrow for one.
    auto* row = new WrappingRow(this, 10, 32);
    row->setContentsMargins(12, 0, 12, 0);
    // The gain preview captures this reference. It stays bound to the session object itself, so it
    // remains valid after the constructor returns, as long as the session lives.
    Session& session = editor.session;

    // The first of the two session callbacks merely previews the sound; the second stores it as a
    // labelled edit. Both begin with the clip's stored sound, so the other settings pass through
    // unchanged.
    gainField = new DragNumberField(
        0, {-96, 24}, 0.5, [](double v) { return soundbar::gainText(v); }, 70,
        [this, &session](double v) {
            ClipSound sound = editor.clip.sound;
            sound.gainDB = v;
            session.clips().previewClipSound(editor.clip.id, sound);
        },
        [this](double v) {
            ClipSound sound = editor.clip.sound;
            sound.gainDB = v;
            commit(sound, localized("Clip Gain"));
        },
        this);
    gainField->setAccessibleName(barText("Gain"));
    Explained::attach(gainField, explained(barText("Drag up or down (Shift for fine steps) or double-click to type")));
    normalizeButton = new QPushButton(barText("Normalize"), this);
    ChipButtonStyle::apply(normalizeButton, false);
    Explained::attach(normalizeButton, explained(barText("Gain that brings the loudest moment to 0 dBFS")));
    // The needed gain depends on the audio, so the session works it out from the clip's id and
    // nothing is computed or committed here.
    QObject::connect(normalizeButton, &QPushButton::clicked, this, [this] { editor.session.clips().normalizeClip(editor.clip.id); });

    // The null argument stands where the gain field has its preview callback, so a new
    // transposition reaches the session through commit alone.
    transposeField = new DragNumberField(
        0, {-48, 48}, 1, [](double v) { return soundbar::transposeText(v); }, 64, nullptr,
        [this](double v) {
            ClipSound sound = editor.clip.sound;
            sound.transpose = v;
            commit(sound, localized("Transpose Clip"));
        },
        this);
    transposeField->setAccessibleName(barText("Transpose"));
    Explained::attach(transposeField, explained(barText("Semitones, timing kept (Shift-drag for cents)")));
    formants = new QCheckBox(barText("Formants"), this);
    formants->setFont(controlFont(11));
    Explained::attach(formants, explained(barText("Keep a voice's character when transposing (its formants stay put)")));
    // toggled fires for setChecked in code as well as for the user's click. Without the guard,
    // refresh would send a changed box straight back as a new edit. The buttons use clicked or
    // pressed, which setting their text doesn't trigger.
    QObject::connect(formants, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_) return;
        ClipSound sound = editor.clip.sound;
        sound.keepFormants = on;
        commit(sound, on ? localized("Keep Formants") : localized("Shift Formants"));
    });
    stretchButton = new QToolButton(this);
    stretchButton->setAutoRaise(true);
    stretchButton->setAccessibleName(barText("Stretch"));
    Explained::attach(stretchButton, explained(barText("How it's stretched when warped or transposed")));
    // Opens on press, and the menu is built anew each time, so its check mark fits the current
    // clip. popup doesn't wait for a choice, so the menu is released from its unique_ptr and
    // deleted by Qt on closing. The More and Audio buttons work the same way.
    QObject::connect(stretchButton, &QToolButton::pressed, this, [this] {
        QMenu* menu = stretchMenu().release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(stretchButton->mapToGlobal(QPoint(0, stretchButton->height())));
    });
    reverseButton = new QPushButton(this);
    QObject::connect(reverseButton, &QPushButton::clicked, this, [this] {
        ClipSound sound = editor.clip.sound;
        sound.reversed = !sound.reversed;
        // The label is chosen after the flag was flipped, so it names the state the clip is going
        // to.
        commit(sound, sound.reversed ? localized("Reverse Clip") : localized("Play Clip Forwards"));
    });
    fades = soundbar::barLabel({}, palette.dim, true, this);
    Explained::attach(fades, explained(barText("Drag the handles at the clip's top corners")));
    // The hint gives way first where the bar is narrow.
    auto* shortened = new ElidingLabel(barText("Drag across the waveform to select a part"), Qt::ElideRight, 40, this);
    shortened->setFont(controlFont(11));
    QPalette hintPalette = shortened->palette();
    hintPalette.setColor(QPalette::WindowText, paletteColor(palette.dim));
    shortened->setPalette(hintPalette);
    hint = shortened;
    range = soundbar::barLabel({}, palette.accent, true, this);
    warpSelectionButton = new QPushButton(barText("Warp Selection"), this);
    ChipButtonStyle::apply(warpSelectionButton, true);
    QObject::connect(warpSelectionButton, &QPushButton::clicked, this, [this] { warpSelection(); });
    moreButton = new QToolButton(this);
    moreButton->setText(barText("More"));
    moreButton->setAutoRaise(true);
    QObject::connect(moreButton, &QToolButton::pressed, this, [this] {
        QMenu* menu = moreMenu().release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(moreButton->mapToGlobal(QPoint(0, moreButton->height())));
    });

    row->addWidget(soundbar::barLabel(barText("Gain"), palette.muted, false, this));
    row->addWidget(gainField);
    row->addWidget(normalizeButton);
    auto* first = new Hairline(true, false, this);
    first->setFixedHeight(16);
    row->addWidget(first);
    row->addWidget(soundbar::barLabel(barText("Transpose"), palette.muted, false, this));
    row->addWidget(transposeField);
    row->addWidget(formants);
    row->addWidget(stretchButton);
    row->addWidget(reverseButton);
    audioButton = new QToolButton(this);
    audioButton->setText(barText("Audio"));
    audioButton->setAutoRaise(true);
    QObject::connect(audioButton, &QToolButton::pressed, this, [this] {
        QMenu* menu = audioMenu().release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(audioButton->mapToGlobal(QPoint(0, audioButton->height())));
    });
    // Attached with empty text and kept in a member, because refresh sets the wording according to
    // whether there is a selection.
    audioHelp_ = Explained::attach(audioButton, explained(QString()));
    row->addWidget(audioButton);
    auto* second = new Hairline(true, false, this);
    second->setFixedHeight(16);
    row->addWidget(second);
    row->addWidget(fades);
    // The stretch takes up the free width, so the hint and the selection controls sit at the right
    // end.
    row->addStretch();
    row->addWidget(hint);
    row->addWidget(range);
    row->addWidget(warpSelectionButton);
    row->addWidget(moreButton);
    // Must come last: refresh writes to controls created all through the constructor, including
    // audioHelp_.
    refresh();
}

// The session receives the whole ClipSound, not one field. Callers therefore start from a copy of
// the current sound, or they would reset the other settings.
void ClipSoundBar::commit(const ClipSound& sound, const std::string& label) {
    editor.session.clips().setClipSound(editor.clip.id, sound, label);
}

void ClipSoundBar::refresh() {
    // Stays true while the widgets are written and is dropped in the last line. An early return
    // added in between would leave it set, and the Formants box would then ignore the user.
    refreshing_ = true;
    const ClipSound& sound = editor.clip.sound;
    gainField->setValue(sound.gainDB);
    transposeField->setValue(sound.transpose);
    formants->setChecked(sound.keepFormants);
    // Keeping formants matters just for a transposed clip. At a transpose of 0 the box is disabled
    // but still shows the stored setting.
    formants->setEnabled(sound.transpose != 0);
    stretchButton->setText(QString::fromStdString(title(sound.stretchMode)));
    reverseButton->setText(sound.reversed ? barText("Reversed") : barText("Reverse"));
    ChipButtonStyle::apply(reverseButton, sound.reversed);
    fades->setText(QString::fromStdString(soundbar::fadesText(sound.fadeIn, sound.fadeOut)));
    const auto& selected = editor.session.clips().clipSelection();
    audioHelp_->setEntry(explained(selected ? barText("Edit the selected part of the recording")
                                            : barText("Edit the clip's recording: fades, gain, normalize, reverse, "
                                                      "noise (select a part for silence, delete and more)")));
    // The hint and the four selection controls take turns: exactly one of the two groups is shown.
    hint->setVisible(!selected);
    range->setVisible(selected.has_value());
    warpSelectionButton->setVisible(selected.has_value());
    moreButton->setVisible(selected.has_value());
    // The text needs no clearing without a selection, as its label is hidden then. Both ends go
    // from samples to ticks to be shown as bars and beats.
    if (selected) {
        const MusicalClock& clock = editor.session.state().clock;
        range->setText(QString::fromStdString(clock.barsBeatsLabel(clock.ticksForSamples(selected->start)) + " – " +
                                              clock.barsBeatsLabel(clock.ticksForSamples(selected->end))));
    }
    refreshing_ = false;
}

std::unique_ptr<QMenu> ClipSoundBar::stretchMenu() {
    auto menu = std::make_unique<QMenu>();
    QPointer<ClipSoundBar> self(this);
    for (const StretchMode mode : allStretchModes) {
        QAction* item = ActionMenuItem(*menu, QString::fromStdString(help(mode)), {}, {}, [self, mode] {
            if (!self) return;
            // The sound is read when the entry is chosen, not when the menu was built, so settings
            // changed in between are kept.
            ClipSound sound = self->editor.clip.sound;
            sound.stretchMode = mode;
            self->commit(sound, localized("Stretch: ") + title(mode));
        });
        item->setCheckable(true);
        item->setChecked(mode == editor.clip.sound.stretchMode);
    }
    return menu;
}

std::unique_ptr<QMenu> ClipSoundBar::moreMenu() {
    auto menu = std::make_unique<QMenu>();
    const auto selected = editor.session.clips().clipSelection();
    // Without a selection the menu is empty but not null, so callers can release and use it
    // without a test.
    if (!selected) return menu;
    QPointer<ClipSoundBar> self(this);
    // A copy, so that the entries work on the range the menu was opened for, whatever happens to
    // the session's selection meanwhile.
    const FrameRange r = *selected;
    ActionMenuItem(*menu, barText("Detect Tempo of Selection"), {}, {}, [self, r] {
        if (!self) return;
        // Fills in the tempo text without warping the clip. When no tempo is found, the text stays
        // as it was.
        if (const auto found = self->editor.session.clips().detectTempo(self->editor.clip, r))
            self->editor.setTempoText(QString::fromStdString(Session::tempoText(found->bpm)));
    });
    ActionMenuItem(*menu, barText("Crop to Selection"), {}, {}, [self, r] {
        if (!self) return;
        Session& session = self->editor.session;
        // The selection is cleared after the edit, because the range described the clip as it was
        // before cropping. Splitting follows the same order.
        session.clips().cropClip(self->editor.clip.id, r);
        session.clips().setClipSelection(std::nullopt);
    });
    ActionMenuItem(*menu, barText("Split at Selection"), {}, {}, [self, r] {
        if (!self) return;
        Session& session = self->editor.session;
        session.clips().splitClip(self->editor.clip.id, r);
        session.clips().setClipSelection(std::nullopt);
    });
    ActionMenuItem(*menu, barText("Selection to Sampler"), {}, {}, [self, r] {
        if (!self) return;
        const AudioClip& clip = self->editor.clip;
        // The selection is a stretch of the timeline, but the sampler gets a source recording, so
        // the range is first translated into source frames.
        self->editor.session.devices().sendToSampler(clip.sourceID, self->editor.session.clips().sourceRange(clip, r),
                                                     clip.name);
    });
    menu->addSeparator();
    ActionMenuItem(*menu, barText("Clear Selection"), {}, {}, [self] {
        if (self) self->editor.session.clips().setClipSelection(std::nullopt);
    });
    return menu;
}

std::unique_ptr<QMenu> ClipSoundBar::audioMenu() {
    auto menu = std::make_unique<QMenu>();
    // These entries need just the session, the id and the selection, so they don't depend on the
    // bar. The id and the selection are copied now, and an edit reaches the clip the menu was
    // opened for even if the editor shows another by then.
    QPointer<Session> owner(&editor.session);
    const std::string id = editor.clip.id;
    const auto selected = editor.session.clips().clipSelection();
    const bool warped = !editor.clip.warp.empty();
    const auto& print = editor.session.clips().noiseSample();
    // A noise sample counts as learned only if it came from this same clip. Otherwise the Reduce
    // Noise submenu is disabled and its title says what to do first.
    const bool learned = print && print->clipID == id;
    using Edit = Session::AudioEdit;
    // Performs nothing itself: it returns an action with the edit, range and label bound into it.
    // With no selection the range is empty and is passed on like that; the menu's title then
    // speaks of the clip.
    const auto edit = [owner, id](Edit value, std::optional<FrameRange> over, std::string label) {
        return [owner, id, value = std::move(value), over, label = std::move(label)] {
            if (owner) owner->clips().editClipAudio(id, value, over, label);
        };
    };
    const auto item = [&](QMenu& into, const QString& title, std::function<void()> action, bool enabled = true) {
        QAction* made = ActionMenuItem(into, title, {}, {}, std::move(action));
        made->setEnabled(enabled);
        return made;
    };
    const std::string scope = selected ? "selection" : "clip";
    MenuTitleLine(*menu, QString::fromStdString(localized("Edit the ") + scope + localized("'s recording")));
    item(*menu, barText("Silence"), edit({Edit::Silence{}}, selected, localized("Silence")), selected.has_value());
    // Deleting and inserting both change the length of the recording. They are offered only with a
    // selection and for a clip without warp markers.
    item(*menu, barText("Delete (Close the Gap)"), edit({Edit::Delete{}}, selected, localized("Delete Audio")),
         selected && !warped);
    // The place to insert is given as a range one frame long at the selection's start, and the
    // amount travels in the edit. A selection from 1000 to 5000 gives the range 1000 to 1001 and
    // 4000 frames of silence. Without a selection the amount is 0, but the entry is disabled.
    const std::optional<FrameRange> insertAt =
        selected ? std::optional(FrameRange{selected->start, selected->start + 1}) : std::nullopt;
    item(*menu, barText("Insert Silence (Selection's Length)"),
         edit({Edit::InsertSilence{selected ? selected->end - selected->start : 0}}, insertAt, localized("Insert Silence")),
         selected && !warped);
    const char* curves[] = {"Linear", "Smooth", "Fast", "Slow"};
    QMenu* fadeIn = menu->addMenu(barText("Fade In"));
    QMenu* fadeOut = menu->addMenu(barText("Fade Out"));
    // The index is what the fade edits receive as their curve, so the order of the names must
    // match the meaning they give to 0 to 3.
    for (int c = 0; c < 4; ++c) {
        item(*fadeIn, barText(curves[c]), edit({Edit::FadeIn{c}}, selected, localized("Fade In")));
        item(*fadeOut, barText(curves[c]), edit({Edit::FadeOut{c}}, selected, localized("Fade Out")));
    }
    QMenu* gain = menu->addMenu(barText("Gain"));
    for (const double dB : {6.0, 3.0, 1.0, -1.0, -3.0, -6.0, -12.0})
        item(*gain, QString::fromStdString(soundbar::gainItemText(dB)), edit({Edit::Gain{dB}}, selected, soundbar::gainLabel(dB)));
    QMenu* normalize = menu->addMenu(barText("Normalize"));
    for (const double level : {0.0, -0.3, -1.0, -3.0, -6.0})
        item(*normalize, QString::fromStdString(soundbar::normalizeItemText(level)),
             edit({Edit::Normalize{level}}, selected, localized("Normalize Audio")));
    item(*menu, barText("Reverse"), edit({Edit::Reverse{}}, selected, localized("Reverse Audio")));
    menu->addSeparator();
    MenuTitleLine(*menu, barText("Clean up"));
    item(*menu, barText("Learn Noise from Selection"),
         [owner, id, selected] {
             // The entry is disabled without a selection; the test here also guards the
             // dereference.
             if (owner && selected) owner->clips().learnNoise(id, *selected);
         },
         selected.has_value());
    QMenu* reduce = menu->addMenu(learned ? barText("Reduce Noise") : barText("Reduce Noise (Learn It First)"));
    reduce->setEnabled(learned);
    for (const int dB : {6, 12, 18, 24})
        item(*reduce, barText("By up to ") + QString::number(dB) + barText(" dB"), [owner, id, selected, dB] {
            // Goes to the session directly instead of through edit, since noise reduction has its
            // own call. It covers the selection if there was one and otherwise passes the empty
            // range.
            if (owner) owner->clips().reduceNoise(id, selected, double(dB));
        });
    // Passes no range even when a part is selected, so the selection doesn't limit this edit,
    // unlike the entries above.
    item(*menu, barText("Remove DC Offset"), edit({Edit::RemoveDCOffset{}}, std::nullopt, localized("Remove DC Offset")));
    return menu;
}

void ClipSoundBar::warpSelection() {
    Session& session = editor.session;
    // A copy, because the session's selection is cleared at the end. That happens only once a
    // tempo was found and used; each early return leaves the selection in place.
    const auto selected = session.clips().clipSelection();
    if (!selected) return;
    // A number in the editor's tempo text takes priority. Only text that doesn't parse as a number
    // leads to detection from the selected part, and if that finds nothing, the clip stays as it
    // is.
    const auto typed = cliptempo::number(editor.tempoText.toStdString());
    double tempo = 0;
    if (typed) {
        // A typed tempo the session would refuse warps nothing: the field is restored as Return
        // restores it, and the selection stays for another try.
        if (!cliptempo::inRange(*typed)) {
            editor.refreshTempo();
            return;
        }
        tempo = *typed;
    } else {
        const auto found = session.clips().detectTempo(editor.clip, *selected);
        if (!found) return;
        tempo = found->bpm;
    }
    session.clips().warpSelection(editor.clip.id, *selected, tempo);
    session.clips().setClipSelection(std::nullopt);
}

} // namespace quorl::studio
