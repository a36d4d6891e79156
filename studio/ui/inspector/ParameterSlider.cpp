/*
 * Draws a parameter slider from cached images and turns drags on its track into previews and one
 * commit; a second widget shows a parameter that automation drives. An invisible surface over the
 * track reports each phase to dragged, which keeps the value under way in draft_, and shownChanged
 * then repaints only what moved. On release the draft is dropped before the commit, and the new
 * value comes back through setValue. A count shared by all sliders tells when the last drag has
 * ended. The automated row takes no drags and reads its value afresh whenever the transport or the
 * session state changes.
 */
#include "studio/ui/inspector/ParameterSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

#include <cmath>
#include <map>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/inspector/InspectorParts.h"

namespace quorl::studio {

namespace parameter_slider_detail {
// How many sliders hold a draft. It rises when a slider gains one and falls through dragEnded when
// the draft is dropped or its slider destroyed; a path that clears draft_ without that call would
// leave the count too high for good.
int drags = 0;
constexpr double thumbSide = 11;

// Call once for each draft dropped. With two drags under way the first call brings the count to 1
// and stays silent; the second emits settled. At a release this runs before the commit, so
// directly connected slots run before it too.
void dragEnded() {
    if (--drags == 0) emit ParameterSliderDrags::shared().settled();
}
} // namespace parameter_slider_detail

ParameterSliderDrags& ParameterSliderDrags::shared() {
    static ParameterSliderDrags drags;
    return drags;
}

// The slider paints itself whole: title, value text, track, fill and thumb. Every piece is drawn
// once into an image at the device-pixel ratio (each value text when first shown: a drag goes
// back and forth over the same few values), so a drag step blits images in one paint.
struct ParameterSlider::Images {
    // 0 here and -1 for the width match no real widget, so the first paint builds everything.
    double ratio = 0;
    int width = -1;
    QPixmap title, track, fill, thumb;
    // Keyed by the shown text, so different values that read the same share one image.
    std::map<QString, QPixmap> values;
};

namespace parameter_slider_detail {

QPixmap textImage(const QString& text, const QFont& font, const QColor& color, double dpr) {
    const QFontMetricsF metrics(font);
    // The extra point leaves room at the text's right end. paintEvent and shownChanged both take
    // it off again, so the three must change together.
    const QSizeF size(metrics.horizontalAdvance(text) + 1, metrics.height());
    // One more pixel each way covers rounding: a text 20.4 wide and 14 high at ratio 2 gives 43 by
    // 28, then 44 by 29.
    QPixmap image((size * dpr).toSize() + QSize(1, 1));
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(0, metrics.ascent()), text);
    return image;
}

QPixmap capsule(double width, double dpr, const QColor& color) {
    // At least one point wide, since a widget without width would give a null pixmap that cannot
    // be painted on.
    QPixmap image(QSize(int(std::ceil(std::max(width, 1.0) * dpr)), int(std::ceil(4 * dpr))));
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width, 4), 2, 2);
    painter.fillPath(path, color);
    return image;
}

} // namespace parameter_slider_detail

ParameterSlider::ParameterSlider(Settings settings, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), images_(std::make_unique<Images>()) {
    titleFont_ = controlFont(11);
    valueFont_ = controlFont(11, QFont::Medium, true);
    // The taller font decides, because title and value share one line.
    lineHeight_ = int(std::ceil(std::max(QFontMetricsF(titleFont_).height(), QFontMetricsF(valueFont_).height())));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The text line, a gap of 5 and the track's 14, the same sum that trackRect lays out.
    setFixedHeight(lineHeight_ + 5 + 14);
    surface_ = new DragSurface::SurfaceView(this);
    DragSurface surface;
    surface.cursor = Qt::ArrowCursor;
    surface.locksPointer = true;
    surface.onDrag = [this](DragSurface::Phase phase, QSizeF travel, Modifiers modifiers) {
        dragged(phase, travel, modifiers);
    };
    surface.onDoubleClick = [this] { reset(); };
    surface_->configure(surface);
    surface_->setAccessibleName(settings_.title);
    // The surface draws nothing: a drag step paints the slider alone.
    surface_->setUpdatesEnabled(false);
    // Set before the first change, because shownChanged compares against this text and its width
    // to decide what to repaint.
    shownText_ = valueText();
    titleWidth_ = QFontMetricsF(titleFont_).horizontalAdvance(settings_.title);
    valueMetrics_ = QFontMetricsF(valueFont_);
    valueWidth_ = valueMetrics_.horizontalAdvance(shownText_);
    setAccessibleName(settings_.title);
    setAccessibleDescription(shownText_);
    Explained::attach(this, explained(helpText()));
}

