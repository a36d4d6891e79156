/*
 * Builds the pitch editor of one audio clip: a bar of key, scale and correction controls above the
 * canvas, both sharing one PitchEditorModel that the panel owns. Controls act through
 * session.notes() on the notes targets() picks, while the key and scale menus write to the model.
 * Signals from the session, its notes and the model come back through one handler that marks the
 * canvas dirty and calls refresh(), which fills the controls again from current state. The pitch
 * analysis is requested when the panel is shown, or when a visible panel gets a clip of another
 * source.
 */
#include "studio/ui/audioclip/pitch/PitchEditorPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "studio/ui/audioclip/pitch/PitchEditorGeometry.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/audioclip/pitch/PitchEditorCanvas.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

namespace pitchpanel {

QString panelText(std::string_view english) { return QString::fromStdString(localized(english)); }

// The colour is read from the theme once, when the label is made.
QLabel* label(const char* text, QWidget* parent) {
    auto* made = new QLabel(panelText(text), parent);
    made->setFont(controlFont(11));
    QPalette p = made->palette();
    p.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().muted));
    made->setPalette(p);
    return made;
}

QToolButton* menuButton(QWidget* parent, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setFont(controlFont(11, QFont::DemiBold));
    // The application's palette is the platform's: its button text is black on the dark themes.
    QPalette text = button->palette();
    const QColor silver = paletteColor(ThemeStore::shared().palette().silver);
    text.setColor(QPalette::ButtonText, silver);
    text.setColor(QPalette::WindowText, silver);
    button->setPalette(text);
    button->setAccessibleName(name);
    return button;
}

QWidget* separator(QWidget* parent) {
    auto* line = new Hairline(true, false, parent);
    line->setFixedHeight(16);
    return line;
}

} // namespace pitchpanel

using namespace pitchpanel;

PitchEditorPanel::PitchEditorPanel(Session& session_, AudioClip clip, QWidget* parent)
    : QWidget(parent), session(session_), clip_(std::move(clip)),
      model_(std::make_unique<PitchEditorModel>(session_.preferences())) {
    setObjectName(QStringLiteral("pitchEditorPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(32);
    // A plain child widget does not paint its palette's Window colour unless this is set.
    bar->setAutoFillBackground(true);
    QPalette ground = bar->palette();
    ground.setColor(QPalette::Window, paletteColor(ThemeStore::shared().palette().surface));
    bar->setPalette(ground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);

    keyButton = menuButton(bar, panelText("Key"));
    Explained::attach(keyButton, explained(panelText("The key the notes are corrected to")));
    scaleButton = menuButton(bar, panelText("Scale"));
    // Built as they open, from the model's current choice.
    QObject::connect(keyButton, &QToolButton::pressed, this, [this] {
        // popup() returns at once, so a menu still held by the unique_ptr would be destroyed as
        // this handler ends. Ownership is released and the menu deletes itself on closing.
        QMenu* menu = keyMenu().release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(keyButton->mapToGlobal(QPoint(0, keyButton->height())));
    });
    QObject::connect(scaleButton, &QToolButton::pressed, this, [this] {
        QMenu* menu = scaleMenu().release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(scaleButton->mapToGlobal(QPoint(0, scaleButton->height())));
    });
    correctButton = new QPushButton(panelText("Correct"), bar);
    ChipButtonStyle::apply(correctButton, true);
    // The entry starts empty because its wording depends on the size of the selection; refresh()
    // sets it through the kept pointer.
    correctHelp_ = Explained::attach(correctButton, explained(QString()));
    QObject::connect(correctButton, &QPushButton::clicked, this, [this] { correct(); });

    const auto percent = [](double v) { return pitchcanvas::percentText(v); };
    // The fields show percentages while the notes take fractions: 40 is passed on as 0.4, and
    // refresh() multiplies by 100 on the way back. targets() is evaluated inside the callback, so
    // a value goes to the notes selected at that moment, not those selected when the field was
    // built.
    straightenField = new DragNumberField(
            0, {0, 100}, 5, percent, 52, nullptr,
            [this](double v) { session.notes().straightenPitchNotes(clip_.id, targets(), v / 100.0); }, bar);
    straightenField->setAccessibleName(panelText("Straighten"));
    straightenHelp_ = Explained::attach(straightenField, explained(QString()));
    // 100 is the neutral value here, not 0: it is passed as 1.0, and the top of the range as 2.0.
    vibratoField = new DragNumberField(
            100, {0, 200}, 5, percent, 52, nullptr,
            [this](double v) { session.notes().setPitchVibrato(clip_.id, targets(), v / 100.0); }, bar);
    vibratoField->setAccessibleName(panelText("Vibrato"));
    vibratoHelp_ = Explained::attach(vibratoField, explained(QString()));
    // Milliseconds are passed on unscaled, whereas the stored transition is in frames, which is
    // why refresh() converts with glideMilliseconds.
    glideField = new DragNumberField(
            0, {0, 400}, 5, [](double v) { return pitchcanvas::millisecondsText(v); }, 56, nullptr,
            [this](double v) { session.notes().setPitchGlide(clip_.id, targets(), v); }, bar);
    glideField->setAccessibleName(panelText("Glide"));
    glideHelp_ = Explained::attach(glideField, explained(QString()));

    joinButton = new QPushButton(panelText("Join"), bar);
    ChipButtonStyle::apply(joinButton, false);
    Explained::attach(joinButton, explained(panelText("The selected notes as one (double-click a note to split it)")));
    QObject::connect(joinButton, &QPushButton::clicked, this, [this] { join(); });
    resetButton = new QPushButton(panelText("Reset"), bar);
    ChipButtonStyle::apply(resetButton, false);
    resetHelp_ = Explained::attach(resetButton, explained(QString()));
    QObject::connect(resetButton, &QPushButton::clicked, this, [this] { reset(); });

    status = new QLabel(bar);
    status->setFont(controlFont(11));
    status->setTextFormat(Qt::PlainText);
    QPalette dim = status->palette();
    dim.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().dim));
    status->setPalette(dim);

    row->addWidget(keyButton);
    row->addWidget(scaleButton);
    row->addWidget(correctButton);
    row->addWidget(separator(bar));
    row->addWidget(label("Straighten", bar));
    row->addWidget(straightenField);
    row->addWidget(label("Vibrato", bar));
    row->addWidget(vibratoField);
    row->addWidget(label("Glide", bar));
    row->addWidget(glideField);
    row->addWidget(separator(bar));
    row->addWidget(joinButton);
    row->addWidget(resetButton);
    row->addStretch(1);
    row->addWidget(status);

    column->addWidget(bar);
    column->addWidget(new Hairline(false, true, this));
    // Must follow the creation of the model, which the canvas takes by reference, and precede the
    // connections below, whose handler uses canvas_.
    canvas_ = new PitchEditorCanvas(session, *model_, this);
    canvas_->setClipID(clip_.id);
    column->addWidget(canvas_, 1);

    // Shared by all the connections below. They name this as their context object, so Qt drops
    // them when the panel is destroyed.
    const auto redraw = [this] {
        canvas_->markDirty();
        refresh();
    };
    QObject::connect(&session, &Session::stateChanged, this, redraw);
    QObject::connect(&session.notes(), &Notes::pitchAnalysesChanged, this, redraw);
    QObject::connect(&session, &Session::renderingClipIDsChanged, this, redraw);
    QObject::connect(&session, &Session::trackColorsChanged, this, redraw);
    QObject::connect(model_.get(), &PitchEditorModel::selectionChanged, this, redraw);
    QObject::connect(model_.get(), &PitchEditorModel::keyChanged, this, redraw);
    QObject::connect(model_.get(), &PitchEditorModel::scaleChanged, this, redraw);
    // Gives the buttons, help entries and fields their first real contents; it dereferences all of
    // them, so it can run only once the whole bar exists.
    refresh();
}

