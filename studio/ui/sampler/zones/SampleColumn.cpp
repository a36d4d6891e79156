/*
 * Builds and refreshes a column for editing sampler zones: a scrolling strip of zone chips with
 * loop, hold, reverse and slice controls, the waveform of one zone, and a key map of them all. The
 * column holds no patch of its own. present() receives one and pushes it down into the child
 * widgets, while user actions leave through the host's callbacks, either as labelled edits or as
 * previews closed by a commit. New zones go through the session's devices instead. Chips and
 * controls therefore change only when present() runs again. The free functions at the top hold
 * chip texts and slice arithmetic.
 */
#include "studio/ui/sampler/zones/SampleColumn.h"

#include "core/instrument/QuorlKeys.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/sampler/zones/KeyZoneMapView.h"
#include "studio/ui/sampler/zones/ZoneWaveformView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl::studio {

namespace samplecolumn {

// Slices take precedence over the key range. The two bounds are sorted here because a zone may
// carry them crossed: low 72 with high 60 still reads from the note of 60 to the note of 72.
QString chipDetail(const Zone& zone) {
    if (!zone.slices.empty()) return QString::number(qlonglong(zone.slices.size())) + QStringLiteral(" slices");
    return QString::fromStdString(SamplerFormat::note(std::min(zone.low, zone.high))) + QStringLiteral("\u2013") +
           QString::fromStdString(SamplerFormat::note(std::max(zone.low, zone.high)));
}

QString sliceTitle(const Zone& zone) {
    return zone.slices.empty() ? QStringLiteral("Slice") : QString::number(qlonglong(zone.slices.size()));
}

// Stands in for a zone when the patch has none, so the waveform view can still be configured. The
// source is cleared explicitly, so no default from the Zone type survives.
Zone blankZone() {
    Zone z;
    z.source.clear();
    return z;
}

// An end below 1 means "up to the end of the source". When the length is unknown too, the result
// is 0, which equalPoints then turns down as too short.
std::int64_t sliceEnd(const Zone& zone, std::optional<std::int64_t> sourceFrames) {
    if (zone.end >= 1) return zone.end;
    return sourceFrames.value_or(0);
}

// Start points of `count` equal slices, without the closing end point. Each slice must average at
// least 32 frames, otherwise there is no result. Start 1000, end 9000 and count 4 give 1000, 3000,
// 5000 and 7000.
std::optional<std::vector<std::int64_t>> equalPoints(const Zone& zone, std::optional<std::int64_t> sourceFrames,
                                                     int count) {
    const int n = std::clamp(count, 1, zonewave::maxSlices);
    const std::int64_t end = sliceEnd(zone, sourceFrames);
    // Also catches an end at or before the start, since the difference is then zero or negative
    // and n is at least 1.
    if (end - zone.start < std::int64_t(32) * n) return std::nullopt;
    std::vector<std::int64_t> points;
    points.reserve(std::size_t(n));
    // Multiplying before dividing spreads the remainder over the slices instead of leaving it to
    // the last one: 100 frames in 3 slices start at 0, 33 and 66. The 64-bit operands keep the
    // product from overflowing an int.
    for (int i = 0; i < n; ++i) points.push_back(zone.start + (end - zone.start) * i / n);
    return points;
}

// Stores the slices and widens the key range so that every slice has a key, counting up from the
// root as far as key 127. The range never shrinks: root 60, low 64, high 72 and 16 points give 60
// to 75. With root 120 the same 16 points stop at 127.
void takeSlices(Zone& zone, const std::vector<std::int64_t>& points, bool transients) {
    const int n = int(points.size());
    // Fewer than two transients divide nothing, so the zone stays unsliced. A single point from an
    // equal division is kept as given.
    zone.slices = transients && n < 2 ? std::vector<std::int64_t>{} : points;
    zone.loop = SamplerPatch::LoopMode::off;
    zone.low = std::min(zone.root, zone.low);
    zone.high = std::max(zone.high, std::min(zone.root + n - 1, 127));
}

} // namespace samplecolumn

