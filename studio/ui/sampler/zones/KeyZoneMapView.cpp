/*
 * Draws a 128-key keyboard with one bar per zone above it, plays keys under the mouse, edits zones
 * by dragging and takes dropped audio. configure() supplies the model, whose callbacks carry the
 * results out, while zones_ is the working copy that painting, hit tests and edits use. drag_
 * holds the running gesture from press to release: a played key, a bar being moved, or one of its
 * two ends. A zone drag reports the list through change on each mouse move and calls commit once
 * at the release, if the list differs. Painting and hit tests share the same geometry functions,
 * so a change to keyRect() or barRect() moves both.
 */
#include "studio/ui/sampler/zones/KeyZoneMapView.h"

#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/Colors.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace keyzonemap {
constexpr int maxDroppedFiles = 16;
bool blackClass(int pitchClass) {
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}
} // namespace keyzonemap

// Keeps the order of the payload and skips remote URLs and files that are not audio. The limit
// counts accepted files, so skipped ones do not use it up.
std::vector<QString> droppedAudioFiles(const QMimeData& data) {
    std::vector<QString> files;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!Session::isAudioFile(path.toStdString())) continue;
        files.push_back(path);
        if (files.size() == std::size_t(keyzonemap::maxDroppedFiles)) break;
    }
    return files;
}

KeyZoneMapView::KeyZoneMapView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setMouseTracking(true);
}

// Releases a key that is still held, which means the model's play callback has to be callable
// until the view is destroyed.
KeyZoneMapView::~KeyZoneMapView() { stopKeys(); }

void KeyZoneMapView::configure(KeyZoneMap model) {
    model_ = std::move(model);
    // During a gesture the working copy stays, so a configure() arriving in the middle cannot undo
    // what the drag has done so far. The rest of the model is still replaced.
    if (!drag_) zones_ = model_->zones;
    update();
}

// The second modulo keeps the class in 0 to 11 for negative keys too: -1 % 12 is -1 in C++, and
// adding 12 gives 11.
bool KeyZoneMapView::isBlack(int key) { return keyzonemap::blackClass(((key % 12) + 12) % 12); }

// Counts the white keys to the left of a key, starting from key 0. A black key gets the index of
// the white key on its right: 61 and 62 both give 5 * 7 + 1 = 36, which keyRect() relies on.
int KeyZoneMapView::whiteIndex(int key) {
    // Seven white keys in every octave below, then the white keys of this octave below the key.
    const int octave = key >= 0 ? key / 12 : -((-key + 11) / 12);
    // The octave is rounded down, not towards zero, so pc stays in 0 to 11: key -1 has octave -1
    // and pc 11, giving -7 + 6 = -1.
    const int pc = key - octave * 12;
    int whites = 0;
    for (int k = 0; k < pc; ++k)
        if (!keyzonemap::blackClass(k)) ++whites;
    return octave * 7 + whites;
}

QRectF KeyZoneMapView::keyRect(int key, QSizeF size) {
    const double w = size.width() / whiteCount;
    const double top = size.height() - keyboardHeight;
    const double x = w * whiteIndex(key);
    // A black key straddles the border between two white keys: x is the left edge of the white key
    // after it, and the rectangle reaches 0.32 of a white key to each side.
    if (isBlack(key)) return QRectF(x - 0.32 * w, top, 0.64 * w, keyboardHeight * 0.6);
    return QRectF(x, top, w, keyboardHeight);
}

// Stacks the bars upwards from the keyboard, with index 0 lowest. Lanes shrink from 9 to 4 units
// as zones are added and then stop shrinking, so further bars run out at the top. With an area of
// 120, 10 zones get a pitch of 9 and a height of 7.5; 40 zones get 4 and 2.5, and bar 30 has its
// top at 120 - 4 * 31 = -4.
QRectF KeyZoneMapView::barRect(int index, int count, const Zone& zone, QSizeF size) {
    const double area = size.height() - keyboardHeight - gap;
    const double lane = area / std::max(count, 1);
    const double pitch = lane >= 4 ? std::min(lane, 9.0) : 4.0;
    const double height = lane >= 4 ? std::min(lane, 9.0) - 1.5 : 2.5;
    // The ends are sorted here because a zone may hold low above high.
    const double left = keyRect(std::min(zone.low, zone.high), size).left();
    const double right = keyRect(std::max(zone.low, zone.high), size).right();
    return QRectF(left, area - pitch * (index + 1), std::max(right - left, 4.0), height);
}