// The model, a member, is destroyed before the child widgets, which QWidget's destructor deletes.
// The canvas therefore outlives it briefly, and holds it in a QPointer that turns null.
PitchEditorPanel::~PitchEditorPanel() = default;

void PitchEditorPanel::setClip(AudioClip clip) {
    // Compared before the assignment below, which overwrites the old source ID.
    const bool otherSource = clip.sourceID != clip_.sourceID;
    clip_ = std::move(clip);
    canvas_->setClipID(clip_.id);
    if (otherSource) {
        // The selection is a set of note start positions, which mean nothing in another source. A
        // clip of the same source keeps it. clip_ and the canvas's clip ID are already replaced
        // here, so a handler of selectionChanged sees the new clip.
        model_->setSelection({});
        // A hidden panel asks for nothing; showEvent makes the request when it appears.
        if (isVisible()) session.notes().requestPitchAnalysis(clip_.sourceID);
    }
    // Needed for the same source too, since the clip itself may differ and no selection change
    // need have marked the canvas.
    canvas_->markDirty();
    refresh();
}

void PitchEditorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    session.notes().requestPitchAnalysis(clip_.sourceID);
    refresh();
}

std::vector<PitchEditorPanel::PitchNote> PitchEditorPanel::notes() const {
    // Prefers the session's present state of the clip, so edits made since setClip are seen; clip_
    // serves only when the session has no clip of that ID.
    const AudioClip* current = session.state().audioClip(clip_.id);
    return session.notes().pitchNotes(current != nullptr ? *current : clip_);
}

// Picks the notes that a control acts on, in the order of notes(). With starts 0, 4800 and 9600, a
// selection of {4800} gives one note and an empty selection gives all three. A selection matching
// no current note also falls back to all of them.
std::vector<PitchEditorPanel::PitchNote> PitchEditorPanel::targets() const {
    const std::vector<PitchNote> all = notes();
    std::vector<PitchNote> chosen;
    for (const PitchNote& n : all)
        if (model_->selection().count(n.start) > 0) chosen.push_back(n);
    return chosen.empty() ? all : chosen;
}

