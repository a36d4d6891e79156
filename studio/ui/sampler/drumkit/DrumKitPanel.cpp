/*
 * Shows a sampler device's patch as sixteen pads and edits the selected one. Everything on screen
 * is drawn from current(), which is the draft during an edit and the stored patch otherwise. An
 * edit copies that patch, changes the selected pad's zone, keeps the copy as the draft, sends it
 * to the engine and refreshes; commit() then stores the draft under a label. Session, theme and
 * trackpad signals lead to the same refresh, which updates header, cells and editor. The pad
 * lights run apart from this, on a timer that is active only while the panel is visible.
 */
#include "studio/ui/sampler/drumkit/DrumKitPanel.h"

#include "core/instrument/QuorlKeys.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Waveform.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/SourceDrag.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/sampler/drumkit/PadCell.h"
#include "studio/ui/sampler/drumkit/PadsBesideLayout.h"
#include "studio/ui/sampler/QuorlKeysOverview.h"
#include "studio/ui/sampler/SamplerCardHost.h"
#include "studio/ui/sampler/zones/ZoneWaveformView.h"
#include "studio/ui/theme/PaneStyling.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>

namespace quorl::studio {

namespace drumkit_detail {

// The style hint lets Qt choose another fixed-width font where no family called "monospace" is
// installed.
QFont kitFont(double points, QFont::Weight weight, bool mono = false) {
    QFont f = mono ? QFont(QStringLiteral("monospace")) : QApplication::font();
    if (mono) f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// Works on a copy of the label's own palette, so roles other than the text colour keep their
// values.
void kitColorLabel(QLabel* label, QColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Plain text matters for labels that later receive a track name: a name containing markup
// characters is then shown as typed.
QLabel* kitLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    return made;
}

// The track colour's dot at the head of the panel.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(9, 9); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(rect()));
    }
};

// The 4 × 4 grid: rows 3, 2, 1, 0 from the top, 8 points between cells.
class PadGrid final : public QWidget {
public:
    explicit PadGrid(QWidget* parent) : QWidget(parent) {}
    // Filled by the panel's build(). Painting and layout skip null entries, so the grid may be
    // resized before its cells exist.
    std::array<PadCell*, DrumKitPanel::padCount> cells{};

protected:
    // The lit pads' glows, under the pads: a cached blurred image each, never a graphics effect
    // (which would blur the whole cell again at every frame of the lights).
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The grid paints the glows because a child widget cannot paint outside its own rectangle.
        // Each image starts glowMargin above and to the left of its cell and so spills into the
        // gaps.
        for (PadCell* cell : cells)
            if (cell != nullptr && cell->fields().lit)
                painter.drawImage(QPointF(cell->pos()) - QPointF(PadCell::glowMargin, PadCell::glowMargin),
                                  cell->glow());
    }
    void resizeEvent(QResizeEvent*) override {
        // The 24 is three gaps of 8. A grid 424 by 424 gives cells of 100, and pad 5 (row 1,
        // column 1) lands at x = 108, y = 216, because row 0 is at the bottom. A grid smaller than
        // its gaps gets cells of size 0, not negative ones.
        const double cellWidth = std::max(0.0, (width() - 24.0) / 4);
        const double cellHeight = std::max(0.0, (height() - 24.0) / 4);
        for (int pad = 0; pad < DrumKitPanel::padCount; ++pad) {
            if (cells[std::size_t(pad)] == nullptr) continue;
            const int row = pad / 4, column = pad % 4;
            const int shownRow = 3 - row;
            cells[std::size_t(pad)]->setGeometry(QRectF(column * (cellWidth + 8), shownRow * (cellHeight + 8),
                                                        cellWidth, cellHeight)
                                                     .toRect());
        }
    }
};

// The editor's ground when the selected pad is empty.
class EmptyPad final : public QWidget {
public:
    explicit EmptyPad(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& p = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-wide outline on whole pixels and keeps it inside the
        // widget.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(paletteColor(p.surface));
        painter.setPen(QPen(toQColor(Theme::hairline()), 1));
        painter.drawRoundedRect(frame, 5, 5);
    }
};

// The dashed square over the empty pad's title.
class DashedSquare final : public QWidget {
public:
    explicit DashedSquare(QWidget* parent) : QWidget(parent) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(paletteColor(ThemeStore::shared().palette().dim), 1.5);
        // Qt measures dashes in pen widths, so with a 1.5 pen this draws 4.5 on and 3 off.
        pen.setDashPattern({3, 2});
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 4, 4);
    }
};

} // namespace drumkit_detail

using namespace drumkit_detail;

// ---------------------------------------------------------------- chip button