QRectF KeyZoneMapView::barRect(int index) const {
    if (index < 0 || std::size_t(index) >= zones_.size()) return {};
    return barRect(index, int(zones_.size()), zones_[std::size_t(index)], QSizeF(size()));
}

// Over the keyboard this is an exact hit test; elsewhere it picks the key whose centre is nearest
// horizontally. A drag that leaves the widget therefore still gets a key: far left gives 0, far
// right 127.
int KeyZoneMapView::pitchAt(QPointF point, QSizeF size) {
    const QRectF strip(0, size.height() - keyboardHeight, size.width(), keyboardHeight);
    if (strip.contains(point)) {
        // Black keys are tested first because they lie over the white ones.
        for (int k = 0; k < 128; ++k)
            if (isBlack(k) && keyRect(k, size).contains(point)) return k;
        for (int k = 0; k < 128; ++k) {
            if (isBlack(k)) continue;
            const QRectF r = keyRect(k, size);
            // The right edge is excluded, so a point on a border belongs to the key on its right.
            // A point that fits no key ends at 127.
            if (point.x() >= r.left() && point.x() < r.right()) return k;
        }
        return 127;
    }
    int best = 0;
    double distance = std::abs(keyRect(0, size).center().x() - point.x());
    for (int k = 1; k < 128; ++k) {
        const double d = std::abs(keyRect(k, size).center().x() - point.x());
        if (d < distance) { // strictly nearer: the lower key wins a tie
            best = k;
            distance = d;
        }
    }
    return best;
}

// Turns the hue by 0.083 per index, about a twelfth of the circle, and wraps it: from hue 0, index
// 13 gives 1.079 and so 0.079. A grey base has no saturation and gives the same grey for every
// index.
QColor KeyZoneMapView::zoneColor(int index, QColor base) {
    const QColor rgb = base.toRgb();
    if (!rgb.isValid()) return base;
    float h = 0, s = 0, v = 0;
    rgb.getHsvF(&h, &s, &v);
    if (h < 0) h = 0; // a grey has no hue
    double hue = h + 0.083 * index;
    hue -= std::floor(hue);
    return QColor::fromHsvF(float(hue), s, v, 1.0f);
}

