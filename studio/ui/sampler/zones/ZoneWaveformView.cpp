/*
 * Shows one zone of a sample and turns mouse, menu and drop input into edits of it. The zonewave
 * functions hold the arithmetic without touching a widget: frame to pixel mapping, handle hit
 * tests, drag limits, slice edits and drop checks. The view keeps its own copy of the zone,
 * changes it through those functions and tells the host through the model's callbacks, with
 * `change` for each new value and `commit` with a label once a gesture is done. While a handle is
 * dragged the view's copy wins over what `configure` brings. A timer that runs while the view is
 * visible polls the playheads.
 */
#include "studio/ui/sampler/zones/ZoneWaveformView.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio {

namespace zonewave {

// At least 1, since the mappings divide by it and the length may be 0.
std::int64_t span(std::int64_t frames) { return std::max<std::int64_t>(frames, 1); }

// An end of 0 stands for the sample's own end, so the stored value must not be used as a position
// directly.
std::int64_t zoneEnd(const Zone& zone, std::int64_t frames) { return zone.end > 0 ? zone.end : span(frames); }

// A loop start of 0 means unset and follows the zone's start. A loop end of 0 follows the zone's
// end in the same way.
std::int64_t loopStartOf(const Zone& zone) { return zone.loopStart > 0 ? zone.loopStart : zone.start; }

std::int64_t loopEndOf(const Zone& zone, std::int64_t frames) {
    return zone.loopEnd > 0 ? zone.loopEnd : zoneEnd(zone, frames);
}

// Slices take precedence: a sliced zone shows no loop and offers no loop handles, whatever its
// mode says.
bool showsLoop(const Zone& zone) { return zone.loop != SamplerPatch::LoopMode::off && zone.slices.empty(); }

// Margins are 10 at each side, 22 at the top for the header and 4 at the bottom. Drawing, hit
// tests and drag images all use this rectangle, so a changed margin moves them together.
QRectF waveArea(QSizeF size) { return QRectF(10, 22, size.width() - 20, size.height() - 26); }

// In a view 420 wide the area is 400 wide, so frame 12000 of 48000 lies at 10 + 0.25 * 400 = 110.
double x(std::int64_t frame, QSizeF size, std::int64_t frames) {
    const QRectF area = waveArea(size);
    return area.left() + double(frame) / double(span(frames)) * area.width();
}

// The inverse of x, rounded to the nearest frame and held within the sample, so a pointer dragged
// past either edge gives the first frame or the length.
std::int64_t frame(double at, QSizeF size, std::int64_t frames) {
    const QRectF area = waveArea(size);
    const double f = (at - area.left()) / std::max(area.width(), 1.0) * double(span(frames));
    // Converting an infinite or NaN value to an integer is undefined, so it is caught before the
    // cast.
    if (!std::isfinite(f)) return 0;
    return std::clamp<std::int64_t>(std::int64_t(std::round(f)), 0, span(frames));
}

// About a third of the width, at most 130: a 300 wide view gives 96, a 500 wide one 130 instead of
// 160.
QRectF newZoneStrip(QSizeF size) {
    const double w = std::min(0.32 * size.width(), 130.0);
    return QRectF(size.width() - w, 0, w, size.height());
}

// The grab areas run over the full height and are wider than the drawn lines: 12 for zone and loop
// ends, 8 for slices. Loop handles appear only when the loop is shown, so hidden ones cannot be
// grabbed.
std::vector<std::pair<ZoneHandle, QRectF>> handleRects(const Zone& zone, QSizeF size, std::int64_t frames) {
    std::vector<std::pair<ZoneHandle, QRectF>> out;
    const double h = size.height();
    const auto wide = [&](std::int64_t f) { return QRectF(x(f, size, frames) - 6, 0, 12, h); };
    out.emplace_back(ZoneHandle::start(), wide(zone.start));
    out.emplace_back(ZoneHandle::end(), wide(zoneEnd(zone, frames)));
    if (showsLoop(zone)) {
        out.emplace_back(ZoneHandle::loopStart(), wide(loopStartOf(zone)));
        out.emplace_back(ZoneHandle::loopEnd(), wide(loopEndOf(zone, frames)));
    }
    for (std::size_t i = 0; i < zone.slices.size(); ++i)
        out.emplace_back(ZoneHandle::slice(int(i)), QRectF(x(zone.slices[i], size, frames) - 4, 0, 8, h));
    return out;
}

// Where grab areas overlap, slices win over loop ends and loop ends over zone ends. This matters
// often: the first slice usually sits on the zone's start, and unset loop points lie exactly on
// the zone's ends. Within a kind the earlier entry of handleRects wins.
std::optional<ZoneHandle> handle(const Zone& zone, QPointF at, QSizeF size, std::int64_t frames) {
    const auto rects = handleRects(zone, size, frames);
    const auto first = [&](auto wanted) -> std::optional<ZoneHandle> {
        for (const auto& [h, r] : rects)
            if (wanted(h) && r.contains(at)) return h;
        return std::nullopt;
    };
    using Kind = ZoneHandle::Kind;
    if (auto h = first([](ZoneHandle h) { return h.kind == Kind::slice; })) return h;
    if (auto h = first([](ZoneHandle h) { return h.kind == Kind::loopStart || h.kind == Kind::loopEnd; })) return h;
    return first([](ZoneHandle h) { return h.kind == Kind::start || h.kind == Kind::end; });
}

// Always computed from the zone as it was at the press, not from the last move, so limits do not
// add up over a drag and moving back restores the earlier value. Only the grabbed field changes.
Zone dragged(const Zone& origin, ZoneHandle handle, std::int64_t f, std::int64_t frames) {
    Zone z = origin;
    const std::int64_t all = span(frames);
    const std::int64_t end = zoneEnd(origin, frames);
    switch (handle.kind) {
    case ZoneHandle::Kind::start: {
        const std::int64_t e = origin.end > 0 ? origin.end : all;
        // Stays 64 frames before the end: with an end of 1000, a drag to 990 gives 936. An end
        // below 64 would give a negative start, which the inner max turns into 0.
        z.start = std::min(std::max(std::min(e - 64, f), std::int64_t(0)), all);
        break;
    }
    case ZoneHandle::Kind::end:
        // At least 64 frames after the start, but the sample's length has the last word: a start
        // of 1000 and a drag to 1010 give 1064, or less if the sample ends sooner.
        z.end = std::min(std::max(std::max(origin.start + 64, f), std::int64_t(0)), all);
        break;
    case ZoneHandle::Kind::loopStart: {
        const std::int64_t l = origin.loopEnd > 0 ? origin.loopEnd : end;
        // Keeps 16 frames to the loop's end, then never goes before the zone's start, which wins
        // when both limits clash.
        z.loopStart = std::min(std::max(std::min(l - 16, f), origin.start), all);
        break;
    }
    case ZoneHandle::Kind::loopEnd:
        // The zone's end is applied last and wins over the 16 frame minimum: loop start 5000 and
        // zone end 5010 give 5010, not 5016.
        z.loopEnd = std::min(end, std::max(std::max(loopStartOf(origin) + 16, f), std::int64_t(0)));
        break;
    case ZoneHandle::Kind::slice: {
        const auto i = std::size_t(handle.index);
        if (i >= origin.slices.size()) break;
        // A slice stays 32 frames clear of its neighbours, so dragging never reorders the list.
        // With slices at 0, 1000 and 2000, dragging the middle one to 1990 stops at 1968. When the
        // neighbours leave no room, upper falls below lower and the slice goes to lower.
        const std::int64_t lower = i > 0 ? origin.slices[i - 1] + 32 : origin.start;
        const std::int64_t upper = (i + 1 < origin.slices.size() ? origin.slices[i + 1] : end) - 32;
        z.slices[i] = std::min(std::max(lower, upper), std::max(lower, f));
        break;
    }
    }
    return z;
}

// Gives nothing when the list is full or the frame is not strictly inside the zone; a slice at
// either end would cut nothing off.
std::optional<Zone> addedSlice(const Zone& zone, std::int64_t f, std::int64_t frames) {
    if (zone.slices.size() >= std::size_t(maxSlices)) return std::nullopt;
    if (!(zone.start < f && f < zoneEnd(zone, frames))) return std::nullopt;
    Zone z = zone;
    // The first cut also adds the zone's start, so that the part before f becomes a slice too: a
    // cut at 500 in an unsliced zone from 0 gives 0 and 500.
    if (z.slices.empty()) z.slices.push_back(z.start);
    if (std::find(z.slices.begin(), z.slices.end(), f) == z.slices.end()) z.slices.push_back(f);
    std::sort(z.slices.begin(), z.slices.end());
    // A list that came in full less one can take the start and f both: keep to the limit.
    if (z.slices.size() > std::size_t(maxSlices)) return std::nullopt;
    return z;
}

// An index out of range returns the zone as it was.
Zone removedSlice(const Zone& zone, int i) {
    Zone z = zone;
    if (i >= 0 && std::size_t(i) < z.slices.size()) z.slices.erase(z.slices.begin() + i);
    // A single point no longer divides the zone, so the list is emptied and the zone counts as
    // unsliced again, loop display included.
    if (z.slices.size() == 1) z.slices.clear();
    return z;
}

// The piece around frame f, from the last slice point at or before it to the next one after it,
// with the zone's ends as outer limits. For a zone from 0 to 4000 with slices at 0, 1000 and 3000,
// frame 1500 gives 1000 to 3000. An unsliced zone gives the whole zone.
SourceDrag::Range pieceRange(const Zone& zone, std::int64_t f, std::int64_t frames) {
    const std::int64_t end = zoneEnd(zone, frames);
    std::vector<std::int64_t> inner;
    for (auto p : zone.slices)
        if (zone.start < p && p < end) inner.push_back(p);
    // Both loops below rely on ascending order: the first keeps the last match, the second stops
    // at the first.
    std::sort(inner.begin(), inner.end());
    std::int64_t lower = zone.start, upper = end;
    for (auto p : inner)
        if (p <= f) lower = p;
    for (auto p : inner)
        if (p > f) {
            upper = p;
            break;
        }
    // The range never comes out empty, even for a zone whose end is not after its start.
    return {lower, std::max(upper, lower + 1)};
}

std::unique_ptr<QMimeData> pieceDrag(const Zone& zone, std::int64_t f, std::int64_t frames) {
    // Built-in samples are no project audio: nothing to drag.
    if (zone.source.empty() || zone.source.front() == '@') return nullptr;
    const std::string text = SourceDrag{zone.source, pieceRange(zone, f, frames)}.encoded();
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromUtf8(SourceDrag::mimeType.data(), qsizetype(SourceDrag::mimeType.size())),
                  QByteArray(text.data(), qsizetype(text.size())));
    return data;
}