ZoneChip::ZoneChip(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(22);
    // The strip scrolls rather than squeezing a chip's text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Makes a right click emit customContextMenuRequested, which fitChips connects to the chip's
    // menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// Called for each zone on every host update, so an unchanged chip returns early without a relayout
// or repaint.
void ZoneChip::present(int index, const QString& name, const QString& detail, bool selected, QColor tint) {
    if (index_ == index && name_ == name && detail_ == detail && selected_ == selected && tint_ == tint) return;
    // Selection counts as a size change because a selected name is set in a heavier weight and so
    // measures wider.
    const bool resized = name_ != name || detail_ != detail || selected_ != selected;
    index_ = index;
    name_ = name;
    detail_ = detail;
    selected_ = selected;
    tint_ = tint;
    setAccessibleName(name + QLatin1Char(' ') + detail);
    if (resized) updateGeometry();
    update();
}

namespace zonechip {
QFont nameFont(bool selected) { return controlFont(10.5, selected ? QFont::DemiBold : QFont::Normal); }
// Shared by sizeHint and paintEvent so that the reserved and the drawn width agree. Names stop at
// 110 points, where the painter elides them.
double nameWidth(const QString& name, bool selected) {
    return std::min(110.0, QFontMetricsF(nameFont(selected)).horizontalAdvance(name));
}
} // namespace zonechip

// From left to right: margin 8, dot 6, gap 5, name, gap 5, detail, margin 8. A name of 50 and a
// detail of 40.2 make 122.2, rounded up to 123. paintEvent repeats these offsets as literals (the
// name starts at 8 + 6 + 5 = 19), so change both together.
QSize ZoneChip::sizeHint() const {
    const double detail = QFontMetricsF(controlFont(9, QFont::Normal, true)).horizontalAdvance(detail_);
    return QSize(int(std::ceil(8 + 6 + 5 + zonechip::nameWidth(name_, selected_) + 5 + detail + 8)), 22);
}

void ZoneChip::paintEvent(QPaintEvent*) {
    const auto& p = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.75 pen, so the whole outline falls inside the widget instead of being
    // cut at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    painter.fillPath(path, paletteColor(selected_ ? p.raisedHigh : p.well));
    QColor outline = tint_;
    outline.setAlphaF(0.6f);
    painter.setPen(QPen(selected_ ? outline : toQColor(Theme::hairline()), 0.75));
    painter.drawPath(path);
    QColor dot = tint_;
    dot.setAlphaF(selected_ ? 1.0f : 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(8, 8, 6, 6));
    const QColor text = paletteColor(selected_ ? p.silver : p.muted);
    const QFont font = zonechip::nameFont(selected_);
    const double nameW = zonechip::nameWidth(name_, selected_);
    painter.setFont(font);
    painter.setPen(text);
    const QString elided = QFontMetricsF(font).elidedText(name_, Qt::ElideRight, 110);
    // One extra point of width guards against the last glyph being clipped by rounding.
    painter.drawText(QRectF(19, 0, nameW + 1, 22), Qt::AlignVCenter | Qt::AlignLeft, elided);
    painter.setFont(controlFont(9, QFont::Normal, true));
    painter.setPen(paletteColor(p.dim));
    painter.drawText(QRectF(19 + nameW + 5, 0, width(), 22), Qt::AlignVCenter | Qt::AlignLeft, detail_);
}

namespace samplecolumnparts {

// The zone bar's Hold button: a text pill lit in the tint while on.
class HoldButton final : public QAbstractButton {
public:
    explicit HoldButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("Hold"));
        setFixedHeight(22);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        Explained::attach(this, explained(QStringLiteral(
                                    "Loop only while the key is held, then play on through the rest of the sample")));
    }
    // The button does not toggle itself: a click only asks for an edit, and the lit state arrives
    // here once the host presents the zone again.
    void present(bool on, QColor tint) {
        if (on_ == on && tint_ == tint) return;
        on_ = on;
        tint_ = tint;
        update();
    }
    QSize sizeHint() const override {
        return QSize(int(std::ceil(QFontMetricsF(controlFont(10.5, QFont::DemiBold)).horizontalAdvance(text()) + 14)),
                     22);
    }
    bool on() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& p = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(path, on_ ? tint_ : paletteColor(p.raisedHigh));
        painter.setFont(controlFont(10.5, QFont::DemiBold));
        painter.setPen(paletteColor(on_ ? p.onAccent : p.muted));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool on_ = false;
    QColor tint_;
};

