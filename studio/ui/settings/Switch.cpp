/*
 * Draws a switch on top of QCheckBox, which supplies the checked state, the toggling and the
 * signals. bound ties it to a preference in both directions: a click stores the new value, and a
 * change of the key sets the switch without storing again.
 */
#include "studio/ui/settings/Switch.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

Switch::Switch(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setAccessibleName(text);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

Switch* Switch::bound(const QString& text, const BoundPreference<bool>& preference, QWidget* parent) {
    auto* control = new Switch(text, parent);
    control->setChecked(preference.get());
    // clicked, unlike toggled, is not emitted by setChecked.
    connect(control, &QCheckBox::clicked, control, [preference](bool on) { preference.set(on); });
    preference.observe(control, [control, preference] {
        const QSignalBlocker quiet(control);
        control->setChecked(preference.get());
    });
    return control;
}

QSize Switch::sizeHint() const { return {32, 18}; }

// QCheckBox's own test goes by where the style places its indicator and label, which this switch
// does not draw.
bool Switch::hitButton(const QPoint& position) const { return rect().contains(position); }

void Switch::paintEvent(QPaintEvent*) {
    const ThemeColors& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.4);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, isChecked() ? colors.accent : colors.raisedHigh);
    painter.setPen(QPen(colors.hairlineStrong, 0.5));
    painter.drawPath(path);
    const qreal knob = track.height() - 3;
    // At 32 by 18 the track is 31 by 17 and the knob 14 wide, so its left edge sits at 2 when off
    // and at 31.5 - 1.5 - 14 = 16 when on.
    const qreal x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? colors.onAccent : colors.silver);
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (hasFocus()) {
        painter.setOpacity(1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colors.accent, 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}

} // namespace quorl::studio