// A zone without a sample has nothing to replace, so a drop there always adds. Otherwise Alt or
// the strip at the right decides.
bool addsZone(const Zone& zone, bool alt, QPointF at, QSizeF size) {
    if (zone.source.empty()) return true;
    if (alt) return true;
    return newZoneStrip(size).contains(at);
}

// The text handed to `commit` after a handle drag. Both ends of a kind share one label, and the
// menu's start and end items use "Trim Zone" as well.
QString label(ZoneHandle handle) {
    switch (handle.kind) {
    case ZoneHandle::Kind::slice: return QStringLiteral("Move Slice");
    case ZoneHandle::Kind::start:
    case ZoneHandle::Kind::end: return QStringLiteral("Trim Zone");
    case ZoneHandle::Kind::loopStart:
    case ZoneHandle::Kind::loopEnd: return QStringLiteral("Move Loop");
    }
    return {};
}

// Accepts a source only if the lookup knows its length, and cuts a given range to that length. For
// a source of 48000 frames, 40000 to 60000 becomes 40000 to 48000, while 50000 to 60000 collapses
// to nothing and is refused. A drag without a range means the whole source and passes unchanged.
std::optional<SourceDrag> checkedSource(const SourceDrag& drag,
                                        const std::function<std::optional<std::int64_t>(const std::string&)>& sourceFrames) {
    if (drag.sourceID.empty() || !sourceFrames) return std::nullopt;
    const auto length = sourceFrames(drag.sourceID);
    if (!length) return std::nullopt;
    if (!drag.range) return drag;
    SourceDrag checked = drag;
    checked.range->start = std::clamp<std::int64_t>(drag.range->start, 0, std::max<std::int64_t>(*length, 0));
    checked.range->end = std::clamp<std::int64_t>(drag.range->end, 0, std::max<std::int64_t>(*length, 0));
    if (checked.range->end <= checked.range->start) return std::nullopt;
    return checked;
}