QString PitchEditorPanel::statusText() const {
    // The order is the priority: a missing analysis hides the rendering message, and both hide the
    // selection count.
    if (session.notes().pitchAnalyses().count(clip_.sourceID) == 0) return panelText("Finding the notes…");
    if (session.renderingClipIDs().count(clip_.id) > 0) return panelText("Rendering…");
    if (!model_->selection().empty()) return QString::number(model_->selection().size()) + panelText(" selected");
    return panelText("Drag a note to move it (Alt off the semitones) · drag across notes to select");
}

std::unique_ptr<QMenu> PitchEditorPanel::keyMenu() {
    auto menu = std::make_unique<QMenu>();
    const auto keys = PitchEditorModel::keys();
    // The menu has no parent and is not owned by the panel, so its actions hold the model weakly;
    // once the model is gone, choosing an entry does nothing.
    QPointer<PitchEditorModel> model(model_.get());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        QAction* a = ActionMenuItem(*menu, QString::fromUtf8(keys[i].data(), int(keys[i].size())), {}, {}, [model, i] {
            if (model) model->setKey(int(i));
        });
        a->setCheckable(true);
        a->setChecked(PitchEditorModel::pitchClass(model_->key()) == int(i));
    }
    return menu;
}

std::unique_ptr<QMenu> PitchEditorPanel::scaleMenu() {
    auto menu = std::make_unique<QMenu>();
    const auto scales = PitchEditorModel::scales();
    QPointer<PitchEditorModel> model(model_.get());
    // Clamped exactly as in refresh(), so the ticked entry and the button's text agree even when
    // the model's scale is out of range: with 5 scales, 9 ticks the last. The list must not be
    // empty, or the upper bound would fall below the lower.
    const int shown = std::clamp(model_->scale(), 0, int(scales.size()) - 1);
    for (std::size_t i = 0; i < scales.size(); ++i) {
        QAction* a = ActionMenuItem(*menu, panelText(scales[i]), {}, {}, [model, i] {
            if (model) model->setScale(int(i));
        });
        a->setCheckable(true);
        a->setChecked(shown == int(i));
    }
    return menu;
}

// Notes, key and scale are read at the click, so a choice made just before applies; with nothing
// selected the whole clip is corrected.
void PitchEditorPanel::correct() { session.notes().snapPitchNotes(clip_.id, targets(), model_->allowedList(), 1.0); }

void PitchEditorPanel::join() {
    session.notes().joinPitchNotes(clip_.id, targets());
    // Cleared after the join, not before: targets() reads an empty selection as every note, so the
    // other order would hand the whole clip to the join.
    model_->setSelection({});
}

// Without a selection this resets all the clip's notes. The selection itself is left as it is.
void PitchEditorPanel::reset() { session.notes().resetPitchNotes(clip_.id, targets()); }

void PitchEditorPanel::refresh() {
    const auto keys = PitchEditorModel::keys();
    const auto scales = PitchEditorModel::scales();
    // The key's pitch class is used directly as an index, so it has to lie within keys(); the
    // scale below is clamped instead.
    const auto& key = keys[std::size_t(PitchEditorModel::pitchClass(model_->key()))];
    keyButton->setText(panelText("Key: ") + QString::fromUtf8(key.data(), int(key.size())));
    scaleButton->setText(panelText(scales[std::size_t(std::clamp(model_->scale(), 0, int(scales.size()) - 1))]));
    // The size of the selection itself, not of targets(): 0 is what makes the help texts say "all
    // notes".
    const std::size_t selected = model_->selection().size();
    correctHelp_->setEntry(explained(QString::fromStdString(pitchcanvas::correctHelp(selected))));
    straightenHelp_->setEntry(explained(QString::fromStdString(pitchcanvas::straightenHelp(selected))));
    vibratoHelp_->setEntry(explained(QString::fromStdString(pitchcanvas::vibratoHelp(selected))));
    glideHelp_->setEntry(explained(QString::fromStdString(pitchcanvas::glideHelp(selected))));
    resetHelp_->setEntry(explained(QString::fromStdString(pitchcanvas::resetHelp(selected))));
    // Joining takes at least two selected notes, so the fallback to all notes is not offered for
    // an empty selection.
    joinButton->setEnabled(selected >= 2);
    const std::vector<PitchNote> chosen = targets();
    // The first target stands for all of them, so with mixed settings the fields show only that
    // note's values. The empty check guards front() when the clip has no notes.
    const std::optional<PitchEdit> edit = chosen.empty() ? std::nullopt : chosen.front().edit;
    // A note without an edit shows the neutral values 0, 100 and 0. An edit with straighten 0.4,
    // vibrato 1.5 and transition 1680 shows 40, 150 and 35.
    straightenField->setValue(edit ? edit->straighten * 100.0 : 0.0);
    vibratoField->setValue(edit ? edit->vibrato * 100.0 : 100.0);
    glideField->setValue(edit ? pitchcanvas::glideMilliseconds(edit->transition) : 0.0);
    status->setText(statusText());
}

} // namespace quorl::studio