// Rounds a view's corners (a mask, so its children and drops follow the shape) and, with an
// outline, strokes the hairline over its edge from a child that takes no input.
class RoundedEdge final : public QWidget {
public:
    // The view becomes the parent and thus the owner, so callers create an edge and keep no
    // pointer. Watching the view's events is what keeps the mask and the overlay at its size.
    RoundedEdge(QWidget* view, double radius, bool outlined) : QWidget(view), radius_(radius), outlined_(outlined) {
        // The overlay covers the whole view, so without this it would take the mouse events meant
        // for the view.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        view->installEventFilter(this);
        // Without an outline the widget stays hidden, yet its event filter still runs and rounds
        // the corners.
        setVisible(outlined_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* view = static_cast<QWidget*>(watched);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(view->rect()), radius_, radius_);
            view->setMask(QRegion(shape.toFillPolygon().toPolygon()));
            setGeometry(view->rect());
            // Keeps the hairline above children the view may have gained since the last resize.
            raise();
        }
        // The event is only observed; returning true would keep the view from handling its own
        // resize.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toQColor(Theme::hairlineStrong()), 0.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius_, radius_);
    }

private:
    double radius_;
    bool outlined_;
};

// No menu is attached to the button. Its click handler builds a fresh one each time, so the
// entries match the state at that moment.
QToolButton* menuButton(QWidget* parent, const QString& help) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    Explained::attach(button, explained(help));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// QMenu::popup returns at once, while the menu is still open. Ownership therefore moves from the
// unique_ptr to the delete-on-close attribute; otherwise the menu would be destroyed as this
// function ends. A null menu shows nothing.
void popup(std::unique_ptr<QMenu> menu, QWidget* under) {
    if (!menu) return;
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(under->mapToGlobal(QPoint(0, under->height())));
}

} // namespace samplecolumnparts

using samplecolumnparts::HoldButton;

SampleColumn::SampleColumn(SamplerCardHost host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(26);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(6);
    strip_ = new QScrollArea(bar);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(true);
    strip_->setFocusPolicy(Qt::NoFocus);
    // Created without a parent, as setWidget below hands it to the scroll area, which then owns
    // it.
    stripContent_ = new QWidget;
    chipRow_ = new QHBoxLayout(stripContent_);
    chipRow_->setContentsMargins(0, 2, 0, 2);
    chipRow_->setSpacing(4);
    add_ = samplecolumnparts::menuButton(stripContent_, QStringLiteral("Add a zone from project audio"));
    const auto& p = ThemeStore::shared().palette();
    add_->setIcon(QIcon(SymbolImages::image(QStringLiteral("plus"), 10, paletteColor(p.silver), devicePixelRatioF())));
    add_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    add_->setAccessibleName(QStringLiteral("Add a zone from project audio"));
    connect(add_, &QToolButton::clicked, this, [this] { samplecolumnparts::popup(buildAddMenu(), add_); });
    chipRow_->addWidget(add_);
    // The stretch takes the spare width, so chips and the add button stay packed to the left when
    // the strip is wider than they are.
    chipRow_->addStretch(1);
    strip_->setWidget(stripContent_);
    barRow->addWidget(strip_, 1);

    controls_ = new QWidget(bar);
    auto* controlRow = new QHBoxLayout(controls_);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(6);
    using LoopMode = SamplerPatch::LoopMode;
    // The bar reads loopMode_, a cache filled by presentControls, and writes through editZone.
    // Choosing a segment does not touch the cache; it changes when the edited patch is presented.
    loop_ = new SegmentBar(
        QStringLiteral("Loop"),
        bindSegmentBar<int>([this] { return int(loopMode_); },
                            [this](const int& value) {
                                const auto mode = LoopMode(value);
                                editZone(QStringLiteral("Loop Mode"), [mode](Zone& z) { z.loop = mode; });
                            }),
        {segmentItem<int>(int(LoopMode::off), QStringLiteral("No loop"), QStringLiteral("arrow.right.to.line")),
         segmentItem<int>(int(LoopMode::fwd), QStringLiteral("Forward"), QStringLiteral("repeat"),
                          QStringLiteral("Loop forward while held")),
         segmentItem<int>(int(LoopMode::pingpong), QStringLiteral("Back and forth"),
                          QStringLiteral("arrow.left.arrow.right"), QStringLiteral("Loop back and forth"))},
        22, false, std::nullopt, controls_);
    controlRow->addWidget(loop_);
    auto* hold = new HoldButton(controls_);
    hold_ = hold;
    connect(hold, &QAbstractButton::clicked, this, [this] {
        // Derived from the last presented state, so the edit sets an explicit value and its label
        // names the new behaviour.
        const bool on = !holdOn_;
        editZone(on ? QStringLiteral("Loop Until Release") : QStringLiteral("Loop Through Release"),
                 [on](Zone& z) { z.loopUntilRelease = on; });
    });
    controlRow->addWidget(hold);
    // A tool button's help is fixed: one button for each state, the one that applies shown.
    const auto toggle = [this] { editZone(QStringLiteral("Reverse"), [](Zone& z) { z.reverse = !z.reverse; }); };
    reverse_ = new ToolButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Play in reverse"), false, 24,
                              toggle, controls_);
    forwards_ = new ToolButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Play forwards"), true, 24, toggle,
                               controls_);
    // Exactly one of the pair is shown. reverseButton() tells which by asking whether this one is
    // hidden, so it needs a definite state before the first zone arrives.
    forwards_->hide();
    controlRow->addWidget(reverse_);
    controlRow->addWidget(forwards_);
    slice_ = samplecolumnparts::menuButton(
        controls_, QStringLiteral("Chop the sample: each slice plays from its own key, starting at the zone's root"));
    slice_->setIcon(
        QIcon(SymbolImages::image(QStringLiteral("scissors"), 10.5, paletteColor(p.silver), devicePixelRatioF())));
    slice_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    slice_->setFont(controlFont(10.5, QFont::Medium));
    connect(slice_, &QToolButton::clicked, this, [this] { samplecolumnparts::popup(buildSliceMenu(), slice_); });
    controlRow->addWidget(slice_);
    samplercards::setInapplicable(*loop_, false);
    samplercards::setInapplicable(*hold_, false, 0.4);
    barRow->addWidget(controls_);
    column->addWidget(bar);

    waveform_ = new ZoneWaveformView(this);
    waveform_->setMinimumHeight(110);
    column->addWidget(waveform_, 1);
    new samplecolumnparts::RoundedEdge(waveform_, 5, true);
    keyMap_ = new KeyZoneMapView(this);
    keyMap_->setFixedHeight(66);
    column->addWidget(keyMap_);
    // No outline here: only the mask is wanted, to round the corners of the key map.
    new samplecolumnparts::RoundedEdge(keyMap_, 4, false);
}