std::optional<SourceDrag> checkedSourceDrop(const QMimeData& data, bool fromApplication,
                                            const std::function<std::optional<std::int64_t>(const std::string&)>& sourceFrames) {
    // A source named by another program's text is not ours to trust: only drags made here.
    if (!fromApplication) return std::nullopt;
    const auto drag = SourceDrag::read(data);
    if (!drag) return std::nullopt;
    return checkedSource(*drag, sourceFrames);
}

QString headerText(const QString& title, std::int64_t frames, bool reversed) {
    char digits[48];
    // to_chars writes a decimal point in every locale. At 48000 frames a second, 120000 frames
    // read "2.50".
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, double(frames) / 48000.0, std::chars_format::fixed, 2);
    const QString seconds = error == std::errc() ? QString::fromLatin1(digits, int(end - digits)) : QStringLiteral("0.00");
    QString text = title + QStringLiteral("  \u00B7  ") + seconds + QStringLiteral(" s");
    if (reversed) text += QStringLiteral("  \u00B7  reversed");
    return text;
}

} // namespace zonewave

namespace {

// A zone with no sample, every key and velocity, every other field at rest.
SamplerPatch::Zone blankZone() {
    SamplerPatch::Zone z;
    z.source.clear();
    z.root = 60;
    return z;
}

bool altHeld(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::AltModifier); }

} // namespace