ChipButton::ChipButton(QString text, bool on, double height, double radius, double points,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), title(std::move(text)), on_(on), height_(height), radius_(radius), points_(points),
      action_(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    // Focus arrives by Tab and not by a click, so pressing the chip with the mouse leaves keyboard
    // focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The action may be empty; a click then does nothing beyond the button's own signal.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

void ChipButton::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

QSize ChipButton::sizeHint() const {
    // A positive fixedWidth overrides the measured text. Otherwise the 18 extra leave 9 on either
    // side of the centred title. The size policy is Fixed, so layouts use this size as it is.
    if (fixedWidth > 0) return QSize(int(fixedWidth), int(height_));
    const QFontMetrics metrics(kitFont(points_, QFont::DemiBold));
    return QSize(metrics.horizontalAdvance(title) + 18, int(height_));
}

void ChipButton::paintEvent(QPaintEvent*) {
    const auto& p = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    // A negative radius asks for a capsule: the Trackpad chip passes −1 with a height of 24 and
    // gets a radius of 12.
    const double r = radius_ < 0 ? frame.height() / 2 : radius_;
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColor(on_ ? p.accent : p.well));
    painter.drawRoundedRect(frame, r, r);
    painter.setFont(kitFont(points_, QFont::DemiBold));
    painter.setPen(paletteColor(on_ ? p.onAccent : p.muted));
    painter.drawText(frame, Qt::AlignCenter, title);
}

// ---------------------------------------------------------------- menu button

KitMenuButton::KitMenuButton(double points, Items items, std::function<void(std::size_t)> choose, QWidget* parent)
    : QAbstractButton(parent), points_(points), items_(std::move(items)), choose_(std::move(choose)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Stored as the widget's font so that sizeHint() measures with the same font paintEvent()
    // draws with.
    setFont(kitFont(points_, QFont::Normal));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

void KitMenuButton::setTint(QColor tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    update();
}

QSize KitMenuButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The extra 14 covers the 10 that paintEvent() keeps free at the right for the chevron, plus a
    // little air after the text.
    return QSize(metrics.horizontalAdvance(text()) + 14, std::max(22, metrics.height() + 4));
}

// Asks for the entries at every opening, so titles and check marks are current. popup() returns at
// once, so the returned menu is still open; it deletes itself on closing and must not be kept
// after that.
QMenu* KitMenuButton::openMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto entries = items_ ? items_() : std::vector<std::pair<QString, bool>>{};
    QPointer<KitMenuButton> self(this);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QAction* action = menu->addAction(entries[i].first);
        action->setCheckable(true);
        action->setChecked(entries[i].second);
        // The entry's position is what `choose_` receives, so the item list and the chooser must
        // agree on the order.
        connect(action, &QAction::triggered, this, [self, i] {
            if (self && self->choose_) self->choose_(i);
        });
    }
    menu->popup(mapToGlobal(QPoint(0, height())));
    return menu;
}

void KitMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(tint_);
    const QRectF area = QRectF(rect()).adjusted(0, 0, -10, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
    // A small chevron marks the menu.
    const QPointF tip(rect().right() - 4.5, rect().center().y() + 1.5);
    painter.setPen(QPen(tint_, 1.2));
    painter.drawLine(tip + QPointF(-3, -3), tip);
    painter.drawLine(tip, tip + QPointF(3, -3));
}

// ---------------------------------------------------------------- the panel

DrumKitPanel::DrumKitPanel(Session& s, std::string processor, std::string track, bool window, QWidget* parent)
    : QWidget(parent), session(s), processorID(std::move(processor)), trackID(std::move(track)), inWindow(window) {
    // The playheads are read through a replaceable function; soundingPads() and padPlayheads()
    // treat an empty one as no playheads.
    playheads_ = [this](const std::string& id) { return session.devices().samplerPlayheads(id); };
    setAutoFillBackground(true);
    build();
    frames_ = new QTimer(this);
    // About 30 light updates a second. The timer is only set up here; showEvent() starts it.
    frames_->setInterval(33);
    connect(frames_, &QTimer::timeout, this, [this] { tick(); });
    connect(&session, &Session::stateChanged, this, [this] { refresh(); });
    connect(&session.devices(), &Devices::kitPadBankChanged, this, [this] { refresh(); });
    // The refresh comes after the rebuild so that the cards which are there afterwards get the
    // current values.
    connect(&session, &Session::trackColorsChanged, this, [this] {
        rebuildCardsForTint();
        refresh();
    });
    connect(&session, &Session::visiblePluginWindowsChanged, this, [this] { refreshWindowButton(); });
    TrackpadPads& pads = TrackpadPads::of(session);
    connect(&pads, &TrackpadPads::isActiveChanged, this, [this] { refresh(); });
    connect(&pads, &TrackpadPads::settingsChanged, this, [this] { refresh(); });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] { refresh(); });
    // The widgets are built with blank texts and default colours, so this first refresh is what
    // fills them.
    refresh();
}

DrumKitPanel::~DrumKitPanel() = default;

// Searches by id on each call instead of keeping a pointer, so a changed project state cannot
// leave a stale one behind. Gives null once the device is gone, and callers must check for that.
const Processor* DrumKitPanel::processor() const {
    for (const Processor& p : session.state().processors.notes())
        if (p.id == processorID) return &p;
    return nullptr;
}

const Track* DrumKitPanel::track() const { return session.state().track(trackID); }