// Depends on the value's width, which is why shownChanged calls updateGeometry when that changes.
QSize ParameterSlider::sizeHint() const { return {int(std::ceil(titleWidth_ + 6 + valueWidth_)), height()}; }

// The one definition of the track's area, used for the drag surface, the painting and the
// repainted region alike.
QRect ParameterSlider::trackRect() const { return {0, lineHeight_ + 5, width(), 14}; }

void ParameterSlider::resizeEvent(QResizeEvent*) { surface_->setGeometry(trackRect()); }

void ParameterSlider::paintEvent(QPaintEvent*) {
    using namespace parameter_slider_detail;
    const auto& palette = ThemeStore::shared().palette();
    const double dpr = devicePixelRatioF();
    Images& images = *images_;
    // Must come before the width test: the fresh Images also resets the width, which makes the
    // block below rebuild track and fill at the new ratio.
    if (images.ratio != dpr) {
        images = Images{};
        images.ratio = dpr;
        images.title = textImage(settings_.title, titleFont_, paletteColor(palette.muted), dpr);
        const double side = thumbSide;
        // Room for the shadow around the thumb. It spans 0.25 to 12.75 across and 0.75 to 13.25
        // down, inside an image of 13 by 14 points.
        images.thumb = QPixmap(QSize(int(std::ceil((side + 2) * dpr)), int(std::ceil((side + 3) * dpr))));
        images.thumb.setDevicePixelRatio(dpr);
        images.thumb.fill(Qt::transparent);
        QPainter thumb(&images.thumb);
        thumb.setRenderHint(QPainter::Antialiasing);
        thumb.setPen(Qt::NoPen);
        thumb.setBrush(QColor(0, 0, 0, 102)); // the shadow, half a point down
        thumb.drawEllipse(QRectF(1, 1.5, side, side).adjusted(-0.75, -0.75, 0.75, 0.75));
        thumb.setBrush(paletteColor(palette.silver));
        thumb.drawEllipse(QRectF(1, 1, side, side));
    }
    if (images.width != width()) {
        images.width = width();
        images.track = capsule(width(), dpr, paletteColor(palette.well));
        images.fill = capsule(width(), dpr, paletteColor(palette.accent));
    }
    // Bounds the memory a long drag over many values can take. Clearing comes before the lookup so
    // that the iterator used below stays valid.
    if (images.values.size() > 256) images.values.clear();
    auto value = images.values.find(shownText_);
    if (value == images.values.end())
        value = images.values.emplace(shownText_, textImage(shownText_, valueFont_, paletteColor(palette.silver), dpr))
                    .first;

    QPainter painter(this);
    painter.drawPixmap(QPointF(0, 0), images.title);
    // Right-aligned; the 1 takes back the spare point from textImage.
    painter.drawPixmap(QPointF(width() - value->second.deviceIndependentSize().width() + 1, 0), value->second);

    const QRect area = trackRect();
    const double w = area.width();
    // Centres the capsule, 4 points high, in the track area.
    const double top = area.top() + area.height() / 2.0 - 2;
    painter.drawPixmap(QPointF(0, top), images.track);
    const double p = position();
    const double o = fillOrigin();
    // The fill runs between origin and position, whichever comes first. On 200 points, position
    // 0.25 with origin 0.5 fills from 50 to 100; with origin 0 it fills from 0 to 50.
    const double from = w * std::min(p, o);
    const double length = std::max(0.0, w * std::abs(p - o));
    if (length > 0) {
        // The fill's two rounded ends from the full-width capsule's ends, its middle between.
        const double cap = std::min(2.0, length / 2);
        // The target is in points but the source rectangle is in the image's own pixels, hence the
        // factor dpr.
        const auto part = [&](double x, double sourceX, double partWidth) {
            painter.drawPixmap(QRectF(x, top, partWidth, 4), images.fill,
                               QRectF(sourceX * dpr, 0, partWidth * dpr, 4 * dpr));
        };
        part(from, 0, cap);
        // A fill of 4 points or less is all ends: at 3 points each end takes 1.5 and no middle is
        // left.
        if (length > 2 * cap) part(from + cap, cap, length - 2 * cap);
        part(from + length - cap, w - cap, cap);
    }
    const double side = thumbSide;
    // The thumb travels the width less its own side, the same distance sliderDragPosition divides
    // by, so without Shift it keeps pace with the pointer. The fill ends at p * w, which is p * 11
    // points into the thumb and so beneath it. The 1s are the image's margin.
    painter.drawPixmap(QPointF(p * (w - side) - 1, area.top() + area.height() / 2.0 - side / 2 - 1), images.thumb);
}