// Starts with a blank zone and no model, so until `configure` is called the view paints nothing
// and the mouse handlers find no sample to act on.
ZoneWaveformView::ZoneWaveformView(QWidget* parent) : QWidget(parent), zone_(blankZone()) {
    setAcceptDrops(true);
    // Without tracking, Qt sends moves only while a button is held, and the cursor could not
    // change over a handle.
    setMouseTracking(true);
    // Window managers may take Alt-click and Alt-drag for themselves: the help says which is ours.
    Explained::attach(this, explained(QStringLiteral("Drag the handles to trim, loop and slice; double-click adds a "
                                                     "slice. Alt-click a slice to remove it")));
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    // Integer division gives 33 ms, about 30 polls a second. The timer is started by showEvent,
    // not here.
    timer_->setInterval(1000 / 30);
    QPointer<ZoneWaveformView> self(this);
    connect(timer_, &QTimer::timeout, this, [self] {
        if (self) self->refreshPlayheads();
    });
}

ZoneWaveformView::~ZoneWaveformView() = default;

bool ZoneWaveformView::polling() const { return timer_->isActive(); }

void ZoneWaveformView::redraw() {
    ++updates_;
    update();
}

// The model with its callbacks is replaced every time, even during a drag. Only the zone is held
// back.
void ZoneWaveformView::configure(ZoneWaveform model) {
    model_ = std::move(model);
    // A stale value from the host during a handle drag must not pull the handle back.
    if (!dragging_ && model_->zone != zone_) {
        zone_ = model_->zone;
        // The handles may have moved under a resting mouse, which sends no move event of its own.
        updateCursor(mapFromGlobal(QCursor::pos()));
    }
    redraw();
}