SampleColumn::~SampleColumn() = default;

SamplerPatch SampleColumn::shown() const { return host_.shown ? host_.shown() : SamplerPatch{}; }

// Clamped to the list: with three zones, 7 becomes 2 and -1 becomes 0. An empty list also gives 0,
// which is then no valid index, so users of the result still check the bounds.
int SampleColumn::zoneIndex() const {
    const int count = int(shown().zones.size());
    const int selected = host_.zoneIndex ? host_.zoneIndex() : 0;
    return std::clamp(selected, 0, std::max(count - 1, 0));
}

// Takes the list once and clamps against that same copy, so index and list cannot disagree. The
// result is a copy; changing it does not change the patch.
std::optional<SamplerPatch::Zone> SampleColumn::zone() const {
    const SamplerPatch patch = shown();
    if (patch.zones.empty()) return std::nullopt;
    return patch.zones[std::size_t(std::clamp(host_.zoneIndex ? host_.zoneIndex() : 0, 0, int(patch.zones.size()) - 1))];
}

// isHidden() reports the button's own state, whereas isVisible() would also be false while the
// column itself is not on screen.
ToolButton* SampleColumn::reverseButton() const { return forwards_->isHidden() ? reverse_ : forwards_; }

// Chips are pooled, so an index past the current zones can still return a hidden spare.
ZoneChip* SampleColumn::chip(int index) const {
    return index >= 0 && std::size_t(index) < chips_.size() ? chips_[std::size_t(index)] : nullptr;
}

// Passes the zone count, not the last index. If shown() does not yet include a new zone, the count
// is exactly its index: with 3 zones, 3 is the fourth. If it does, the value is one too high and
// the clamp in zoneIndex() and present() brings it back to the last zone.
void SampleColumn::selectLast() {
    if (host_.selectZone) host_.selectZone(int(shown().zones.size()));
}

