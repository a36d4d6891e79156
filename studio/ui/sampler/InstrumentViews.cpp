/*
 * Supplies three small pieces for instrument pages: a track's colour dot, a label in a palette
 * colour and a graphite background. Colours copied into a QPalette or already painted do not
 * follow a theme switch by themselves, so each piece listens to ThemeStore's paletteChanged and
 * takes its colour again.
 */
#include "studio/ui/sampler/InstrumentViews.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Colors.h"

#include <QPainter>
#include <QPalette>

namespace quorl::studio {

TrackDot::TrackDot(Session& session, std::string trackID, QWidget* parent)
    : QWidget(parent), session_(session), trackID_(std::move(trackID)) {
    setFixedSize(9, 9);
    // The dot stores no colour, so a repaint is enough to show a new one; qOverload<> picks the
    // update() without arguments.
    connect(&session_, &Session::trackColorsChanged, this, qOverload<>(&QWidget::update));
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, qOverload<>(&QWidget::update));
}

void TrackDot::setTrack(std::string trackID) {
    if (trackID == trackID_) return;
    trackID_ = std::move(trackID);
    update();
}

QColor TrackDot::color() const { return toQColor(session_.trackColor(trackID_)); }

void TrackDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(rect()));
}

PaletteLabel::PaletteLabel(const QString& text, QFont font, Role role, QWidget* parent)
    : QLabel(parent), role_(role) {
    // Names come from the project or a client: never markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    recolor();
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] { recolor(); });
}

void PaletteLabel::setRole(Role role) {
    if (role == role_) return;
    role_ = role;
    recolor();
}

// Role is a pointer to a member of Palette, so the same role_ yields the new theme's value after a
// switch.
void PaletteLabel::recolor() {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().*role_));
    setPalette(colors);
}

void fillWithGraphite(QWidget& widget) {
    widget.setAutoFillBackground(true);
    const auto apply = [view = &widget] {
        QPalette colors = view->palette();
        colors.setColor(QPalette::Window, paletteColor(ThemeStore::shared().palette().graphite));
        view->setPalette(colors);
    };
    apply();
    // The widget is also the connection's context, so Qt drops the connection when it is destroyed
    // and the captured pointer is not used afterwards.
    QObject::connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, &widget, apply);
}

} // namespace quorl::studio