// The path for edits made in one step, from menu, double-click or Alt-click. The view takes the
// zone first, so it shows the result without waiting for the host; then `change` delivers the
// value and `commit` closes the edit under its label, in that order.
void ZoneWaveformView::report(const Zone& zone, const QString& label) {
    zone_ = zone;
    redraw();
    if (!model_) return;
    if (model_->change) model_->change(zone_);
    if (model_->commit) model_->commit(label);
}

void ZoneWaveformView::addSlice(std::int64_t f) {
    if (auto z = zonewave::addedSlice(zone_, f, frames())) report(*z, QStringLiteral("Add Slice"));
}

void ZoneWaveformView::removeSlice(int index) {
    // removedSlice would return the zone unchanged for a bad index, but it would still be reported
    // and committed; stopping here avoids an empty edit.
    if (index < 0 || std::size_t(index) >= zone_.slices.size()) return;
    report(zonewave::removedSlice(zone_, index), QStringLiteral("Remove Slice"));
}

// Over a slice handle the menu offers only its removal, elsewhere the three edits at the clicked
// frame. The frame is fixed when the menu is built, while the zone is read when an item is chosen,
// so a change made in between is kept. Null without a sample.
std::unique_ptr<QMenu> ZoneWaveformView::buildMenu(QPointF point) {
    if (!hasSample()) return nullptr;
    auto menu = std::make_unique<QMenu>();
    const std::int64_t f = frame(point.x());
    const auto on = handle(point);
    QPointer<ZoneWaveformView> self(this);
    if (on && on->kind == Handle::Kind::slice) {
        const int i = on->index;
        const QString note = QString::fromStdString(SamplerFormat::note(zone_.root + i));
        ActionMenuItem(*menu, QStringLiteral("Remove Slice ") + note, {}, {}, [self, i] {
            if (self) self->removeSlice(i);
        });
        return menu;
    }
    ActionMenuItem(*menu, QStringLiteral("Add Slice Here"), {}, {}, [self, f] {
        if (self) self->addSlice(f);
    });
    ActionMenuItem(*menu, QStringLiteral("Set Start Here"), {}, {}, [self, f] {
        if (!self) return;
        Zone z = self->zone_;
        // Same 64 frame minimum as a handle drag: with the end at 1000, a click at frame 980 sets
        // the start to 936.
        z.start = std::min(std::max(zonewave::zoneEnd(z, self->frames()) - 64, std::int64_t(0)), f);
        self->report(z, QStringLiteral("Trim Zone"));
    });
    ActionMenuItem(*menu, QStringLiteral("Set End Here"), {}, {}, [self, f] {
        if (!self) return;
        Zone z = self->zone_;
        z.end = std::max(f, z.start + 64);
        self->report(z, QStringLiteral("Trim Zone"));
    });
    return menu;
}

// Keeps only the heads of this zone and redraws only if they differ from the last poll, so a still
// sampler costs a comparison and no paint.
void ZoneWaveformView::refreshPlayheads() {
    if (!model_ || !model_->playheads) return;
    std::vector<Playhead> mine;
    for (const auto& head : model_->playheads())
        if (head.zone == model_->zoneIndex) mine.push_back(head);
    if (mine == heads_) return;
    heads_ = std::move(mine);
    redraw();
}

// Polling is tied to visibility: hidden views do not ask the host for playheads.
void ZoneWaveformView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void ZoneWaveformView::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

// Decides what a press begins, in this order: a double-click on free wave area adds a slice, Alt
// on a slice removes it, any other handle starts a drag, and free wave area remembers the point
// for a possible drag out. Presses in the header row do nothing unless a handle is hit, as handles
// span the full height.
void ZoneWaveformView::press(QMouseEvent* event, int clicks) {
    if (!hasSample()) return;
    const QPointF at = event->position();
    const auto on = handle(at);
    const double top = zonewave::waveArea(QSizeF(size())).top();
    if (!on && clicks == 2 && at.y() > top) {
        addSlice(frame(at.x()));
        return;
    }
    if (on && on->kind == Handle::Kind::slice && altHeld(event->modifiers())) {
        removeSlice(on->index);
        return;
    }
    dragging_ = on;
    // The zone at the press, from which every move of the drag is computed.
    dragZone_ = zone_;
    pressPoint_ = !on && at.y() > top ? std::optional<QPointF>(at) : std::nullopt;
}