// The index is fixed when the edit is requested. It is checked again inside the callback, since
// the patch handed in there need not have the same zones as the one shown. An index out of range
// leaves the patch unchanged.
void SampleColumn::editZone(const QString& label, const std::function<void(Zone&)>& edit) {
    const int index = zoneIndex();
    host_.applyEdit(label, [index, edit](SamplerPatch& patch) {
        if (index >= 0 && std::size_t(index) < patch.zones.size()) edit(patch.zones[std::size_t(index)]);
    });
}

// Grows the chip pool to `count` and hides the surplus, never deleting a chip. A chip can thus
// serve different zones over time, which is why its handlers ask for index() when they fire rather
// than capturing a number.
void SampleColumn::fitChips(std::size_t count) {
    while (chips_.size() < count) {
        auto* chip = new ZoneChip(stripContent_);
        const int at = int(chips_.size());
        connect(chip, &QAbstractButton::clicked, this, [this, chip] {
            if (host_.selectZone) host_.selectZone(chip->index());
        });
        connect(chip, &QWidget::customContextMenuRequested, this, [this, chip](const QPoint&) {
            samplecolumnparts::popup(buildChipMenu(chip->index()), chip);
        });
        // Existing chips occupy the first layout positions, so the pool's size is the slot just
        // before the add button.
        chipRow_->insertWidget(at, chip);
        chips_.push_back(chip);
    }
    for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setVisible(i < count);
}

// The one way new state enters the column. The chip pool must be fitted first, as the loop below
// indexes it by zone. An empty patch gives index 0, hides the controls and still configures both
// views.
void SampleColumn::present(const SamplerPatch& patch, int selected) {
    const int count = int(patch.zones.size());
    const int index = std::clamp(selected, 0, std::max(count - 1, 0));
    // The strip keeps its scroll position: it never follows a new or newly selected chip.
    const int scrolled = strip_->horizontalScrollBar()->value();
    fitChips(patch.zones.size());
    for (int i = 0; i < count; ++i) {
        const Zone& z = patch.zones[std::size_t(i)];
        chips_[std::size_t(i)]->present(i, host_.nameOf(z.source), samplecolumn::chipDetail(z), i == index, host_.color);
    }
    strip_->horizontalScrollBar()->setValue(scrolled);
    controls_->setVisible(count > 0);
    if (count > 0) presentControls(patch.zones[std::size_t(index)]);
    presentWaveform(patch, index);

    KeyZoneMap map;
    map.zones = patch.zones;
    map.selected = index;
    map.color = host_.color;
    if (host_.session) map.sounding = host_.session->keyboard().sounding;
    // The callbacks live in the key map's model, so they hold a guarded pointer and do nothing
    // once the column is gone.
    QPointer<SampleColumn> self(this);
    map.select = [self](int i) {
        if (self && self->host_.selectZone) self->host_.selectZone(i);
    };
    // Each step of a gesture replaces the whole zone list as a preview; commit then passes on the
    // label for the result. The list is captured by value because the preview callback receives
    // only the patch.
    map.change = [self](const std::vector<Zone>& zones) {
        if (self && self->host_.preview) self->host_.preview([zones](SamplerPatch& p) { p.zones = zones; });
    };
    map.commit = [self](const QString& label) {
        if (self && self->host_.commit) self->host_.commit(label);
    };
    map.play = [self](int key, bool on) {
        if (!self || !self->host_.session) return;
        // The track is selected before the note is sent, on release as well as on press.
        self->host_.session->selectTrack(self->host_.trackID, false, false);
        self->host_.session->transport().liveNote(key, 100, on, 0);
    };
    map.dropSource = [self](const SourceDrag& drag, int key) {
        if (self) self->dropSourceOnKey(drag, key);
    };
    map.dropFile = [self](const QString& path, int key) {
        if (self) self->dropFileOnKey(path, key);
    };
    keyMap_->configure(std::move(map));
}

void SampleColumn::presentControls(const Zone& z) {
    using LoopMode = SamplerPatch::LoopMode;
    const bool sliced = !z.slices.empty();
    // Must precede rebuild(), because the loop bar's getter reads this field.
    loopMode_ = z.loop;
    loop_->rebuild();
    samplercards::setInapplicable(*loop_, sliced);
    holdOn_ = z.loopUntilRelease;
    static_cast<HoldButton*>(hold_)->present(holdOn_, host_.color);
    // Hold has a meaning only for a zone that loops, and slices rule looping out: a forward loop
    // without slices enables it, and the same loop with slices does not.
    samplercards::setInapplicable(*hold_, z.loop == LoopMode::off || sliced, 0.4);
    reverse_->setVisible(!z.reverse);
    forwards_->setVisible(z.reverse);
    const QString title = samplecolumn::sliceTitle(z);
    if (slice_->text() != title) slice_->setText(title);
}