// Decodes the stored patch only when its text differs from the last one seen, since current() is
// read on every light tick and several times per refresh. The result refers to the cache and
// changes with the next decode, so code that edits a patch takes a copy first.
const SamplerPatch& DrumKitPanel::committed() const {
    const Processor* device = processor();
    const std::string text = device != nullptr && device->samplerPatch ? *device->samplerPatch : std::string();
    // The flag covers the first call: a device without text compares equal to the initially empty
    // `cachedText_`, and a patch that was never decoded would be returned.
    if (!cached_ || text != cachedText_) {
        cachedPatch_ =
            device != nullptr ? session.devices().samplerPatch(*device) : SamplerPatch::decoded(std::nullopt);
        cachedText_ = text;
        cached_ = true;
    }
    return cachedPatch_;
}

const SamplerPatch& DrumKitPanel::current() const { return draft_ ? *draft_ : committed(); }

void DrumKitPanel::setSelected(int pad) {
    // A pad out of range or already selected changes nothing. The header is left alone below
    // because nothing in it depends on the selection.
    if (pad < 0 || pad >= padCount || pad == selected_) return;
    selected_ = pad;
    refreshCells();
    refreshEditor();
}

// Looked up anew each time, because a pad's zone may sit at another index after the patch changes.
// Gives none for an empty pad.
std::optional<std::size_t> DrumKitPanel::zoneIndex() const { return Devices::padZone(current(), selected_); }

// The values shown for a pad whose zone has no sound of its own. Showing them stores nothing; they
// enter the patch when ownSound() makes the first such edit. The filter starts off, yet cutoff and
// resonance already hold values for when it is turned on.
SamplerPatch::OwnSound DrumKitPanel::defaultOwnSound() {
    SamplerPatch::OwnSound sound;
    sound.amp = {0.001, 0.25, 1.0, 0.15};
    sound.filter = SamplerPatch::FilterType::off;
    sound.cutoff = 18000;
    sound.resonance = 0.1;
    sound.velocityToAmp = 0.8;
    sound.oneShot = true;
    return sound;
}

// Edits the selected pad's zone on a copy of the shown patch, so successive previews of one
// gesture build on each other. An empty pad has no zone to change, and the call then leaves the
// draft as it was. The draft must be set before the refresh, which reads it back through
// current().
void DrumKitPanel::preview(const ZoneChange& change) {
    SamplerPatch patch = current();
    const auto at = Devices::padZone(patch, selected_);
    if (!at) return;
    change(patch.zones[*at]);
    draft_ = patch;
    session.devices().previewSamplerPatch(processorID, patch);
    refresh();
}

void DrumKitPanel::ownSound(const SoundChange& change) {
    preview([&](SamplerPatch::Zone& zone) {
        // The first edit fills in the full set of defaults, the same ones the editor was showing.
        // Changing one value therefore also stores the others as they appeared.
        if (!zone.sound) zone.sound = defaultOwnSound();
        change(*zone.sound);
    });
}

// Stores the draft as one labelled step and does nothing without a draft, so a release that
// previewed nothing leaves no step.
void DrumKitPanel::commit(const std::string& what) {
    if (!draft_) return;
    // The commit refreshes the project, which comes back here: the draft is gone by then.
    const SamplerPatch patch = std::move(*draft_);
    // Moving the patch out leaves the optional engaged, so this reset is what makes current()
    // return to the stored patch.
    draft_.reset();
    // Pads count from 0 in the code and from 1 for the user: selected pad 0 with "Tune" gives "Pad
    // 1: Tune".
    const std::string label = "Pad " + std::to_string(selected_ + 1) + ": " + what;
    // Should storing the patch lead to this panel's deletion, the guard becomes null and no member
    // is touched afterwards.
    QPointer<DrumKitPanel> self(this);
    session.devices().setSamplerPatch(processorID, patch, label);
    if (self) refresh();
}

// Gives null when the project does not know the source, when there is no pyramid for it, or when
// the pyramid's first level is empty. Callers thus get either something to draw or nothing.
std::shared_ptr<WaveformPyramid> DrumKitPanel::pyramid(const std::string& sourceID) const {
    if (session.state().source(sourceID) == nullptr) return nullptr;
    const WaveformEngine reads = session.clips().waveformReads();
    const auto peaks = reads.peaks;
    auto found = session.clips().waveforms().pyramid(sourceID, reads);
    if (!found || found->levels().empty() || found->levels().front().empty()) return nullptr;
    // A drum hit is short: a pad's columns then hold fewer frames than one overview point, and
    // the pyramid reads finer peaks from the engine. A pyramid another view made from the
    // overview alone gets that reader once.
    auto& given = detailed_[sourceID];
    // `detailed_` does not keep the pyramid alive; it only remembers which one already has the
    // reader. If another pyramid takes its place under the same source id, the comparison fails
    // and the new one is given a reader too.
    if (given.lock() != found) {
        found->setDetail([alive = reads.alive, peaks, sourceID](std::int64_t start, int framesPerPoint,
                                                                int count) -> std::vector<WavePeak> {
            // The pyramid can outlive the engine behind `peaks`. The expired token is checked
            // before each read, and the answer is then an empty list.
            if (alive.expired()) return {};
            return peaks(sourceID, start, framesPerPoint, count);
        });
        given = found;
    }
    return found;
}