// Fraction 0 gives from and 1 gives to, alpha included. If either colour is invalid the result is
// to.
QColor KeyZoneMapView::blend(QColor from, QColor to, double fraction) {
    const QColor a = from.toRgb(), b = to.toRgb();
    if (!a.isValid() || !b.isValid()) return to;
    const auto mix = [fraction](float x, float y) { return float(x + (y - x) * fraction); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// Computes the zone list for a drag that has reached key, without touching the view. A move is an
// offset, so it starts from the list at the press; applying it to the current list would add the
// offset again at each mouse move. An end drag sets a key outright and can work on the current
// list.
std::vector<KeyZoneMapView::Zone> KeyZoneMapView::dragged(const Drag& drag, const std::vector<Zone>& origin,
                                                          const std::vector<Zone>& current, int key) {
    std::vector<Zone> zones = current;
    if (const auto* m = std::get_if<Move>(&drag)) {
        if (m->zone < 0 || std::size_t(m->zone) >= origin.size() || std::size_t(m->zone) >= zones.size()) return zones;
        const Zone& at = origin[std::size_t(m->zone)];
        const int lo = std::min(at.low, at.high), hi = std::max(at.low, at.high);
        // Limits the offset so the zone keeps its width at the ends of the keyboard: 48 to 60
        // grabbed at 50 and dragged to key 0 asks for -50, gets -48 and lands on 0 to 12. The
        // inner max keeps the bounds in order for std::clamp even if hi is above 127.
        const int d = std::clamp(key - m->from, -lo, std::max(-lo, 127 - hi));
        Zone& z = zones[std::size_t(m->zone)];
        z.low = at.low + d;
        z.high = at.high + d;
        // The root may lie outside the zone's range, so it needs a clamp of its own.
        z.root = std::clamp(at.root + d, 0, 127);
    } else if (const auto* l = std::get_if<Low>(&drag)) {
        if (l->zone < 0 || std::size_t(l->zone) >= zones.size()) return zones;
        Zone& z = zones[std::size_t(l->zone)];
        // An end stops at the other end: with high at 60, dragging low to 70 leaves it at 60.
        z.low = std::min(z.high, key);
    } else if (const auto* h = std::get_if<High>(&drag)) {
        if (h->zone < 0 || std::size_t(h->zone) >= zones.size()) return zones;
        Zone& z = zones[std::size_t(h->zone)];
        z.high = std::max(z.low, key);
    }
    return zones;
}

// Cuts a zone in two, with key as the first key of the upper part. 48 to 72 with root 60, cut at
// 55, becomes 48 to 54 with root 54 and 55 to 72 with root 60. The lowest key is refused, since
// nothing would remain below it, and so is a list that is already full.
std::optional<std::vector<KeyZoneMapView::Zone>> KeyZoneMapView::split(const std::vector<Zone>& zones, int index,
                                                                       int key) {
    if (index < 0 || std::size_t(index) >= zones.size() || zones.size() >= SamplerPatch::maxZones) return std::nullopt;
    const Zone& zone = zones[std::size_t(index)];
    if (!(std::min(zone.low, zone.high) < key && key <= std::max(zone.low, zone.high))) return std::nullopt;
    std::vector<Zone> out = zones;
    Zone upper = zone;
    upper.low = key;
    upper.root = std::max(zone.root, key);
    // Written before the insert() below, which can move the vector's storage and leave this
    // reference dangling.
    Zone& lower = out[std::size_t(index)];
    lower.high = key - 1;
    lower.root = std::min(zone.root, key - 1);
    out.insert(out.begin() + index + 1, upper);
    return out;
}

Qt::CursorShape KeyZoneMapView::cursorAt(QPointF point) const {
    if (width() <= 0 || height() <= 0) return Qt::ArrowCursor;
    for (int i = int(zones_.size()) - 1; i >= 0; --i) {
        const QRectF bar = barRect(i);
        if (!(bar.height() > 0) || !std::isfinite(bar.top())) continue;
        const auto inBand = [&](double edge) {
            return QRectF(edge - 3, bar.top(), 6, bar.height()).contains(point);
        };
        if (inBand(bar.left()) || inBand(bar.right())) return Qt::SizeHorCursor;
        // A bar up to 6 wide is covered by its two edge bands and has no middle left to grab.
        if (bar.width() > 6 && bar.adjusted(3, 0, -3, 0).contains(point)) return Qt::OpenHandCursor;
    }
    return Qt::ArrowCursor;
}

// Ends a played key and leaves a zone drag alone. The key is copied and drag_ cleared before the
// callback runs, so a nested or later call finds nothing held and sends no second release.
void KeyZoneMapView::stopKeys() {
    if (!drag_) return;
    if (const auto* held = std::get_if<Keys>(&*drag_)) {
        const int key = held->key;
        drag_.reset();
        if (model_ && model_->play) model_->play(key, false);
    }
}

void KeyZoneMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    const QSizeF size(this->size());
    if (QRectF(0, size.height() - keyboardHeight, size.width(), keyboardHeight).contains(at)) {
        const int key = pitchAt(at);
        drag_ = Keys{key};
        if (model_ && model_->play) model_->play(key, true);
        update();
        return;
    }
    for (int n = int(zones_.size()) - 1; n >= 0; --n) {
        const QRectF bar = barRect(n);
        if (!bar.adjusted(-3, 0, 3, 0).contains(at)) continue;
        if (model_ && model_->select) model_->select(n);
        // Copied after select(): drag_ is not set yet, so a configure() made from that callback
        // can still replace zones_, and the drag has to start from the result.
        dragOrigin_ = zones_;
        // The left end is tested first and wins on a narrow bar: on one 4 wide, a press 4 from the
        // left edge takes the low end, and one 6 from it, just outside the bar, takes the high
        // end.
        if (at.x() - bar.left() < 5) drag_ = Low{n};
        else if (bar.right() - at.x() < 5) drag_ = High{n};
        else {
            drag_ = Move{n, pitchAt(at)};
            setCursor(Qt::ClosedHandCursor);
        }
        return;
    }
}

void KeyZoneMapView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!drag_) {
        const Qt::CursorShape shape = cursorAt(at);
        if (cursor().shape() != shape) setCursor(shape);
        return;
    }
    const int key = pitchAt(at);
    if (auto* held = std::get_if<Keys>(&*drag_)) {
        // Moving within one key does not strike it again.
        if (key == held->key) return;
        const int previous = held->key;
        held->key = key;
        if (model_ && model_->play) {
            model_->play(previous, false);
            model_->play(key, true);
        }
        update();
        return;
    }
    zones_ = dragged(*drag_, dragOrigin_, zones_, key);
    if (model_ && model_->change) model_->change(zones_);
    update();
}

