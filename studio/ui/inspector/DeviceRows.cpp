/*
 * Builds the inspector's device rows, one card per device, with `makeDeviceRow` choosing between a
 * sampler, a plug-in and a simple row. Each card keeps its own copy of the device and a snapshot,
 * made by `lookOf`, of the session state its widgets were built from. `take` makes a fresh
 * snapshot and compares the two: true means the row still fits the device, false that it does not.
 * Clicks call the session and leave the row's own widgets as they are. The shared card paints drop
 * markers and opens the context menu, while the name label starts drags.
 */
#include "studio/ui/inspector/DeviceRows.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "studio/model/values/FaderLaw.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/plugins/PluginControlsView.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/inspector/InspectorRows.h"
#include "studio/ui/inspector/InspectorValues.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/mixer/DeviceChainModel.h"
#include "studio/ui/mixer/DeviceSlots.h"

namespace quorl::studio {

namespace device_rows {

// Looks the English text up through `localized` first and converts the result as UTF-8, so symbols
// such as the ellipsis in a help text survive.
QString text(std::string_view s) { return QString::fromStdString(localized(s)); }

// The round power switch of a plug-in row: `onAccent` on `accent` while active, `dim` on
// `raisedHigh` while bypassed.
class PowerButton final : public QAbstractButton {
public:
    // `active` is the opposite of the device's `bypassed` flag. It is fixed for the button's life:
    // a bypass change alters the device in the card's snapshot, so `take` answers false instead of
    // repainting this button.
    PowerButton(bool active, QWidget* parent) : QAbstractButton(parent), active_(active) {
        setFixedSize(20, 20);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The palette is read at each paint, not stored, so a repaint is enough to pick up other
        // theme colours.
        const auto& palette = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteColor(active_ ? palette.accent : palette.raisedHigh));
        painter.drawEllipse(QRectF(rect()));
        SymbolImages::draw(painter, QRectF(rect()).center(), "power", 10,
                           paletteColor(active_ ? palette.onAccent : palette.dim));
    }

private:
    bool active_;
};

// A device row's name at 12 points semibold, `dim` when `dimmed`, else `silver`.
DeviceNameLabel* nameLabel(const Processor& device, bool dimmed, QWidget* parent) {
    const auto& palette = ThemeStore::shared().palette();
    auto* label = new DeviceNameLabel(device, parent);
    label->setFont(controlFont(12, QFont::DemiBold));
    setTextColor(*label, paletteColor(dimmed ? palette.dim : palette.silver));
    return label;
}

// Shortens the label's text to its width where `mode` says, whenever it is resized.
class Elided final : public QObject {
public:
    // The label is the parent and so owns this object, which is why callers create it with a bare
    // `new` and keep no pointer. `full` must be the uncut text, because every later fit starts
    // from it.
    Elided(QLabel* label, QString full, Qt::TextElideMode mode)
        : QObject(label), label_(label), full_(std::move(full)), mode_(mode) {
        label->installEventFilter(this);
        label->setMinimumWidth(20);
        // With the `Ignored` policy the layout doesn't size the label by its text. Otherwise a
        // long name would push the buttons out, and a shortened text would lower the size hint and
        // keep the label narrow when room returns.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fit();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) fit();
        // False lets the resize go on to the label itself; this filter only watches.
        return false;
    }

private:
    void fit() {
        // Cuts from `full_`, never from the text on show, so a label that was narrowed gets its
        // letters back when it widens.
        const QString shown = QFontMetricsF(label_->font()).elidedText(full_, mode_, label_->width());
        // Setting a text makes the label ask for a new layout, so an unchanged text is left alone
        // and a resize doesn't set off needless further work.
        if (label_->text() != shown) label_->setText(shown);
    }
    QLabel* label_;
    QString full_;
    Qt::TextElideMode mode_;
};

// Removal asks first: the question comes on a later turn, never inside the click.
void removeLater(Session& session, const Processor& device) {
    // The session is the context object of the queued call, so Qt drops the call if the session is
    // destroyed first. The lambda holds a copy of the device, as the row that was clicked may be
    // gone by the time it runs.
    Session* s = &session;
    QMetaObject::invokeMethod(s, [s, device] { s->devices().removeProcessor(device, true); }, Qt::QueuedConnection);
}

} // namespace device_rows

// ---------------------------------------------------------------- name and card