// ---------------------------------------------------------------- sounding pads

std::set<int> DrumKitPanel::soundingPads(const std::set<int>& pitches, const std::vector<Playhead>& playheads,
                                         const SamplerPatch& patch) {
    // Collects pads from two inputs, held pitches and playheads, into a set, so a pad found
    // through both appears once. Pitch baseNote + 3 gives pad 3; pitches outside the sixteen pads
    // are dropped.
    std::set<int> out;
    for (int pitch : pitches)
        if (pitch >= baseNote && pitch < baseNote + padCount) out.insert(pitch - baseNote);
    for (const Playhead& playhead : playheads) {
        // A playhead may name a zone the given patch does not have, so the index is checked before
        // use. Levels of 0.05 and below count as silent, and the negated comparison also rejects a
        // level that is not a number.
        if (playhead.zone < 0 || std::size_t(playhead.zone) >= patch.zones.size() || !(playhead.level > 0.05))
            continue;
        // A playhead is matched to its pad by its zone's root note, not by the zone's position in
        // the patch.
        const int pad = patch.zones[std::size_t(playhead.zone)].root - baseNote;
        if (pad >= 0 && pad < padCount) out.insert(pad);
    }
    return out;
}

// Reads the shown patch, so during an edit the playheads are matched against the draft's zones.
std::set<int> DrumKitPanel::soundingPads() const {
    return soundingPads(session.keyboard().sounding, playheads_ ? playheads_(trackID) : std::vector<Playhead>{},
                        current());
}

// Brings the lights in line with what sounds now and returns how many pads changed. Pads whose
// state is unchanged are skipped, so a quiet frame returns 0 and touches no cell.
int DrumKitPanel::tick() {
    const std::set<int> sounding = soundingPads();
    int changed = 0;
    for (int pad = 0; pad < padCount; ++pad) {
        PadCell* c = cells_[std::size_t(pad)];
        const bool lit = sounding.contains(pad);
        if (c->fields().lit == lit) continue;
        c->setLit(lit);
        ++changed;
    }
    return changed;
}

bool DrumKitPanel::animating() const { return frames_->isActive(); }

void DrumKitPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    frames_->start();
    // One tick at once, so the panel does not show lights from before it was hidden until the
    // first 33 ms have passed.
    tick();
}

void DrumKitPanel::hideEvent(QHideEvent* event) {
    // A hidden panel needs no light updates. The cells keep their last state until the tick in
    // showEvent() corrects it.
    frames_->stop();
    QWidget::hideEvent(event);
}

// ---------------------------------------------------------------- header

QString DrumKitPanel::countText() const {
    // Counts pads that have a zone rather than zones in the patch, so a zone that belongs to no
    // pad does not raise the number.
    const SamplerPatch& patch = current();
    int filled = 0;
    for (int pad = 0; pad < padCount; ++pad)
        if (Devices::padZone(patch, pad)) ++filled;
    return QStringLiteral("%1/16").arg(filled);
}

// The stored bank counts from 0, the title from 1.
QString DrumKitPanel::bankTitle() const { return QStringLiteral("Bank %1").arg(session.devices().kitPadBank() + 1); }

// Splits the pads into banks of `count`, the last one cut at pad 16: a count of 6 gives 1–6, 7–12
// and 13–16. A count of 0 or less returns early, because the loop below would never reach its end.
std::vector<QString> DrumKitPanel::bankItems(int count) {
    std::vector<QString> items;
    if (count <= 0) return items;
    for (int bank = 0; bank * count < padCount; ++bank)
        items.push_back(QStringLiteral("Pads %1\u2013%2").arg(bank * count + 1).arg(std::min(bank * count + count, padCount)));
    return items;
}

// Integer division gives the bank: with 4 pads per bank, pad 7 is in bank 1. The count is tested
// first, which also prevents a division by zero.
bool DrumKitPanel::inBank(int pad, int count, std::int64_t bank) { return count > 0 && pad / count == bank; }

void DrumKitPanel::chooseBank(int bank) { session.devices().setKitPadBank(bank); }

// The toggle takes no track of its own, so this panel's track is selected first.
void DrumKitPanel::pressTrackpadToggle() {
    session.selectTrack(trackID, false, false);
    session.toggleTrackpadPads();
}

