/*
 * Shows one child widget for the instrument of the current track and swaps it as the session
 * changes. Session signals reach scheduleRefresh, which queues a refresh; that asks choose for the
 * case, track and device and compares the choice's key with the key of the child on show. An equal
 * key keeps the child and hands the new values to present, while a different key retires the child
 * and has make build another. The buttons in the fallback views change the session and leave the
 * panel itself alone.
 */
#include "studio/ui/sampler/InstrumentPanel.h"

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/sampler/AddInstrumentMenu.h"
#include "studio/ui/sampler/drumkit/DrumKitPanelSlot.h"
#include "studio/ui/sampler/InstrumentViews.h"
#include "studio/ui/sampler/PluginInstrumentPanel.h"
#include "studio/ui/sampler/SamplerPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace instrument_panel_detail {

// Texts with a %1 are looked up first and filled in by the caller afterwards, so the lookup key
// does not depend on a track's name.
QString panelText(const char* english) { return QString::fromStdString(localized(english)); }

// The name becomes the object name and is neither shown nor translated. The chip has no parent
// until its row joins a view's layout.
QPushButton* panelChip(const QString& title, bool prominent, const char* name) {
    auto* button = new QPushButton(title);
    button->setObjectName(QString::fromLatin1(name));
    ChipButtonStyle::apply(button, prominent);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The keyboard symbol of the fallback views: 26 points, light, in `dim`.
class KeysSymbol final : public QWidget {
public:
    KeysSymbol() {
        const int side = static_cast<int>(std::ceil(SymbolImages::side(26)));
        setFixedSize(side, side);
        // The symbol is painted straight from the palette, so a theme change needs this repaint to
        // show. qOverload<> picks the update that takes no arguments.
        connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("pianokeys"), 26,
                           paletteColor(ThemeStore::shared().palette().dim));
    }
};

// A centred column on `graphite` with the given spacing and padding.
QVBoxLayout* centredColumn(QWidget* view, int spacing, int padding) {
    fillWithGraphite(*view);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // Only the stretch above the contents is added here. The caller ends with a matching one,
    // without which the contents would sink to the bottom.
    column->addStretch(1);
    return column;
}

// The row starts without a parent, and widgets put in it get theirs when the caller adds the row
// to the view's column. The caller also adds the closing stretch that centres the contents.
QHBoxLayout* centredRow(int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->addStretch(1);
    return row;
}

// Each case needs a word of its own: a sampler that becomes a drum kit keeps its device ID, so the
// word alone makes the key change.
const char* caseWord(InstrumentPanel::Case kind) {
    switch (kind) {
    case InstrumentPanel::Case::selectTrack: return "select";
    case InstrumentPanel::Case::noInstrument: return "none";
    case InstrumentPanel::Case::emptyState: return "empty";
    case InstrumentPanel::Case::drumKit: return "kit";
    case InstrumentPanel::Case::sampler: return "sampler";
    case InstrumentPanel::Case::stockEditor: return "stock";
    case InstrumentPanel::Case::plugin: return "plugin";
    }
    return "";
}

} // namespace instrument_panel_detail

using instrument_panel_detail::panelChip;
using instrument_panel_detail::panelText;

// The key holds what must force a new child. A sampler with ID d7 gives "sampler|d7", so renaming
// its track keeps the panel and whatever state it has. An empty track t1 named Bass gives
// "empty|t1|Bass", because that view prints the name once, when it is built, and has to be rebuilt
// after a rename.
std::string InstrumentPanel::Choice::key() const {
    std::string out = instrument_panel_detail::caseWord(kind);
    if (device) return out + "|" + device->id;
    if (track) out += "|" + track->id + "|" + track->name;
    return out;
}

InstrumentPanel::InstrumentPanel(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("instrument"));
    knowsEditor = [](std::string_view identifier) { return StockEditors::entry(identifier).has_value(); };
    auto* host = new QVBoxLayout(this);
    host->setContentsMargins(0, 0, 0, 0);
    host->setSpacing(0);
    // The signals can share one list only while their signatures are the same; one with other
    // arguments needs its own connect.
    for (auto signal : {&Session::stateChanged, &Session::selectionChanged, &Session::lowerPanelChanged,
                        &Session::editorClipIDChanged, &Session::armedTrackIDsChanged})
        connect(&session_, signal, this, &InstrumentPanel::scheduleRefresh);
    // Called directly, so the panel has a child before the event loop runs. The layout and
    // knowsEditor must be set by now: refresh adds the child to the layout, and choose treats an
    // empty knowsEditor as knowing no editor.
    refresh();
}