// A drag that ends where it began calls no commit, even though change was called on the way.
void KeyZoneMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !drag_) return;
    const Drag ended = *drag_;
    if (std::holds_alternative<Keys>(ended)) {
        stopKeys();
    } else {
        // Cleared before commit, so that a configure() made from that callback is free to replace
        // zones_.
        drag_.reset();
        if (zones_ != dragOrigin_ && model_ && model_->commit)
            model_->commit(std::holds_alternative<Move>(ended) ? "Move Zone" : "Change Key Range");
    }
    drag_.reset();
    setCursor(cursorAt(event->position()));
    update();
}

void KeyZoneMapView::hideEvent(QHideEvent* event) {
    stopKeys();
    QWidget::hideEvent(event);
}

bool KeyZoneMapView::event(QEvent* event) {
    // A held key must not sound on once the press can no longer end here.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate) stopKeys();
    return QWidget::event(event);
}

// Runs the edit on a copy. If it returns false, zones_ stays as it was and no callback is made;
// otherwise change and commit follow in the same order as in a drag.
void KeyZoneMapView::editSelected(int index, const std::function<bool(std::vector<Zone>&)>& edit,
                                  const QString& label) {
    // The list may have changed since the menu was made: the item acts only on a zone still there.
    if (!model_ || index < 0 || std::size_t(index) >= zones_.size()) return;
    std::vector<Zone> zones = zones_;
    if (!edit(zones)) return;
    zones_ = std::move(zones);
    if (model_->change) model_->change(zones_);
    if (model_->commit) model_->commit(label);
    update();
}

// The items act on the selected zone, not on the bar under the pointer, which supplies just the
// key. Without a valid selection the result is null and no menu opens.
std::unique_ptr<QMenu> KeyZoneMapView::menuFor(QPointF point) {
    if (!model_ || model_->selected < 0 || std::size_t(model_->selected) >= zones_.size()) return nullptr;
    const int index = model_->selected;
    const int key = pitchAt(point);
    const QString name = QString::fromStdString(SamplerFormat::note(key));
    auto menu = std::make_unique<QMenu>();
    QPointer<KeyZoneMapView> self(this);
    ActionMenuItem(*menu, "Set Root to " + name, {}, {}, [self, index, key] {
        if (self)
            self->editSelected(index, [&](std::vector<Zone>& z) { z[std::size_t(index)].root = key; return true; },
                               "Set Root Key");
    });
    // This split is a trial that decides whether the item appears. Its result is dropped, and the
    // item splits again from the list as it is when chosen.
    if (split(zones_, index, key)) {
        ActionMenuItem(*menu, "Split Zone at " + name, {}, {}, [self, index, key] {
            if (!self) return;
            self->editSelected(index, [&](std::vector<Zone>& z) {
                auto parts = split(z, index, key);
                if (!parts) return false;
                z = std::move(*parts);
                return true;
            }, "Split Zone");
        });
    }
    // Widens the range but leaves the root, so the zone keeps its tuning reference.
    ActionMenuItem(*menu, "Span the Whole Keyboard", {}, {}, [self, index] {
        if (self)
            self->editSelected(index, [&](std::vector<Zone>& z) {
                z[std::size_t(index)].low = 0;
                z[std::size_t(index)].high = 127;
                return true;
            }, "Change Key Range");
    });
    return menu;
}

void KeyZoneMapView::contextMenuEvent(QContextMenuEvent* event) {
    if (auto menu = menuFor(event->pos())) menu->exec(event->globalPos());
}

// Enter and move events share this path, so the key lit through dropKey_ follows the pointer.
void KeyZoneMapView::updateDrop(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // A source of the project is a payload of this application only: one from outside is refused.
    const bool source = event->source() && data && SourceDrag::read(*data).has_value();
    if (source || (data && !droppedAudioFiles(*data).empty())) {
        dropKey_ = pitchAt(event->position());
        event->setDropAction(Qt::CopyAction);
        event->accept();
        update();
    } else {
        event->ignore();
    }
}

void KeyZoneMapView::dragEnterEvent(QDragEnterEvent* event) { updateDrop(event); }
void KeyZoneMapView::dragMoveEvent(QDragMoveEvent* event) { updateDrop(event); }

void KeyZoneMapView::dragLeaveEvent(QDragLeaveEvent*) {
    dropKey_.reset();
    update();
}