// Creates the header's widgets with blank track name, count and bank title; refreshHeader() fills
// those in. The window button is missing here because refreshWindowButton() adds it at the end of
// the row.
QWidget* DrumKitPanel::buildHeader() {
    auto* header = new QWidget(this);
    header->setFixedHeight(40);
    headerRow_ = new QHBoxLayout(header);
    headerRow_->setContentsMargins(12, 0, 12, 0);
    headerRow_->setSpacing(10);
    auto* dot = new Dot(header);
    dot_ = dot;
    headerRow_->addWidget(dot);
    QFont brand = kitFont(11, QFont::Black);
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    auto* title = kitLabel(QStringLiteral("QUORL DRUMS"), brand, header);
    // refreshHeader() finds this label by its object name and uses the result unchecked, so both
    // places must keep the same name.
    title->setObjectName(QStringLiteral("drumsBrand"));
    headerRow_->addWidget(title);
    trackName_ = kitLabel(QString(), kitFont(12, QFont::Normal), header);
    headerRow_->addWidget(trackName_);
    headerRow_->addStretch(1);
    count_ = kitLabel(QString(), kitFont(11, QFont::Normal), header);
    Explained::attach(count_, explained(QStringLiteral("Pads with a sound")));
    headerRow_->addWidget(count_);
    trackpadToggle_ = new ChipButton(QStringLiteral("Trackpad"), false, 24, -1, 11, [this] { pressTrackpadToggle(); },
                                     header);
    Explained::attach(trackpadToggle_,
                      explained(QStringLiteral("Play the pads on the trackpad (Track › Trackpad Pads). It plays the "
                                               "bank chosen here.")));
    headerRow_->addWidget(trackpadToggle_);
    // Built as it opens, so it always offers the banks of the current trackpad pad count.
    bankButton_ = new KitMenuButton(
        11,
        [this] {
            std::vector<std::pair<QString, bool>> items;
            const auto titles = bankItems(TrackpadPads::of(session).count());
            for (std::size_t bank = 0; bank < titles.size(); ++bank)
                items.emplace_back(titles[bank], std::int64_t(bank) == session.devices().kitPadBank());
            return items;
        },
        [this](std::size_t bank) { chooseBank(int(bank)); }, header);
    Explained::attach(bankButton_, explained(QStringLiteral("Which pads the trackpad plays")));
    headerRow_->addWidget(bankButton_);
    return header;
}

void DrumKitPanel::refreshWindowButton() {
    if (inWindow) return;
    const bool shown = session.visiblePluginWindows().contains(processorID);
    // The pointer test lets the first call through even when the visibility equals the initial
    // value; otherwise no button would be made.
    if (windowShown_ == shown && windowButton_ != nullptr) return;
    windowShown_ = shown;
    // The tool button's help is fixed when it is made: a change of state makes a new one.
    auto* made = new ToolButton(QStringLiteral("macwindow"),
                                shown ? QStringLiteral("Hide the pads' window")
                                      : QStringLiteral("Open the pads in a window of their own"),
                                shown, 24, [this] { session.devices().togglePluginWindow(processorID); });
    if (windowButton_ != nullptr) {
        // Replacing keeps the button's place in the row, where removing and adding could move it.
        headerRow_->replaceWidget(windowButton_, made);
        windowButton_->hide();
        // The click on this very button can be what changed the visibility, so it must survive
        // until its handler has returned.
        windowButton_->deleteLater();
    } else {
        headerRow_->addWidget(made);
    }
    windowButton_ = made;
}

void DrumKitPanel::refreshHeader() {
    const auto& p = ThemeStore::shared().palette();
    QPalette ground = palette();
    ground.setColor(QPalette::Window, paletteColor(p.graphite));
    setPalette(ground);
    // `dot_` is held as a plain widget, but buildHeader() only puts a Dot there, which is what the
    // cast relies on. The colour is a bare field, hence the explicit update() after it.
    static_cast<Dot*>(dot_)->color = toQColor(session.trackColor(trackID));
    dot_->update();
    kitColorLabel(findChild<QLabel*>(QStringLiteral("drumsBrand")), paletteColor(p.silver));
    const Track* t = track();
    trackName_->setText(t != nullptr ? QString::fromStdString(t->name) : QString());
    kitColorLabel(trackName_, paletteColor(p.muted));
    count_->setText(countText());
    kitColorLabel(count_, paletteColor(p.dim));
    const bool active = TrackpadPads::of(session).isActive();
    trackpadToggle_->setOn(active);
    // The button's width follows its text, so the layout is told only when the title really
    // changes and not at every refresh.
    if (bankButton_->text() != bankTitle()) {
        bankButton_->setText(bankTitle());
        bankButton_->updateGeometry();
    }
    bankButton_->setTint(paletteColor(active ? p.onAccent : p.muted));
    refreshWindowButton();
}

// ---------------------------------------------------------------- grid

QString DrumKitPanel::soundName(const ProjectState& state, const SamplerPatch::Zone& zone) {
    // A source the project does not hold is reported as missing. Otherwise the folder and the last
    // extension are removed: "kicks/Snare.v2.wav" becomes "Snare.v2".
    const AudioSource* source = state.source(zone.source);
    if (source == nullptr) return QStringLiteral("Missing audio");
    return QString::fromStdString(std::filesystem::path(source->path).stem().string());
}