InstrumentPanel::Choice InstrumentPanel::choose() const {
    Choice choice;
    const auto target = session_.devices().instrumentTrack();
    // Without an instrument track, a primary track that is not a bus is reported as having no
    // instrument. A bus, or no primary track, leaves the choice at its defaults.
    if (!target) {
        const auto primary = session_.primaryTrack();
        if (primary && primary->kind != TrackKind::bus) {
            choice.kind = Case::noInstrument;
            choice.track = primary;
        }
        return choice;
    }
    choice.track = target;
    // The sampler is looked up before the general instrument, so a track that has one never
    // reaches the stock editor and plug-in cases. A patch without a kit flag counts as a plain
    // sampler.
    if (const auto sampler = session_.tracks().sampler(target->id)) {
        // An unreadable text decodes to the default patch, which is no kit.
        choice.kind = session_.devices().samplerPatch(*sampler).kit.value_or(false) ? Case::drumKit : Case::sampler;
        choice.device = sampler;
        return choice;
    }
    const auto instrument = session_.devices().instrument(target->id);
    if (!instrument) {
        choice.kind = Case::emptyState;
        return choice;
    }
    choice.device = instrument;
    // The identifier is tested before it is dereferenced. A device without one, or with one that
    // has no known editor, gets the plug-in panel.
    choice.kind = instrument->plugin && knowsEditor && knowsEditor(*instrument->plugin) ? Case::stockEditor : Case::plugin;
    return choice;
}

// Several signals in one turn of the event loop lead to one refresh. Queuing also lets the sender
// finish first, so a button whose click changes the session is not replaced inside its own
// handler. With this as the context, a call still waiting is dropped when the panel is destroyed.
void InstrumentPanel::scheduleRefresh() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void InstrumentPanel::refresh() {
    // Cleared first, so a signal that arrives during the refresh queues another one instead of
    // being lost.
    pending_ = false;
    const Choice choice = choose();
    const std::string key = choice.key();
    if (child_ != nullptr && key == key_) {
        present(choice);
        return;
    }
    // The old child is hidden at once so that it does not show beside the new one, and deleted
    // later because its own code may still be on the call stack.
    if (child_ != nullptr) {
        child_->hide();
        child_->deleteLater();
    }
    key_ = key;
    shown_ = choice;
    child_ = make(choice);
    // Counts the widgets built; a refresh that keeps its child does not add to it.
    ++childrenMade_;
    layout()->addWidget(child_);
    child_->show();
}

// A plug-in panel's key leaves out the track's name, so a rename keeps the widget and reaches it
// through this call. Other kinds of child are passed nothing here.
void InstrumentPanel::present(const Choice& choice) {
    shown_ = choice;
    if (auto* panel = qobject_cast<PluginInstrumentPanel*>(child_.data()); panel && choice.device && choice.track)
        panel->present(*choice.device, *choice.track);
}

// The dereferences rely on choose: the empty state comes with a track, and the four device cases
// with both a device and a track.
QWidget* InstrumentPanel::make(const Choice& choice) {
    switch (choice.kind) {
    case Case::selectTrack: return selectView(std::nullopt);
    case Case::noInstrument: return selectView(choice.track);
    case Case::emptyState: return emptyState(*choice.track);
    case Case::drumKit: return makeDrumKitPanel(session_, *choice.device, *choice.track);
    case Case::sampler: return new SamplerPanel(session_, *choice.device, *choice.track, false);
    case Case::stockEditor:
        // An editor that is known but yields no view falls through to the plug-in panel. The key
        // still says "stock", and present goes by the widget's type rather than the case, so that
        // panel keeps getting updates.
        if (auto built = StockEditors::view(*choice.device->plugin, choice.device->id, session_)) return built->view;
        break;
    case Case::plugin: break;
    }
    return new PluginInstrumentPanel(session_, *choice.device, *choice.track);
}