void ZoneWaveformView::mousePressEvent(QMouseEvent* event) {
    // A right press only opens the context menu.
    if (event->button() != Qt::LeftButton) return;
    press(event, 1);
}

void ZoneWaveformView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Qt delivers a double-click in place of the second press, so it must also start handle drags;
    // press does that when the pointer is on a handle.
    press(event, 2);
}

// With no button held only the cursor is updated. A remembered press point waits to become a drag
// out; a grabbed handle moves its frame.
void ZoneWaveformView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!(event->buttons() & Qt::LeftButton)) {
        updateCursor(at);
        return;
    }
    if (pressPoint_ && !dragging_) {
        // Small jitters of up to 4 pixels stay a click. The piece is chosen by the press point,
        // not by where the pointer is by now.
        if (std::hypot(at.x() - pressPoint_->x(), at.y() - pressPoint_->y()) > 4) dragOut(*pressPoint_);
        return;
    }
    if (!dragging_ || !dragZone_) return;
    zone_ = zonewave::dragged(*dragZone_, *dragging_, frame(at.x()), frames());
    // Only `change` during the drag; the single `commit` follows at release, so one gesture is one
    // edit.
    if (model_ && model_->change) model_->change(zone_);
    redraw();
}

void ZoneWaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressPoint_.reset();
    if (!dragging_) return;
    const Handle was = *dragging_;
    // The drag state is cleared before the host is called: updateCursor does nothing during a
    // drag, and a `configure` made from within `commit` must be able to bring the host's zone
    // again.
    dragging_.reset();
    dragZone_.reset();
    updateCursor(event->position());
    if (model_ && model_->commit) model_->commit(zonewave::label(was));
}

void ZoneWaveformView::updateCursor(QPointF at) {
    if (dragging_) return;
    if (hasSample() && handle(at)) setCursor(Qt::SizeHorCursor);
    else unsetCursor();
}

void ZoneWaveformView::contextMenuEvent(QContextMenuEvent* event) {
    auto menu = buildMenu(event->pos());
    if (!menu) return;
    // popup returns at once while the menu stays open, so ownership passes to the menu itself,
    // which is deleted when it closes.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

void ZoneWaveformView::dragOut(QPointF from) {
    // Forgotten before exec, which runs until the drag ends and may take the release event with
    // it; otherwise the next move could start a second drag.
    pressPoint_.reset();
    auto data = zonewave::pieceDrag(zone_, frame(from.x()), frames());
    if (!data) return;
    const auto piece = zonewave::pieceRange(zone_, frame(from.x()), frames());
    const QRectF area = zonewave::waveArea(QSizeF(size()));
    const double left = x(piece.start);
    // A very short piece still gets an image 8 wide, enough to be seen.
    const double width = std::max(8.0, x(piece.end) - left);
    const qreal ratio = devicePixelRatioF();
    QPixmap image(QSize(int(std::ceil(width * ratio)), int(std::ceil(area.height() * ratio))));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the drag.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = model_ ? model_->color : QColor(Qt::white);
        fill.setAlphaF(0.35f);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width, area.height()), 3, 3);
        painter.fillPath(path, fill);
    }
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the data, hence the release.
    drag->setMimeData(data.release());
    drag->setPixmap(image);
    // The image hangs from the pointer at the spot where the piece was pressed, so it seems to
    // lift off the waveform in place.
    drag->setHotSpot((from - QPointF(left, area.top())).toPoint());
    drag->exec(Qt::CopyAction);
}