ParameterSlider::~ParameterSlider() {
    // A slider destroyed in mid-drag gets no ended phase; without this the count would never
    // return to 0.
    if (draft_) parameter_slider_detail::dragEnded();
}

QWidget* ParameterSlider::trackArea() const { return surface_; }

int ParameterSlider::dragsUnderWay() { return parameter_slider_detail::drags; }

void ParameterSlider::setValue(double value) {
    if (settings_.value == value) return;
    settings_.value = value;
    // During a drag the new value is only stored, so a creator that answers each preview with
    // setValue does not disturb the drag.
    if (!draft_) shownChanged();
}

double ParameterSlider::position() const {
    return sliderPosition(shownValue(), settings_.range, settings_.toPosition);
}

// A bipolar slider fills from its default: with a default of 0 in -1…1 the origin is 0.5, and
// values below it fill leftwards.
double ParameterSlider::fillOrigin() const {
    return settings_.bipolar ? sliderPosition(settings_.defaultValue, settings_.range, settings_.toPosition) : 0.0;
}

QString ParameterSlider::valueText() const {
    return settings_.format ? settings_.format(shownValue()) : QString::number(shownValue());
}

QString ParameterSlider::helpText() const {
    const QString reset = settings_.format ? settings_.format(settings_.defaultValue) : QString();
    return QString::fromStdString(localized("Drag to change · Shift for fine · double-click resets to ")) + reset;
}

void ParameterSlider::dragged(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers) {
    // An empty range has no travel to map onto.
    if (!settings_.range.takesDrag()) return;
    switch (phase) {
    case DragSurface::Phase::began:
        // Travel counts from the press, so each step starts again from this position and the
        // rounding of one step does not carry into the next.
        startPosition_ = sliderPosition(settings_.value, settings_.range, settings_.toPosition);
        // A second began without an ended is still one drag.
        if (!draft_) ++parameter_slider_detail::drags;
        // Starting from the current value means that a press released without travel commits that
        // same value.
        draft_ = settings_.value;
        return;
    case DragSurface::Phase::changed: {
        // Without a draft the drag is already over, for instance because a double-click reset it;
        // later steps are ignored.
        if (!draft_) return;
        const double value = sliderDragValue(startPosition_, travel.width(), surface_->width(),
                                             modifiers.contains(Modifier::shift), settings_.range,
                                             settings_.fromPosition);
        draft_ = value;
        shownChanged();
        // Last, when draft and display already agree with the value handed out.
        if (settings_.preview) settings_.preview(value);
        return;
    }
    case DragSurface::Phase::ended: {
        if (!draft_) return;
        // The draft goes first: the commit may lead the creator to hand over the new value.
        const double value = *draft_;
        draft_.reset();
        parameter_slider_detail::dragEnded();
        // The commit may destroy this slider, for example when the inspector is rebuilt; the
        // pointer is then null and no member may be touched.
        const QPointer<ParameterSlider> self(this);
        if (settings_.commit) settings_.commit(value);
        if (self) {
            shownChanged();
            // Needed besides shownChanged, which sets the description only when the text differs.
            // The last drag step has usually shown the final text already, without announcing it.
            setAccessibleDescription(shownText_);
        }
        return;
    }
    }
}

// Works for a range that takes no drag as well, since only the default is handed over.
// settings_.value is left alone: the default arrives through setValue once the creator passes it
// on.
void ParameterSlider::reset() {
    // A double-click can land while a drag is under way. Dropping its draft here also makes its
    // remaining phases do nothing.
    if (draft_) {
        draft_.reset();
        parameter_slider_detail::dragEnded();
    }
    shownChanged();
    const QPointer<ParameterSlider> self(this);
    const double value = settings_.defaultValue;
    // Copied because the preview may destroy the slider and settings_ with it. In that case the
    // commit is left out.
    const Action commit = settings_.commit;
    if (settings_.preview) settings_.preview(value);
    if (self && commit) commit(value);
}