void KeyZoneMapView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    const int key = pitchAt(event->position());
    bool taken = false;
    const std::optional<SourceDrag> source =
        event->source() && data ? SourceDrag::read(*data) : std::optional<SourceDrag>{};
    if (source) {
        if (model_ && model_->dropSource) model_->dropSource(*source, key);
        taken = true;
    } else if (data) {
        const auto files = droppedAudioFiles(*data);
        // Several files go onto successive keys and pile up on the last one: three files dropped
        // on 126 land on 126, 127 and 127.
        for (std::size_t j = 0; j < files.size(); ++j)
            if (model_ && model_->dropFile) model_->dropFile(files[j], std::min(key + int(j), 127));
        taken = !files.empty();
    }
    // A drop is not followed by a leave event, so the lit key is cleared here as well.
    dropKey_.reset();
    update();
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void KeyZoneMapView::paintEvent(QPaintEvent* event) {
    if (!model_) return;
    const auto& p = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(this->size());
    const double W = size.width(), H = size.height();
    painter.fillRect(event->rect().intersected(rect()), paletteColor(p.well));
    const QColor faint = toQColor(Theme::hairline());
    for (int c = 0; c <= 120; c += 12) painter.fillRect(QRectF(keyRect(c, size).left(), 0, 1, H - 32), faint);

    const int count = int(zones_.size());
    // The selection is checked against zones_, whose length can differ from the model's list
    // during a drag.
    const bool hasSelection = model_->selected >= 0 && model_->selected < count;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QRectF bar = barRect(i);
        if (bar.bottom() < 0) continue; // lanes that do not fit lie above the view
        QColor color = zoneColor(i, model_->color);
        const bool selected = hasSelection && i == model_->selected;
        color.setAlphaF(selected ? 0.95f : 0.45f);
        painter.setBrush(color);
        painter.drawRoundedRect(bar, 2, 2);
        if (selected) {
            painter.fillRect(QRectF(bar.left(), bar.top(), 2, bar.height()), paletteColor(p.silver));
            painter.fillRect(QRectF(bar.right() - 2, bar.top(), 2, bar.height()), paletteColor(p.silver));
        }
        painter.setBrush(paletteColor(p.graphite));
        // The dot marks the root key, which can lie beyond the ends of the bar.
        painter.drawEllipse(QPointF(keyRect(zones_[std::size_t(i)].root, size).center().x(), bar.center().y()), 2.5,
                            2.5);
    }

    // An empty dropKey_ equals no key, so it needs no separate test.
    const auto lit = [&](int k) { return model_->sounding.count(k) > 0 || dropKey_ == k; };
    // Starts as an empty range, so no key is tinted without a selection.
    int low = 0, high = -1;
    QColor tint;
    if (hasSelection) {
        const Zone& z = zones_[std::size_t(model_->selected)];
        low = std::min(z.low, z.high);
        high = std::max(z.low, z.high);
        tint = blend(zoneColor(model_->selected, model_->color), paletteColor(p.whiteKey), 0.72);
    }
    QFont label = font();
    label.setPointSizeF(7);
    label.setWeight(QFont::DemiBold);
    painter.setFont(label);
    // White keys go first and black keys in a second pass, because the black ones overlap their
    // neighbours. A sounding key or drop target takes precedence over the tint of the selected
    // zone.
    for (int k = 0; k < 128; ++k) {
        if (isBlack(k)) continue;
        const QRectF r = keyRect(k, size).adjusted(0.5, 0, -0.5, 0);
        QColor fill = paletteColor(p.whiteKey);
        if (lit(k)) fill = paletteColor(p.accent);
        else if (k >= low && k <= high) fill = tint;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(r, 1.5, 1.5);
        // Labels the C keys, with key 60 as C4: 60 / 12 - 1 = 4.
        if (k % 12 == 0 && labelsOctaves(W)) {
            painter.setPen(paletteColor(p.blackKey, 0.7));
            painter.drawText(QPointF(r.left() + 1, r.bottom() - 11 + painter.fontMetrics().ascent()),
                             QString("C%1").arg(k / 12 - 1));
        }
    }
    painter.setPen(Qt::NoPen);
    for (int k = 0; k < 128; ++k) {
        if (!isBlack(k)) continue;
        painter.setBrush(lit(k) ? paletteColor(p.accent) : paletteColor(p.blackKey));
        painter.drawRoundedRect(keyRect(k, size), 1.5, 1.5);
    }
    if (zones_.empty()) {
        QFont hint = font();
        hint.setPointSizeF(10.5);
        painter.setFont(hint);
        painter.setPen(paletteColor(p.dim));
        const double y = std::max((H - 32) / 2 - 7, 2.0);
        painter.drawText(QPointF(8, y + painter.fontMetrics().ascent()),
                         "Drop audio from the library onto a key to add a zone");
    }
}

} // namespace quorl::studio