// Tells whether a drop can be taken: a checked source drag from this application, or at least one
// local audio file. A null origin means another program. The view's own pieces are refused.
// `source`, when given, receives the checked drag, or nothing when only files qualify.
bool ZoneWaveformView::usable(QDropEvent* event, std::optional<SourceDrag>* source) const {
    const QMimeData* data = event->mimeData();
    const QObject* origin = dragOrigin ? dragOrigin(*event) : event->source();
    if (!data || origin == this) return false;
    // Without a model the lookup is empty, and checkedSource then refuses every source.
    const auto lookup = model_ ? model_->sourceFrames : decltype(ZoneWaveform::sourceFrames){};
    auto drag = zonewave::checkedSourceDrop(*data, origin != nullptr, lookup);
    if (source) *source = drag;
    if (drag) return true;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && Session::isAudioFile(url.toLocalFile().toStdString())) return true;
    return false;
}

bool ZoneWaveformView::addsZone(QDropEvent* event) const {
    // A drag from another program carries no modifiers of ours: ask the keyboard.
    Qt::KeyboardModifiers modifiers = event->modifiers();
    if (!(dragOrigin ? dragOrigin(*event) : event->source())) modifiers |= QGuiApplication::queryKeyboardModifiers();
    return zonewave::addsZone(zone_, altHeld(modifiers), event->position(), QSizeF(size()));
}

// Serves both enter and move, so the highlight follows the pointer and Alt as they change.
void ZoneWaveformView::updateDrop(QDropEvent* event) {
    if (!usable(event, nullptr)) {
        event->ignore();
        return;
    }
    const bool adds = addsZone(event);
    // Set to copy whatever the other side proposed, so that a move is never reported back and no
    // file is removed at its origin.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (dropHighlight_ && adds == dropAddsZone_) return;
    // Without a sample there are no two regions to choose between; the placeholder is shown in
    // place of the overlay.
    dropHighlight_ = hasSample();
    dropAddsZone_ = adds;
    redraw();
}

void ZoneWaveformView::dragEnterEvent(QDragEnterEvent* event) { updateDrop(event); }
void ZoneWaveformView::dragMoveEvent(QDragMoveEvent* event) { updateDrop(event); }

void ZoneWaveformView::dragLeaveEvent(QDragLeaveEvent* event) {
    dropHighlight_ = false;
    redraw();
    QWidget::dragLeaveEvent(event);
}

void ZoneWaveformView::dropEvent(QDropEvent* event) {
    const bool adds = addsZone(event);
    // Cleared before the check, so a refused drop does not leave the overlay behind.
    dropHighlight_ = false;
    redraw();
    std::optional<SourceDrag> source;
    if (!usable(event, &source)) {
        event->ignore();
        return;
    }
    std::vector<QString> files;
    // A source drag takes precedence; files are collected only when there is none.
    if (!source) {
        for (const QUrl& url : event->mimeData()->urls()) {
            if (!url.isLocalFile()) continue;
            const QString path = url.toLocalFile();
            if (!Session::isAudioFile(path.toStdString())) continue;
            files.push_back(path);
            if (files.size() == std::size_t(zonewave::maxDroppedFiles)) break;
        }
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The host's work (imports, commits, a rebuilt view) runs after the drop has returned.
    QPointer<ZoneWaveformView> self(this);
    // The event and its data are gone by the time this runs, so the source, the paths and the
    // choice are captured by value.
    QTimer::singleShot(0, this, [self, source, files = std::move(files), adds] {
        if (!self || !self->model_) return;
        // A copy, because a callback may configure this view again or destroy it while the loop
        // below still needs the functions.
        const ZoneWaveform model = *self->model_;
        if (source) {
            if (model.dropSource) model.dropSource(*source, adds);
            return;
        }
        // Only the first file follows the chosen region; the rest always add zones, or each would
        // replace the one before. Three files dropped on the left replace the sample once and add
        // two zones.
        for (std::size_t i = 0; i < files.size(); ++i)
            if (model.dropFile) model.dropFile(files[i], i == 0 ? adds : true);
    });
}

} // namespace quorl::studio