void DrumKitPanel::refreshCells() {
    const SamplerPatch& patch = current();
    const ProjectState& state = session.state();
    const QColor accent = toQColor(session.trackColor(trackID));
    const int count = TrackpadPads::of(session).count();
    for (int pad = 0; pad < padCount; ++pad) {
        PadCell* c = cells_[std::size_t(pad)];
        // Each cell gets a fresh set of fields, so a pad that has just become empty loses its old
        // name, waveform and length.
        PadCell::Fields fields;
        if (const auto at = Devices::padZone(patch, pad)) {
            const SamplerPatch::Zone& zone = patch.zones[*at];
            fields.zone = zone;
            fields.name = soundName(state, zone);
            fields.pyramid = pyramid(zone.source);
            const AudioSource* source = state.source(zone.source);
            fields.frames = source != nullptr ? source->frameCount : 0;
        }
        fields.accent = accent;
        fields.selected = pad == selected_;
        // The light belongs to tick(). Without carrying it over, every refresh would switch
        // sounding pads off until the next tick.
        fields.lit = c->fields().lit;
        fields.inBank = inBank(pad, count, session.devices().kitPadBank());
        c->setFields(std::move(fields));
    }
}

// ---------------------------------------------------------------- editor

QString DrumKitPanel::emptyTitle() const { return QStringLiteral("Pad %1 is empty").arg(selected_ + 1); }

// Page 0 is the empty pad because buildEditor() adds it first; refreshEditor() depends on the same
// order.
bool DrumKitPanel::showsEmptyPad() const { return pages_->currentIndex() == 0; }