void ParameterSlider::shownChanged() {
    const QString text = valueText();
    // Only the value's text and the track are drawn again, not the title.
    QRegion dirty(trackRect());
    if (text != shownText_) {
        const double before = valueWidth_;
        shownText_ = text;
        // A text drawn before knows its width; measuring would shape it again.
        const auto drawn = images_->values.find(shownText_);
        valueWidth_ = drawn != images_->values.end() ? drawn->second.deviceIndependentSize().width() - 1
                                                     : valueMetrics_.horizontalAdvance(shownText_);
        // Compared in whole points, so a drag through texts of much the same width asks for no new
        // layout.
        if (std::ceil(valueWidth_) != std::ceil(before)) updateGeometry();
        // The wider of the two texts, or the rest of a longer old one would stay on screen: going
        // from 20.4 to 13.6 points repaints 21 + 3 = 24.
        const int wide = int(std::ceil(std::max(before, valueWidth_))) + 3;
        dirty += QRect(width() - wide, 0, wide, lineHeight_);
        // Screen readers hear the settled value, not every step of a drag.
        if (!draft_) setAccessibleDescription(shownText_);
    }
    update(dirty);
}

AutomatedParameterRow::AutomatedParameterRow(Session& session, Track track, AutomationParameter parameter,
                                             QWidget* parent)
    : QWidget(parent), session_(session), track_(std::move(track)), parameter_(std::move(parameter)) {
    const auto& palette = ThemeStore::shared().palette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const QString title = QString::fromStdString(parameter_.title());
    row->addWidget(inspectorText(title, 11, QFont::Normal, palette.muted, false, this));
    badge_ = inspectorText(QString::fromStdString(localized("Automated")), 9.5, QFont::DemiBold, palette.accent,
                           false, this);
    badge_->setFixedHeight(15);
    badge_->setContentsMargins(5, 0, 5, 0);
    badge_->setAutoFillBackground(false);
    const QColor ground = paletteColor(palette.accent, 0.15);
    badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 7px; }")
                              .arg(ground.red())
                              .arg(ground.green())
                              .arg(ground.blue())
                              .arg(ground.alphaF(), 0, 'f', 2));
    row->addWidget(badge_);
    row->addStretch(1);
    value_ = inspectorText(QString(), 11, QFont::Medium, palette.accent, true, this);
    row->addWidget(value_);
    auto* show = new QPushButton(QString::fromStdString(localized("Show")), this);
    show->setFlat(true);
    show->setFont(controlFont(10.5));
    QPalette colors = show->palette();
    colors.setColor(QPalette::ButtonText, paletteColor(palette.muted));
    show->setPalette(colors);
    show->setCursor(Qt::ArrowCursor);
    // As wide as its word: the style's least width for a push button would crowd the row
    // past the pane.
    show->setFixedWidth(int(std::ceil(QFontMetricsF(show->font()).horizontalAdvance(show->text()))) + 12);
    // Replaces only this track's entry in a copy of the map, so other tracks keep the automation
    // they show.
    connect(show, &QPushButton::clicked, this, [this] {
        auto shown = session_.visibleAutomation();
        shown[track_.id] = parameter_;
        session_.setVisibleAutomation(std::move(shown));
    });
    show_ = show;
    row->addWidget(show);
    setAccessibleName(title);
    // The row as context ends both connections when it is destroyed. The session is held by
    // reference and must outlive the row.
    connect(&session_.transportClock(), &TransportClock::positionChanged, this, [this] { refresh(); });
    connect(&session_, &Session::stateChanged, this, [this] { refresh(); });
    // Fills the value label, which was created empty, before the first signal arrives.
    refresh();
}

QString AutomatedParameterRow::valueText() const { return value_->text(); }

void AutomatedParameterRow::refresh() {
    const double value =
        session_.automation().effectiveValue(track_.id, parameter_, session_.transportClock().position());
    const QString text = QString::fromStdString(parameter_.label(value));
    // Runs at every position change during playback, so the label is touched only when its text
    // differs.
    if (value_->text() != text) value_->setText(text);
    setAccessibleDescription(text);
}

} // namespace quorl::studio