DeviceNameLabel::DeviceNameLabel(Processor device, QWidget* parent) : QLabel(parent), device_(std::move(device)) {
    // Plain text keeps a device name with angle brackets from being read as markup.
    setTextFormat(Qt::PlainText);
    // Reads `device_`, not the parameter, which has already been moved from.
    setText(QString::fromStdString(device_.name));
}

void DeviceNameLabel::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms a drag. The point is kept as the origin against which later moves are
    // measured.
    if (event->button() == Qt::LeftButton) press_ = event->position().toPoint();
    QLabel::mousePressEvent(event);
}

void DeviceNameLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!press_ || !(event->buttons() & Qt::LeftButton)) return;
    // Small movements during a click stay below the platform's drag distance. With a distance of
    // 10, a move of 4 across and 5 down adds up to 9 and starts nothing, while 6 and 5 make 11 and
    // start the drag.
    if ((event->position().toPoint() - *press_).manhattanLength() < QApplication::startDragDistance()) return;
    // Disarmed before the drag starts, since the drag loop can swallow the release that would
    // otherwise clear it. One press thus starts at most one drag.
    press_.reset();
    // A copy: the row may be rebuilt while the drag loop runs.
    const Processor dragged = device_;
    deviceDragSource(*this, dragged, dragExec);
}

void DeviceNameLabel::mouseReleaseEvent(QMouseEvent* event) {
    press_.reset();
    QLabel::mouseReleaseEvent(event);
}

DeviceRowCard::DeviceRowCard(Session& session, Processor device, QWidget* parent)
    : InspectorCard(parent), session_(session), device_(std::move(device)) {
    // Taken from `device_`, since the parameter has been moved from. This is the baseline that
    // `take` compares with.
    look_ = lookOf(device_);
    setAcceptDrops(true);
    setAccessibleName(QString::fromStdString(device_.name));
}

// Collects what a row's widgets depend on beyond the device itself. Whatever a row constructor
// newly reads from the session belongs here too, or a change of it would go unnoticed by `take`.
// The early returns leave the remaining fields at their initial values, so two snapshots of the
// same kind still compare cleanly.
DeviceRowCard::Look DeviceRowCard::lookOf(const Processor& device) const {
    Look look;
    look.device = device;
    look.windowShown = session_.visiblePluginWindows().contains(device.id);
    // The sampler row tints its symbol with the track's colour, so a recoloured track has to make
    // the snapshots differ.
    look.color = session_.trackColor(device.trackID);
    // Simple devices and samplers stop here, as their rows show none of the plug-in host's state.
    if (!device.plugin || device.samplerPatch) return look;
    const PluginHost& host = session_.plugins();
    look.missing = host.missing.contains(device.id);
    // The three states exclude each other, with missing before stopped before loaded. An id found
    // in both `crashed` and `instances` counts as stopped, so its row offers Reload and no
    // parameters. The `PluginRow` constructor repeats the same order and must stay in step.
    look.stopped = !look.missing && host.crashed.contains(device.id);
    look.loaded = !look.missing && !look.stopped && host.instances.contains(device.id);
    look.status = statusLine(device, host, PluginCatalogStore::shared().components()).text;
    if (!look.loaded) return look;
    if (device.isInstrument()) {
        look.pairs = session_.tracks().outputPairs(device.id);
        if (look.pairs >= 1) look.inMixer = outputsInMixer(session_.state(), device.id);
    }
    look.acceptsSidechain = session_.tracks().acceptsSidechain(device.id);
    if (look.acceptsSidechain) look.sidechainLabel = session_.tracks().sidechainLabel(device, localized("None"));
    // The shared default is part of the snapshot, so changing it makes `take` answer false for
    // loaded plug-ins, and a newly made row opens or closes its parameter list to match.
    look.expanded = PluginControls::expandedByDefault;
    return look;
}

// Any difference at all refuses the device. `SimpleDeviceRow` overrides this to absorb a change of
// value alone.
bool DeviceRowCard::take(const Processor& device) { return lookOf(device) == look_; }

std::unique_ptr<QMenu> DeviceRowCard::menu() const {
    auto built = std::make_unique<QMenu>();
    DeviceOrderMenu(*built, session_, device_);
    return built;
}