void SampleColumn::presentWaveform(const SamplerPatch& patch, int index) {
    ZoneWaveform model;
    // With an empty patch the index is 0 but there is no element 0, so each access to the zone or
    // its source depends on this flag.
    const bool any = !patch.zones.empty();
    model.zone = any ? patch.zones[std::size_t(index)] : samplecolumn::blankZone();
    if (any) {
        model.frames = host_.framesOf(model.zone.source).value_or(0);
        model.pyramid = host_.pyramidOf(model.zone.source);
        model.title = host_.nameOf(model.zone.source);
    }
    model.color = host_.color;
    model.zoneIndex = index;
    Session* session = host_.session;
    const std::string track = host_.trackID;
    // Captures the session and track rather than the column, so the session must outlive the model
    // given to the waveform. Without a session there are no playheads.
    model.playheads = [session, track] {
        return session ? session->devices().samplerPlayheads(track) : std::vector<Devices::SamplerPlayhead>{};
    };
    QPointer<SampleColumn> self(this);
    // Writes the whole zone back to the index it was presented with. The bounds check drops a
    // change for a zone that no longer exists in the patch.
    model.change = [self, index](const Zone& z) {
        if (!self || !self->host_.preview) return;
        self->host_.preview([index, z](SamplerPatch& p) {
            if (index >= 0 && std::size_t(index) < p.zones.size()) p.zones[std::size_t(index)] = z;
        });
    };
    model.commit = [self](const QString& label) {
        if (self && self->host_.commit) self->host_.commit(label);
    };
    model.dropFile = [self](const QString& path, bool adds) {
        if (self) self->dropFileOnWaveform(path, adds);
    };
    model.dropSource = [self](const SourceDrag& drag, bool adds) {
        if (self) self->dropSourceOnWaveform(drag, adds);
    };
    model.sourceFrames = [self](const std::string& id) -> std::optional<std::int64_t> {
        return self ? self->host_.framesOf(id) : std::nullopt;
    };
    waveform_->configure(std::move(model));
}

// Start, end, loop points and slices are positions in the old sample, so none may carry over to
// the new one. Without a range both start and end are 0, meaning the whole sample. Root, key
// range, loop mode and direction stay as they were.
void SampleColumn::replaceSample(const std::string& sourceID, const std::optional<SourceDrag::Range>& range) {
    editZone(QStringLiteral("Replace Sample"), [sourceID, range](Zone& z) {
        z.source = sourceID;
        z.start = range ? range->start : 0;
        z.end = range ? range->end : 0;
        z.loopStart = 0;
        z.loopEnd = 0;
        z.slices.clear();
    });
}

// The import comes first, so a failed one leaves the zones untouched. With no zone to replace, the
// file is added even if addsZone is false.
void SampleColumn::dropFileOnWaveform(const QString& path, bool addsZone) {
    if (!host_.session) return;
    const auto id = host_.session->importSource(path.toStdString());
    if (!id) return; // the session has said why
    if (!zone() || addsZone) {
        host_.session->devices().addSamplerZone(host_.processorID, *id);
        selectLast();
        return;
    }
    replaceSample(*id, std::nullopt);
}

// The drag is checked against the lengths of known sources before anything changes, and a rejected
// one does nothing. Only the checked id and range are used from then on.
void SampleColumn::dropSourceOnWaveform(const SourceDrag& drag, bool addsZone) {
    if (!host_.session) return;
    const auto checked = zonewave::checkedSource(drag, [this](const std::string& id) { return host_.framesOf(id); });
    if (!checked) return;
    if (!zone() || addsZone) {
        std::optional<FrameRange> range;
        if (checked->range) range = FrameRange{checked->range->start, checked->range->end};
        host_.session->devices().addSamplerZone(host_.processorID, checked->sourceID, range);
        selectLast();
        return;
    }
    replaceSample(checked->sourceID, checked->range);
}

