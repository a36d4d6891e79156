#include "studio/ui/inspector/ParameterSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/model/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/inspector/InspectorParts.h"

namespace quorl::studio {

namespace parameter_slider_detail {
int drags = 0;
constexpr double thumbSide = 11;
} // namespace parameter_slider_detail

// The track area: the track, the fill and the thumb, with the drag surface laid over it all.
class ParameterSlider::Track final : public QWidget {
public:
    explicit Track(ParameterSlider& slider) : QWidget(&slider), slider_(slider) {
        setFixedHeight(14);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& palette = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double mid = height() / 2.0;
        const auto capsule = [&](double x, double length, const QColor& color) {
            if (length <= 0) return;
            QPainterPath path;
            path.addRoundedRect(QRectF(x, mid - 2, length, 4), 2, 2);
            painter.fillPath(path, color);
        };
        capsule(0, w, paletteColor(palette.well));
        const double p = slider_.position();
        const double o = slider_.fillOrigin();
        capsule(w * std::min(p, o), std::max(0.0, w * std::abs(p - o)), paletteColor(palette.accent));
        const double side = parameter_slider_detail::thumbSide;
        const QRectF thumb(p * (w - side), mid - side / 2, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 102)); // the shadow, half a point down
        painter.drawEllipse(thumb.translated(0, 0.5).adjusted(-0.75, -0.75, 0.75, 0.75));
        painter.setBrush(paletteColor(palette.silver));
        painter.drawEllipse(thumb);
    }
    void resizeEvent(QResizeEvent*) override { slider_.surface_->setGeometry(rect()); }

private:
    ParameterSlider& slider_;
};

ParameterSlider::ParameterSlider(Settings settings, QWidget* parent) : QWidget(parent), settings_(std::move(settings)) {
    const auto& palette = ThemeStore::shared().palette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(inspectorText(settings_.title, 11, QFont::Normal, palette.muted, false, this));
    line->addStretch(1);
    valueText_ = inspectorText(valueText(), 11, QFont::Medium, palette.silver, true, this);
    line->addWidget(valueText_);
    column->addLayout(line);
    track_ = new Track(*this);
    surface_ = new DragSurface::SurfaceView(track_);
    DragSurface surface;
    surface.cursor = Qt::ArrowCursor;
    surface.locksPointer = true;
    surface.onDrag = [this](DragSurface::Phase phase, QSizeF travel, Modifiers modifiers) {
        dragged(phase, travel, modifiers);
    };
    surface.onDoubleClick = [this] { reset(); };
    surface_->configure(surface);
    column->addWidget(track_);
    setAccessibleName(settings_.title);
    Explained::attach(this, explained(helpText()));
}

ParameterSlider::~ParameterSlider() {
    if (draft_) --parameter_slider_detail::drags;
}

QWidget* ParameterSlider::trackArea() const { return track_; }

int ParameterSlider::dragsUnderWay() { return parameter_slider_detail::drags; }

void ParameterSlider::setValue(double value) {
    if (settings_.value == value) return;
    settings_.value = value;
    if (!draft_) shownChanged();
}

double ParameterSlider::position() const {
    return sliderPosition(shownValue(), settings_.range, settings_.toPosition);
}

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
        startPosition_ = sliderPosition(settings_.value, settings_.range, settings_.toPosition);
        if (!draft_) ++parameter_slider_detail::drags;
        draft_ = settings_.value;
        return;
    case DragSurface::Phase::changed: {
        if (!draft_) return;
        const double value = sliderDragValue(startPosition_, travel.width(), track_->width(),
                                             modifiers.contains(Modifier::shift), settings_.range,
                                             settings_.fromPosition);
        draft_ = value;
        shownChanged();
        if (settings_.preview) settings_.preview(value);
        return;
    }
    case DragSurface::Phase::ended: {
        if (!draft_) return;
        // The draft goes first: the commit may lead the creator to hand over the new value.
        const double value = *draft_;
        draft_.reset();
        --parameter_slider_detail::drags;
        const QPointer<ParameterSlider> self(this);
        if (settings_.commit) settings_.commit(value);
        if (self) shownChanged();
        return;
    }
    }
}

void ParameterSlider::reset() {
    if (draft_) {
        draft_.reset();
        --parameter_slider_detail::drags;
    }
    shownChanged();
    const QPointer<ParameterSlider> self(this);
    const double value = settings_.defaultValue;
    const Action commit = settings_.commit;
    if (settings_.preview) settings_.preview(value);
    if (self && commit) commit(value);
}

void ParameterSlider::shownChanged() {
    const QString text = valueText();
    if (valueText_->text() != text) valueText_->setText(text);
    track_->update();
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
    connect(show, &QPushButton::clicked, this, [this] {
        auto shown = session_.visibleAutomation();
        shown[track_.id] = parameter_;
        session_.setVisibleAutomation(std::move(shown));
    });
    show_ = show;
    row->addWidget(show);
    setAccessibleName(title);
    connect(&session_.transport(), &TransportClock::positionChanged, this, [this] { refresh(); });
    connect(&session_, &Session::stateChanged, this, [this] { refresh(); });
    refresh();
}

QString AutomatedParameterRow::valueText() const { return value_->text(); }

void AutomatedParameterRow::refresh() {
    const double value = session_.effectiveValue(track_.id, parameter_, session_.transport().position());
    const QString text = QString::fromStdString(parameter_.label(value));
    if (value_->text() != text) value_->setText(text);
    setAccessibleDescription(text);
}

} // namespace quorl::studio