// Serves two cases: without a track it asks for a selection, and with one it names the track and
// offers to add an instrument to it.
QWidget* InstrumentPanel::selectView(const std::optional<Track>& selected) {
    auto* view = new QWidget;
    view->setObjectName(selected ? QStringLiteral("noInstrument") : QStringLiteral("selectTrack"));
    QVBoxLayout* column = instrument_panel_detail::centredColumn(view, 12, 0);
    column->addWidget(new instrument_panel_detail::KeysSymbol, 0, Qt::AlignHCenter);
    const QString message = selected ? panelText("\u201C%1\u201D has no instrument").arg(QString::fromStdString(selected->name))
                                     : panelText("Select a track to see its instrument");
    auto* label = new PaletteLabel(message, controlFont(13, QFont::Medium), &Palette::muted);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    QHBoxLayout* row = instrument_panel_detail::centredRow(8);
    if (selected) row->addWidget(new AddInstrumentMenu(session_, selected->id, true));
    // Prominent only when there is no track, since the Add Instrument chip takes that role
    // otherwise.
    QPushButton* newTrack = panelChip(panelText("New Instrument Track"), !selected, "newInstrumentTrack");
    Session* s = &session_;
    connect(newTrack, &QPushButton::clicked, view, [s] { s->tracks().addTrack(NewTrack::instrument); });
    row->addWidget(newTrack);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return view;
}

SamplerPatch InstrumentPanel::keysPatch() {
    SamplerPatch patch;
    patch.gain = -4;
    patch.velocityToAmp = 1;
    patch.amp = {0.001, 0, 1, 0.22};
    SamplerPatch::Zone keys;
    keys.source = "@keys";
    keys.root = 60;
    // One zone covers all MIDI notes, 0 to 127. Velocity starts at 1 because a MIDI note-on with
    // velocity 0 counts as a note-off.
    keys.low = 0;
    keys.high = 127;
    keys.velocityLow = 1;
    keys.velocityHigh = 127;
    patch.zones = {keys};
    return patch;
}

QWidget* InstrumentPanel::emptyState(const Track& track) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("emptyState"));
    QVBoxLayout* column = instrument_panel_detail::centredColumn(view, 14, 20);

    QHBoxLayout* line = instrument_panel_detail::centredRow(10);
    line->addWidget(new TrackDot(session_, track.id), 0, Qt::AlignVCenter);
    auto* plays = new PaletteLabel(
        panelText("\u201C%1\u201D plays Quorl Keys, the built-in electric piano.").arg(QString::fromStdString(track.name)),
        controlFont(13, QFont::Medium), &Palette::silver);
    plays->setObjectName(QStringLiteral("plays"));
    // Wrapping works together with the two limits below: a sentence 400 points wide gets a minimum
    // of 402 and can stay on one line, while one of 700 gets 560 and wraps.
    plays->setWordWrap(true);
    // At most two lines: the label is given the height of two and no more.
    plays->setMaximumHeight(2 * plays->fontMetrics().lineSpacing());
    // A wrapping label asks for little width: give it its one-line width, up to a limit.
    plays->setMinimumWidth(std::min(plays->fontMetrics().horizontalAdvance(plays->text()) + 2, 560));
    line->addWidget(plays);
    line->addStretch(1);
    column->addLayout(line);

    QHBoxLayout* row = instrument_panel_detail::centredRow(8);
    // The chip's track ID is const, so it cannot be moved to another track; the track ID in the
    // key makes a new view instead.
    row->addWidget(new AddInstrumentMenu(session_, track.id, true));
    Session* s = &session_;
    // Copied because the click handlers run long after this call, when the track reference may no
    // longer be valid.
    const std::string id = track.id;
    QPushButton* sampler = panelChip(panelText("New Sampler"), false, "newSampler");
    Explained::attach(sampler, explained(panelText("An empty sampler: drop audio from the library onto it")));
    connect(sampler, &QPushButton::clicked, view, [s, id] { s->devices().addSampler(id, SamplerPatch(), true); });
    QPushButton* drums = panelChip(panelText("Drum Pads"), false, "drumPads");
    Explained::attach(drums, explained(panelText("Quorl Drums: 16 pads, a sampler on each")));
    connect(drums, &QPushButton::clicked, view, [s, id] { s->devices().addDrumKit(id, true); });
    QPushButton* keys = panelChip(panelText("Edit Quorl Keys in a Sampler"), false, "keysSampler");
    // The patch is made at the click. The handler can call keysPatch without capturing the panel
    // because it is static.
    connect(keys, &QPushButton::clicked, view, [s, id] { s->devices().addSampler(id, keysPatch(), true); });
    for (QPushButton* button : {sampler, drums, keys}) row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);

    auto* tip = new PaletteLabel(panelText("Tip: right-click audio in the library or a clip and choose Send to Sampler."),
                                 controlFont(11), &Palette::dim);
    tip->setAlignment(Qt::AlignHCenter);
    column->addWidget(tip);
    column->addStretch(1);
    return view;
}

} // namespace quorl::studio