// The first zone of a patch spans all keys; later ones take just the key they were dropped on. A
// drop on key 60 gives 0 to 127 in an empty patch and 60 to 60 when zones exist. The caller must
// have made sure that there is a session.
void SampleColumn::placeDrop(const std::string& sourceID, const std::optional<SourceDrag::Range>& range, int key,
                             int before) {
    std::optional<FrameRange> frames;
    if (range) frames = FrameRange{range->start, range->end};
    const std::pair<int, int> keys = before > 0 ? std::pair{key, key} : std::pair{0, 127};
    host_.session->devices().addSamplerZone(host_.processorID, sourceID, frames, keys, key);
    selectLast();
}

void SampleColumn::dropFileOnKey(const QString& path, int key) {
    if (!host_.session) return;
    // Counted before the zone is added. Afterwards the count could include the new zone, and the
    // first drop would no longer be recognised as the first.
    const int before = int(shown().zones.size());
    const auto id = host_.session->importSource(path.toStdString());
    if (!id) return;
    placeDrop(*id, std::nullopt, key, before);
}

void SampleColumn::dropSourceOnKey(const SourceDrag& drag, int key) {
    if (!host_.session) return;
    const int before = int(shown().zones.size());
    const auto checked = zonewave::checkedSource(drag, [this](const std::string& id) { return host_.framesOf(id); });
    if (!checked) return;
    placeDrop(checked->sourceID, checked->range, key, before);
}

void SampleColumn::addZone(const std::string& sourceID) {
    if (!host_.session) return;
    host_.session->devices().addSamplerZone(host_.processorID, sourceID);
    selectLast();
}

// Uses a fixed source id from the instrument code, so this entry works even when the library holds
// no audio.
void SampleColumn::addKeysTone() {
    if (host_.session)
        host_.session->devices().addSamplerZone(host_.processorID, std::string(instrument::kQuorlKeysSource));
}

// The copy goes directly after its original, moving later zones up by one. A full list or an index
// out of range leaves the patch as it is.
void SampleColumn::duplicateZone(int index) {
    host_.applyEdit(QStringLiteral("Duplicate Zone"), [index](SamplerPatch& p) {
        if (p.zones.size() > SamplerPatch::maxZones - 1) return;
        if (index < 0 || std::size_t(index) >= p.zones.size()) return;
        p.zones.insert(p.zones.begin() + index + 1, p.zones[std::size_t(index)]);
    });
}

// Selection moves to the zone before the removed one: removing 2 selects 1. Removing 0 selects 0,
// which is now the former zone 1, if there is one.
void SampleColumn::removeZone(int index) {
    host_.applyEdit(QStringLiteral("Remove Zone"), [index](SamplerPatch& p) {
        if (index >= 0 && std::size_t(index) < p.zones.size()) p.zones.erase(p.zones.begin() + index);
    });
    if (host_.selectZone) host_.selectZone(std::max(index - 1, 0));
}

std::unique_ptr<QMenu> SampleColumn::buildAddMenu() {
    auto menu = std::make_unique<QMenu>();
    QPointer<SampleColumn> self(this);
    const std::vector<AudioSource> sources =
        host_.session ? host_.session->state().sources.notes() : std::vector<AudioSource>{};
    // An empty library gets a hint in place of the source entries, and the built-in tone below is
    // still offered.
    if (sources.empty()) MenuTitleLine(*menu, QStringLiteral("Import audio into the library first"));
    for (const auto& source : sources) {
        // Copied for the action, which runs after this function has returned and its list of
        // sources is gone.
        const std::string id = source.id;
        ActionMenuItem(*menu, plainMenuText(host_.nameOf(id)), {}, {}, [self, id] {
            if (self) self->addZone(id);
        });
    }
    menu->addSeparator();
    ActionMenuItem(*menu, QStringLiteral("Quorl Keys Tone"), {}, {}, [self] {
        if (self) self->addKeysTone();
    });
    return menu;
}

// The index is the one the chip had when the menu opened. Should the zones change while it is
// open, duplicateZone and removeZone still check the bounds.
std::unique_ptr<QMenu> SampleColumn::buildChipMenu(int index) {
    auto menu = std::make_unique<QMenu>();
    QPointer<SampleColumn> self(this);
    ActionMenuItem(*menu, QStringLiteral("Duplicate Zone"), {}, {}, [self, index] {
        if (self) self->duplicateZone(index);
    });
    ActionMenuItem(*menu, QStringLiteral("Remove Zone"), {}, {}, [self, index] {
        if (self) self->removeZone(index);
    });
    return menu;
}

} // namespace quorl::studio