void DeviceRowCard::contextMenuEvent(QContextMenuEvent* event) {
    // Accepted even when no menu follows, so that the event doesn't travel on to the parent
    // widget.
    event->accept();
    std::unique_ptr<QMenu> built = menu();
    if (built->actions().isEmpty()) return;
    // The hook only borrows the menu, which is destroyed on return from here, so it must not keep
    // the reference.
    if (showMenu) return showMenu(*built, event->globalPos());
    // `popup` returns at once, so the menu has to outlive this function. Ownership passes to the
    // card as parent, in case the card goes first, and to `WA_DeleteOnClose` for the usual end.
    QMenu* shown = built.release();
    // The window flags are passed along because `setParent` with a parent alone clears them, which
    // would turn the popup into a child drawn inside the card.
    shown->setParent(this, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

void DeviceRowCard::paintEvent(QPaintEvent* event) {
    // The card paints first so that the drop marker lies on top of it.
    InspectorCard::paintEvent(event);
    if (!placement_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = paletteColor(ThemeStore::shared().palette().accent);
    switch (*placement_) {
    case Devices::DevicePlacement::before: painter.fillRect(QRectF(0, 0, width(), 2), accent); break;
    case Devices::DevicePlacement::after: painter.fillRect(QRectF(0, height() - 2, width(), 2), accent); break;
    case Devices::DevicePlacement::replace:
        painter.setPen(QPen(accent, 1.5));
        // The inset is half the pen's width: a 1.5 stroke centred 0.75 inside the edge covers 0 to
        // 1.5 and isn't clipped by the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        break;
    }
}

// Handled as a move, so the marker appears on entry without waiting for the pointer to move inside
// the card.
void DeviceRowCard::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void DeviceRowCard::dragMoveEvent(QDragMoveEvent* event) {
    // The card's height goes along with the event so that the pointer's place in the row can
    // decide the placement. An empty result leaves the card without a marker.
    placement_ = DeviceDrop::follow(session_, device_, *event, height());
    update();
}

void DeviceRowCard::dragLeaveEvent(QDragLeaveEvent*) {
    placement_.reset();
    update();
}

void DeviceRowCard::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the marker is cleared here, before the drop is
    // carried out.
    placement_.reset();
    update();
    DeviceDrop::take(session_, device_, *event, height());
}

// ---------------------------------------------------------------- plug-in row

std::string PluginRow::roleLabel(const Processor& device) {
    // The qualified name is needed: inside the class a plain `roleLabel` would find this member,
    // which hides the free function.
    return quorl::studio::roleLabel(device, PluginCatalogStore::shared().components());
}

PluginRow::PluginRow(Session& session, Processor device, QWidget* parent)
    : DeviceRowCard(session, std::move(device), parent) {
    const auto& palette = ThemeStore::shared().palette();
    const PluginHost& host = session_.plugins();
    const bool missing = host.missing.contains(device_.id);
    const bool stopped = !missing && host.crashed.contains(device_.id);
    const bool loaded = !missing && !stopped && host.instances.contains(device_.id);
    const bool windowShown = session_.visiblePluginWindows().contains(device_.id);
    // The click handlers below capture this id, the session pointer or the copy `shown`, and don't
    // reach into the row's members.
    const std::string id = device_.id;
    Session* s = &session_;

    // The card's own margins pad it: the column adds none of its own.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    auto* power = new device_rows::PowerButton(!device_.bypassed, this);
    const QString powerHelp = device_rows::text(device_.bypassed ? "Turn on" : "Bypass");
    power->setAccessibleName(powerHelp);
    Explained::attach(power, explained(powerHelp));
    const Processor shown = device_;
    connect(power, &QAbstractButton::clicked, this, [s, shown] { s->toggleBypass(shown); });
    power_ = power;
    header->addWidget(power, 0, Qt::AlignTop);

    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    name_ = device_rows::nameLabel(device_, device_.bypassed || missing, this);
    const QString fullName = QString::fromStdString(device_.name);
    new device_rows::Elided(name_, fullName, Qt::ElideMiddle);
    explainName(name_, fullName);
    names->addWidget(name_);
    const DeviceStatusLine status = statusLine(device_, host, PluginCatalogStore::shared().components());
    status_ = inspectorText(QString::fromStdString(status.text), 10, QFont::Normal,
                            status.warns ? palette.muteAmber : palette.dim, false, this);
    // The status text is read as an argument, before the new object first shortens it, so the full
    // line is what gets stored.
    new device_rows::Elided(status_, status_->text(), Qt::ElideRight);
    names->addWidget(status_);
    header->addLayout(names, 1);

    if (stopped) {
        reload_ = chipButton(device_rows::text("Reload"), true, [s, id] { s->devices().reloadPlugin(id); }, this);
        Explained::attach(reload_, explained(device_rows::text("Start it again with the settings it had")));
        header->addWidget(reload_, 0, Qt::AlignTop);
    }
    window_ = new ToolButton("macwindow",
                             device_rows::text(windowShown ? "Hide the plug-in's window" : "Open the plug-in's window"),
                             windowShown, 22, [s, id] { s->devices().togglePluginWindow(id); }, this);
    // A stopped plug-in keeps its window button enabled; only a missing one loses it. Removal
    // stays possible in every state.
    window_->setEnabled(!missing);
    header->addWidget(window_, 0, Qt::AlignTop);
    remove_ = new ToolButton("trash", device_rows::text("Remove device"), false, 22,
                             [s, shown] { device_rows::removeLater(*s, shown); }, this);
    header->addWidget(remove_, 0, Qt::AlignTop);
    column->addLayout(header);

    // What follows describes a running instance, so a missing, stopped or not yet loaded plug-in
    // ends with the header alone, and the outputs, sidechain and parameter widgets are not made.
    if (!loaded) return;

    // Effects count as 0 pairs and skip the outputs line without asking the session.
    const std::int64_t pairs = device_.isInstrument() ? session_.tracks().outputPairs(device_.id) : 0;
    if (pairs >= 1) {
        const std::int64_t inMixer = outputsInMixer(session_.state(), device_.id);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* mark = new QLabel(this);
        mark->setPixmap(SymbolImages::image("rectangle.split.3x1", 9, paletteColor(palette.dim), devicePixelRatioF()));
        line->addWidget(mark);
        outputs_ = inspectorText(QString::fromStdString(extraOutputsText(pairs, inMixer)), 11, QFont::Normal,
                                 palette.muted, false, this);
        line->addWidget(outputs_);
        line->addStretch(1);
        // With 3 pairs and 1 in the mixer the button is offered; at 3 of 3 only the text remains.
        if (inMixer < pairs) {
            addChannels_ = chipButton(device_rows::text("Add Channels"), false,
                                      [s, shown] { s->tracks().createOutputChannels(shown); }, this);
            Explained::attach(addChannels_,
                              explained(device_rows::text("A bus for each of the instrument's other outputs (3-4, "
                                                          "5-6…), to mix them separately")));
            line->addWidget(addChannels_);
        }
        column->addLayout(line);
    }

    if (session_.tracks().acceptsSidechain(device_.id)) {
        const QColor valueColor = paletteColor(device_.sidechains.empty() ? palette.muted : palette.accent);
        sidechain_ = new ChoiceRow(device_rows::text("Sidechain"),
                                   QString::fromStdString(session_.tracks().sidechainLabel(device_, localized("None"))),
                                   QStringLiteral("key.fill"), valueColor, paletteColor(palette.muted),
                                   controlFont(11), [s, shown](QMenu& menu) { SidechainItems(menu, *s, shown); }, this);
        Explained::attach(sidechain_, explained(device_rows::text(
                                          "The tracks whose sound (after their effects, before their faders) sums "
                                          "into this plug-in's sidechain input")));
        column->addWidget(sidechain_);
    }

    // Plug-in management's generic parameter list; open at first when its shared default says so.
    auto* panel = new PluginControlsView(session_, device_, PluginControls::expandedByDefault, false, this);
    parameters_ = panel;
    column->addWidget(panel);
}

// ---------------------------------------------------------------- sampler row

SamplerRow::SamplerRow(Session& session, Processor device, QWidget* parent)
    : DeviceRowCard(session, std::move(device), parent) {
    const auto& palette = ThemeStore::shared().palette();
    const bool windowShown = session_.visiblePluginWindows().contains(device_.id);
    const std::string id = device_.id;
    const std::string trackID = device_.trackID;
    Session* s = &session_;
    const Processor shown = device_;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* mark = new QLabel(this);
    mark->setPixmap(SymbolImages::image("waveform.circle.fill", 16, toQColor(session_.trackColor(trackID)),
                                        devicePixelRatioF()));
    row->addWidget(mark);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    DeviceNameLabel* name = device_rows::nameLabel(device_, device_.bypassed, this);
    const QString fullName = QString::fromStdString(device_.name);
    new device_rows::Elided(name, fullName, Qt::ElideMiddle);
    explainName(name, fullName);
    column->addWidget(name);
    summary_ = inspectorText(QString::fromStdString(samplerSummary(session_.devices().samplerPatch(device_))), 10,
                             QFont::Normal, palette.dim, false, this);
    new device_rows::Elided(summary_, summary_->text(), Qt::ElideRight);
    column->addWidget(summary_);
    row->addLayout(column, 1);
    // The track is selected before the Instrument panel is brought up. Both calls use the copied
    // track id.
    edit_ = chipButton(device_rows::text("Edit"), true, [s, trackID] {
        s->selectTrack(trackID, false, false);
        s->setLowerPanel(LowerPanel::instrument);
    }, this);
    Explained::attach(edit_, explained(device_rows::text("Edit it in the dock's Instrument tab")));
    row->addWidget(edit_);
    window_ = new ToolButton("macwindow",
                             device_rows::text(windowShown ? "Hide its window" : "Open it in a window of its own"),
                             windowShown, 22, [s, id] { s->devices().togglePluginWindow(id); }, this);
    // The two symbols sit close as a pair, leaving the name its room.
    auto* symbols = new QHBoxLayout;
    symbols->setContentsMargins(0, 0, 0, 0);
    symbols->setSpacing(2);
    symbols->addWidget(window_);
    symbols->addWidget(new ToolButton("trash", device_rows::text("Remove the sampler"), false, 22,
                                      [s, shown] { device_rows::removeLater(*s, shown); }, this));
    row->addLayout(symbols);
}

// ---------------------------------------------------------------- simple device row

SimpleDeviceRow::SimpleDeviceRow(Session& session, Processor device, QWidget* parent)
    : DeviceRowCard(session, std::move(device), parent) {
    const auto& palette = ThemeStore::shared().palette();
    Session* s = &session_;
    const Processor shown = device_;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    name_ = device_rows::nameLabel(device_, device_.bypassed, this);
    header->addWidget(name_);
    header->addStretch(1);
    switch_ = chipButton(device_rows::text(device_.bypassed ? "Off" : "On"), !device_.bypassed,
                         [s, shown] { s->toggleBypass(shown); }, this);
    header->addWidget(switch_);
    auto* trash = new QPushButton(this);
    trash->setFlat(true);
    trash->setFixedSize(18, 18);
    trash->setIcon(QIcon(SymbolImages::image("trash", 11, paletteColor(palette.dim), devicePixelRatioF())));
    const QString removeText = device_rows::text("Remove device");
    trash->setAccessibleName(removeText);
    Explained::attach(trash, explained(removeText));
    connect(trash, &QPushButton::clicked, this, [s, shown] { device_rows::removeLater(*s, shown); });
    header->addWidget(trash);
    column->addLayout(header);

    ParameterSlider::Settings gain;
    gain.title = device_rows::text("Gain");
    gain.value = device_.value;
    // The slider runs 24 either side of a default of 0, and being bipolar it treats 0 as its
    // middle. `FaderLaw::label` turns the number into the text shown.
    gain.range = {-24, 24};
    gain.format = [](double v) { return QString::fromStdString(FaderLaw::label(v)); };
    gain.defaultValue = 0;
    gain.bipolar = true;
    const std::string id = device_.id;
    const std::string parameter = device_.parameterID;
    // The captured id and parameter can't go stale while the row lives, because `take` refuses a
    // device in which either has changed.
    gain.preview = [s, id, parameter](double v) { s->devices().previewTrim(id, parameter, v); };
    // The row outlives its slider; it holds the value it shows now.
    gain.commit = [this, s](double v) { s->tracks().setTrim(device_, v); };
    gain_ = new ParameterSlider(std::move(gain), this);
    column->addWidget(gain_);
}

bool SimpleDeviceRow::take(const Processor& device) {
    Look look = lookOf(device);
    if (look == look_) return true;
    Look moved = look;
    // Puts the old value into the new snapshot, so the comparison that follows sees every
    // difference except the value. Going from 0 to 3.5 alone makes the two equal and the row
    // stays, with its slider moved to 3.5. If the bypass flag changed as well, they differ and
    // false is returned with `look_` and `device_` untouched.
    moved.device.value = look_.device.value;
    if (moved != look_) return false;
    look_ = std::move(look);
    // Brought up to date along with the slider, as `gain.commit` hands this copy to `setTrim`.
    device_ = device;
    gain_->setValue(device.value);
    return true;
}

DeviceRowCard* makeDeviceRow(Session& session, const Processor& device, QWidget* parent) {
    // The sampler test comes first, so a device with both a patch and a plug-in gets the sampler
    // row. `lookOf` makes the same choice when it stops early for a patch.
    if (device.samplerPatch) return new SamplerRow(session, device, parent);
    if (device.plugin) return new PluginRow(session, device, parent);
    return new SimpleDeviceRow(session, device, parent);
}

} // namespace quorl::studio