// Builds two stacked pages once, one for an empty pad and one with toolbar, waveform and cards.
// Later selections only switch the page and push values, so the controls are not made again for
// each pad.
QWidget* DrumKitPanel::buildEditor() {
    auto* editor = new QWidget(this);
    auto* stack = new QVBoxLayout(editor);
    stack->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(editor);
    stack->addWidget(pages_);

    // The empty pad.
    auto* empty = new EmptyPad(pages_);
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(10);
    column->addStretch(1);
    auto* square = new DashedSquare(empty);
    column->addWidget(square, 0, Qt::AlignHCenter);
    emptyTitle_ = kitLabel(QString(), kitFont(13, QFont::DemiBold), empty);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    column->addWidget(emptyTitle_);
    auto* hint = kitLabel(QStringLiteral("Drop a sound from the library on any pad (several fill pads in a row).\n"
                                      "Drag a pad onto another to swap them; click a pad to play it."),
                       kitFont(11, QFont::Normal), empty);
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(1);
    pages_->addWidget(empty);

    // The pad with a sound: toolbar, waveform, cards.
    auto* filled = new QWidget(pages_);
    auto* rows = new QVBoxLayout(filled);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    {
        // The toolbar scrolls sideways, without indicators, when the editor is narrower than it.
        const auto at = zoneIndex();
        // These values merely give the controls a starting point, and a blank zone serves when the
        // pad is empty. refreshEditor() replaces them once a filled pad is shown.
        const SamplerPatch::Zone zone = at ? current().zones[*at] : SamplerPatch::Zone{};
        toolbar_ = padToolbar(zone, zone.sound.value_or(defaultOwnSound()));
        auto* scroll = new QScrollArea(filled);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(toolbar_);
        // The height is fixed from the toolbar's own hint, with 24 as the least, because both
        // scroll bars are off and nothing would reveal a toolbar cut off at the bottom.
        scroll->setFixedHeight(std::max(24, toolbar_->sizeHint().height()));
        rows->addWidget(scroll);
    }
    waveformHost_ = new QWidget(filled);
    waveformHost_->setObjectName(QStringLiteral("padWaveform"));
    auto* hostLayout = new QVBoxLayout(waveformHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    auto* waveform = new ZoneWaveformView(waveformHost_);
    waveform->setMinimumHeight(90);
    waveform->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    hostLayout->addWidget(waveform);
    rows->addWidget(waveformHost_, 1);
    // The selected pad's zone, handed to the waveform with every refresh; its edits go through
    // the panel's draft and commit like the cards'.
    pushers_.push_back({waveform, [this, waveform](const SamplerPatch::Zone& zone, const SamplerPatch::OwnSound&) {
                            // Rebuilds the waveform's whole model at every push. refreshEditor()
                            // pushes only for a pad with a zone, so the fallback index 0 further
                            // down merely covers a missing value.
                            const auto at = zoneIndex();
                            ZoneWaveform model;
                            model.zone = zone;
                            model.frames = samplercards::sourceFrames(session, zone.source).value_or(0);
                            // The built-in keys sound draws from its own overview and does not go
                            // through the project's sources as other sounds do.
                            model.pyramid = zone.source == instrument::kQuorlKeysSource ? QuorlKeysOverview::pyramid()
                                                                                          : pyramid(zone.source);
                            model.title = samplercards::sourceName(session, zone.source);
                            model.color = toQColor(session.trackColor(trackID));
                            // Passed as a function, so the view can ask for the present playheads
                            // between refreshes instead of holding a snapshot.
                            model.playheads = [this] { return padPlayheads(); };
                            model.zoneIndex = at ? int(*at) : 0;
                            model.change = [this](const SamplerPatch::Zone& changed) { waveformChange(changed); };
                            model.commit = [this](const QString& label) { commit(label.toStdString()); };
                            model.dropFile = [this](const QString& path, bool adds) {
                                waveformDropFile(path.toStdString(), adds);
                            };
                            model.dropSource = [this](const SourceDrag& drag, bool) { waveformDropSource(drag); };
                            model.sourceFrames = [this](const std::string& id) {
                                return samplercards::sourceFrames(session, id);
                            };
                            waveform->configure(std::move(model));
                        }});
    cardScroll_ = new QScrollArea(filled);
    cardScroll_->setFrameShape(QFrame::NoFrame);
    cardScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip is not resized by the scroll area: placeCards() sets its size from the cards, and
    // a strip wider than the area is what makes sideways scrolling possible.
    cardScroll_->setWidgetResizable(false);
    cardScroll_->viewport()->setAutoFillBackground(false);
    // Both the viewport and the scroll area are watched, and eventFilter() treats their resize and
    // wheel events alike.
    cardScroll_->viewport()->installEventFilter(this);
    cardScroll_->installEventFilter(this);
    cardStrip_ = buildCards();
    cardScroll_->setWidget(cardStrip_);
    rows->addWidget(cardScroll_);
    pages_->addWidget(filled);
    return editor;
}

// Makes the three cards as children of a strip that has no parent yet; the scroll area takes
// ownership of it in setWidget(). placeCards() addresses the cards by position, so their number
// and order must match there.
QWidget* DrumKitPanel::buildCards() {
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    const auto at = zoneIndex();
    const SamplerPatch::Zone zone = at ? current().zones[*at] : SamplerPatch::Zone{};
    const SamplerPatch::OwnSound own = zone.sound.value_or(defaultOwnSound());
    cards_.push_back(new StockSection(QStringLiteral("Sound"), soundCard(zone, own), strip));
    cards_.push_back(new StockSection(QStringLiteral("Envelope"), envelopeCard(own), strip));
    cards_.push_back(new StockSection(QStringLiteral("Filter"), filterCard(own), strip));
    return strip;
}

void DrumKitPanel::placeCards() {
    // Resize events can arrive while the editor is still being built, before the three cards
    // exist.
    if (cards_.size() != 3 || cardScroll_ == nullptr) return;
    const int available = cardScroll_->width();
    QSize s[3];
    for (int i = 0; i < 3; ++i) s[i] = cards_[std::size_t(i)]->sizeHint().expandedTo(cards_[std::size_t(i)]->minimumSize());
    // The 16 is two gaps of 8. Cards 300, 200 and 250 wide need 766: a window with 700 available
    // wraps them into a 508-wide row with Filter beneath, while the docked panel keeps one row and
    // scrolls.
    const int oneRow = s[0].width() + s[1].width() + s[2].width() + 16;
    const int rowHeight = std::max({s[0].height(), s[1].height(), s[2].height()});
    QSize strip;
    if (oneRow <= available || !inWindow) {
        int x = 0;
        for (int i = 0; i < 3; ++i) {
            cards_[std::size_t(i)]->setGeometry(x, 0, s[i].width(), s[i].height());
            x += s[i].width() + 8;
        }
        strip = QSize(oneRow, rowHeight);
    } else {
        // In a window of its own the cards may wrap: Sound and Envelope, then Filter.
        const int top = std::max(s[0].height(), s[1].height());
        cards_[0]->setGeometry(0, 0, s[0].width(), s[0].height());
        cards_[1]->setGeometry(s[0].width() + 8, 0, s[1].width(), s[1].height());
        cards_[2]->setGeometry(0, top + 8, s[2].width(), s[2].height());
        strip = QSize(std::max(s[0].width() + s[1].width() + 8, s[2].width()), top + 8 + s[2].height());
    }
    cardStrip_->resize(strip);
    // This may trigger another resize and thus another call of this method. It settles because the
    // placement depends on the area's width and the cards' sizes, never on the height set here.
    cardScroll_->setFixedHeight(strip.height());
}

// Acts on events of the card scroll area alone and passes others to the base class. A resize lays
// the cards out and then continues on its normal way; a wheel event is used up here.
bool DrumKitPanel::eventFilter(QObject* watched, QEvent* event) {
    if (cardScroll_ != nullptr && (watched == cardScroll_->viewport() || watched == cardScroll_)) {
        if (event->type() == QEvent::Resize) placeCards();
        if (event->type() == QEvent::Wheel) {
            // The card row scrolls sideways and shows no scroll bars: vertical wheel steps move
            // it left and right.
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPoint pixels = wheel->pixelDelta();
            const QPoint angle = wheel->angleDelta();
            int by = 0;
            // Exact pixel distances, as touchpads report them, are taken unchanged. Otherwise one
            // wheel step of 120 becomes 20 pixels. In both cases the axis with the larger movement
            // decides.
            if (!pixels.isNull())
                by = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
            else
                by = (std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) / 120 * 20;
            QScrollBar* bar = cardScroll_->horizontalScrollBar();
            // A positive delta lowers the scroll position, in the usual Qt direction. The bar
            // itself holds the value to its range, so no limit is needed here.
            bar->setValue(bar->value() - by);
            // Consuming the event keeps the scroll area from handling the same wheel step a second
            // time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows the page that fits the selected pad and hands its zone to every control. The cards are
// placed last, because pushed values may alter the sizes they ask for.
void DrumKitPanel::refreshEditor() {
    const auto at = zoneIndex();
    emptyTitle_->setText(emptyTitle());
    const auto& p = ThemeStore::shared().palette();
    kitColorLabel(emptyTitle_, paletteColor(p.silver));
    if (auto* hint = findChild<QLabel*>(QStringLiteral("emptyHint"))) kitColorLabel(hint, paletteColor(p.muted));
    // Nothing is pushed for an empty pad. The hidden controls keep the previous pad's values until
    // a filled pad is selected.
    if (!at) {
        pages_->setCurrentIndex(0);
        return;
    }
    pages_->setCurrentIndex(1);
    // This reference leads into the draft or the cached patch, both of which an edit replaces. A
    // pusher must therefore only display values and not start a preview or commit.
    const SamplerPatch::Zone& zone = current().zones[*at];
    const SamplerPatch::OwnSound own = zone.sound.value_or(defaultOwnSound());
    // Pushers capture their widgets as raw pointers, so those whose owner was deleted must go
    // before the loop calls the rest.
    std::erase_if(pushers_, [](const Pusher& pusher) { return pusher.owner.isNull(); });
    for (const auto& pusher : pushers_) pusher.push(zone, own);
    placeCards();
}

// ---------------------------------------------------------------- waveform

void DrumKitPanel::waveformChange(const SamplerPatch::Zone& zone) {
    // Follows the same path as preview(), but the waveform delivers a complete zone, which
    // replaces the old one instead of being changed in place. The result stays a draft until the
    // waveform's commit callback runs.
    SamplerPatch patch = current();
    const auto at = Devices::padZone(patch, selected_);
    if (!at) return;
    patch.zones[*at] = zone;
    draft_ = patch;
    session.devices().previewSamplerPatch(processorID, patch);
    refresh();
}

void DrumKitPanel::waveformDropFile(const std::string& path, bool adds) {
    // A file that cannot be imported ends the drop here, with pads and selection unchanged.
    const auto source = session.importSource(path);
    if (!source) return;
    int target = selected_;
    if (adds) {
        const SamplerPatch& patch = current();
        // Takes the first empty pad in order: with pads 0 to 2 filled, the sound goes to pad 3.
        // When all sixteen are filled, the target remains the selected pad.
        for (int pad = 0; pad < padCount; ++pad)
            if (!Devices::padZone(patch, pad)) {
                target = pad;
                break;
            }
    }
    const bool moves = target != selected_;
    session.devices().loadPad(processorID, target, *source, std::nullopt);
    // The selection moves only after loading, so the editor opens on the new sound instead of
    // briefly showing an empty pad.
    if (moves) setSelected(target);
}

void DrumKitPanel::waveformDropSource(const SourceDrag& drag) {
    // The drag's range is converted to the type loadPad() takes. A drag without a range passes
    // none on.
    std::optional<FrameRange> range;
    if (drag.range) range = FrameRange{drag.range->start, drag.range->end};
    session.devices().loadPad(processorID, selected_, drag.sourceID, range);
}

// Narrows the track's playheads to those in the selected pad's zone, so the waveform does not show
// other pads' positions. The result is empty for an empty pad or when no playhead reader is set.
std::vector<DrumKitPanel::Playhead> DrumKitPanel::padPlayheads() const {
    std::vector<Playhead> out;
    const auto at = zoneIndex();
    if (!at || !playheads_) return out;
    for (const Playhead& playhead : playheads_(trackID))
        if (playhead.zone == int(*at)) out.push_back(playhead);
    return out;
}

// ---------------------------------------------------------------- building

void DrumKitPanel::build() {
    // Stacks the header, a hairline and the body, where the pads and the editor stand beside each
    // other. The body has the stretch, so extra height goes there.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Hairline(false, false, this));
    auto* body = new QWidget(this);
    auto* beside = new PadsBesideLayout(body);
    beside->setContentsMargins(12, 12, 12, 12);
    auto* grid = new PadGrid(body);
    grid_ = grid;
    for (int pad = 0; pad < padCount; ++pad) {
        auto* c = new PadCell(session, processorID, trackID, pad, [this, pad] { setSelected(pad); }, grid);
        // The panel and the grid keep the same pointers. tick() and refreshCells() use the panel's
        // array without a null check, so all sixteen must be set before either runs.
        cells_[std::size_t(pad)] = c;
        grid->cells[std::size_t(pad)] = c;
    }
    beside->addWidget(grid);
    editor_ = buildEditor();
    beside->addWidget(editor_);
    column->addWidget(body, 1);
}

// The single way from state to screen, used after edits as well as signals. It takes no arguments
// and reads current() afresh, so callers must update the draft or the device first.
void DrumKitPanel::refresh() {
    refreshHeader();
    refreshCells();
    refreshEditor();
}

} // namespace quorl::studio
