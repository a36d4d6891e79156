/*
 * Supplies the fixed colours, zoomed fonts and painted button of the editor, and spreads zoom and
 * parameter changes to its views. Views attach to a shared context, which holds the zoom factor
 * and the current control; sizing and painting read both fonts and zoom from there, so a zoom
 * change needs just a new layout and repaint. Parameter changes take another path: the control's
 * refresh signal runs a comparison against stored values, and the views bound to a changed key are
 * repainted or called back. Views are held through weak pointers, so a destroyed one drops out
 * without unregistering.
 */
#include "studio/ui/devices/mavil/MavilLook.h"

#include "studio/model/session/Session.h"
#include "studio/ui/devices/kit/StockControl.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace MavilLook {
// Each colour is a function-local static, built on first call. It is therefore ready even when
// another file's static initialiser asks for it, and the returned reference stays valid until
// program exit.
#define QUORL_MAVIL_COLOUR(name, r, g, b)                                                                             \
    const QColor& name() {                                                                                             \
        static const QColor colour(r, g, b);                                                                           \
        return colour;                                                                                                 \
    }
QUORL_MAVIL_COLOUR(ground, 23, 25, 28)
QUORL_MAVIL_COLOUR(panel, 27, 30, 33)
QUORL_MAVIL_COLOUR(selected, 29, 32, 36)
QUORL_MAVIL_COLOUR(field, 18, 20, 23)
QUORL_MAVIL_COLOUR(well, 5, 6, 7)
QUORL_MAVIL_COLOUR(deepWell, 2, 3, 3)
QUORL_MAVIL_COLOUR(grid, 28, 31, 35)
QUORL_MAVIL_COLOUR(hairline, 43, 47, 53)
QUORL_MAVIL_COLOUR(faintLine, 34, 37, 41)
QUORL_MAVIL_COLOUR(text, 217, 215, 210)
QUORL_MAVIL_COLOUR(bright, 237, 235, 230)
QUORL_MAVIL_COLOUR(dim, 142, 140, 134)
QUORL_MAVIL_COLOUR(accent, 232, 102, 155)
QUORL_MAVIL_COLOUR(motion, 169, 217, 194)
QUORL_MAVIL_COLOUR(onAccent, 23, 25, 28)
#undef QUORL_MAVIL_COLOUR

QPalette palette() {
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, ground());
        p.setColor(group, QPalette::Base, field());
        p.setColor(group, QPalette::AlternateBase, panel());
        p.setColor(group, QPalette::Button, field());
        p.setColor(group, QPalette::WindowText, text());
        p.setColor(group, QPalette::Text, bright());
        p.setColor(group, QPalette::ButtonText, text());
        p.setColor(group, QPalette::Highlight, accent());
        p.setColor(group, QPalette::HighlightedText, onAccent());
        p.setColor(group, QPalette::ToolTipBase, panel());
        p.setColor(group, QPalette::ToolTipText, text());
        p.setColor(group, QPalette::PlaceholderText, dim());
    }
    // Must follow the loop, which has just given the disabled group the normal text colours.
    // Disabled button text keeps the normal colour here; the button's own painting does its
    // fading.
    p.setColor(QPalette::Disabled, QPalette::WindowText, dim());
    p.setColor(QPalette::Disabled, QPalette::Text, dim());
    return p;
}
} // namespace MavilLook

QFont mavilFont(double size, QFont::Weight weight, bool mono, double zoom, int logicalDpiY) {
    QFont font = mono ? QFont(QStringLiteral("monospace")) : QFont();
    if (mono) font.setStyleHint(QFont::Monospace);
    font.setWeight(weight);
    const double pixels = size * zoom;
    // Qt turns points back into pixels by dpi / 72, so this cancels out: size 11.5 at zoom 1.5 is
    // 17.25 pixels, stored as 12.9375 points at 96 dpi. The lower bound of 1 prevents a division
    // by zero.
    font.setPointSizeF(pixels * 72.0 / std::max(logicalDpiY, 1));
    return font;
}

void MavilFieldBackground(QPainter& painter, const QRectF& rect, bool focused) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-wide pen is centred on its path, so the half-unit inset keeps the outline inside the
    // rectangle and on whole pixels at scale 1.
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(focused ? MavilLook::accent() : MavilLook::hairline(), 1));
    painter.setBrush(MavilLook::field());
    painter.drawRoundedRect(r, 2, 2);
    painter.restore();
}

MavilContext::MavilContext(StockControl* control, Message message, Session* session, QObject* parent)
    : QObject(parent), control_(control), message_(std::move(message)),
      session_(session) {}

// The weak pointer turns null once the session is destroyed, and the cast passes that null on, so
// callers must check. The cast needs the full Session type, which the header only
// forward-declares.
Session* MavilContext::session() const { return static_cast<Session*>(session_.data()); }

void MavilContext::setZoom(double zoom) {
    // NaN, infinite, zero and negative factors leave the old zoom in place, and an unchanged one
    // causes no layout work or signal.
    if (!std::isfinite(zoom) || zoom <= 0 || zoom == zoom_) return;
    zoom_ = zoom;
    // Destroyed views go first because the loop below dereferences each pointer unchecked. The new
    // zoom is already stored, so size hints asked for from here on use it.
    std::erase_if(views_, [](const QPointer<QWidget>& v) { return v.isNull(); });
    for (const auto& view : views_) {
        view->updateGeometry();
        view->update();
    }
    emit zoomChanged(zoom);
}

void MavilContext::setControl(StockControl* control) { control_ = control; }

// The view must not be null. It gets the palette directly, so it does not depend on the one its
// parent has.
void MavilContext::attach(QWidget* view) {
    views_.emplace_back(view);
    view->setPalette(MavilLook::palette());
}

QFont MavilContext::font(const QWidget& view, double size, QFont::Weight weight, bool mono) const {
    return mavilFont(size, weight, mono, zoom_, view.logicalDpiY());
}

MavilButtonStyle::MavilButtonStyle(MavilContext& context, const QString& label, bool prominent, QWidget* parent)
    : QPushButton(label, parent), prominent(prominent), context_(context) {
    context_.attach(this);
    setFlat(true);
}

QSize MavilButtonStyle::sizeHint() const {
    const double z = context_.zoom();
    const QFontMetricsF metrics(context_.font(*this, 11, QFont::Normal, false));
    // The width is rounded up so the label is not clipped. A label measuring 40.2 at zoom 1.5
    // gives 40.2 + 27 = 67.2, so 68 wide and 33 high. The font must match the one used in
    // painting.
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 18 * z)), int(std::lround(22 * z))};
}

void MavilButtonStyle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(prominent ? Qt::NoPen : QPen(MavilLook::hairline(), 1));
    painter.setBrush(prominent ? MavilLook::accent() : (isDown() ? MavilLook::hairline() : MavilLook::field()));
    painter.drawRoundedRect(r, 2, 2);
    QColor ink = prominent ? MavilLook::onAccent() : MavilLook::text();
    // Only a plain button fades when disabled; a prominent one looks the same in either state.
    if (!prominent && !isEnabled()) {
        ink = MavilLook::dim();
        ink.setAlphaF(0.6);
    }
    painter.setPen(ink);
    painter.setFont(context_.font(*this, 11, QFont::Normal, false));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ParamWatch::ParamWatch(MavilContext& context, QObject* parent) : QObject(parent), context_(context) {}

// Without a control nothing is recorded, so a view registered too early has to call again. The
// first successful call makes the single signal connection; later calls reuse it.
void ParamWatch::watch(const std::string& key, QWidget* view, std::function<void()> changed) {
    StockControl* control = context_.control();
    if (control == nullptr) return;
    if (!connection_) connection_ = connect(control, &StockControl::refreshed, this, &ParamWatch::check);
    auto [found, fresh] = entries_.try_emplace(key);
    // Only a new key takes its baseline here. Refreshing it for a known key would hide a pending
    // change from the views already watching.
    if (fresh) {
        found->second.value = control->value(key);
        found->second.display = control->display(key);
    }
    // A view that follows the selected operator comes back to the same keys: once is enough.
    auto& watchers = found->second.watchers;
    // Only registrations without a callback are merged. Two std::function objects cannot be
    // compared, so each call with a callback adds another watcher.
    if (!changed && std::any_of(watchers.begin(), watchers.end(),
                                [view](const Watcher& w) { return w.view == view && !w.changed; }))
        return;
    watchers.push_back({view, std::move(changed)});
}

void ParamWatch::check() {
    StockControl* control = context_.control();
    if (control == nullptr) return;
    // Callbacks run after the pass: one may rebuild views and with them this table.
    std::vector<Watcher> told;
    for (auto& [key, entry] : entries_) {
        std::erase_if(entry.watchers, [](const Watcher& w) { return w.view.isNull(); });
        const double value = control->value(key);
        std::string display = control->display(key);
        // NaN never equals itself, so without the extra test a NaN parameter would count as
        // changed on every refresh. The text is compared too, as it can change while the number
        // stays the same.
        const bool same = (value == entry.value || (std::isnan(value) && std::isnan(entry.value))) &&
                          display == entry.display;
        if (same) continue;
        // The baseline is updated before any callback runs, so a callback that triggers another
        // check does not report this same change again.
        entry.value = value;
        entry.display = std::move(display);
        // Watchers are copied rather than referenced, so the list survives callbacks that add
        // entries to the table.
        told.insert(told.end(), entry.watchers.begin(), entry.watchers.end());
    }
    for (const auto& watcher : told) {
        // Checked again because an earlier callback in this loop may have destroyed the view.
        if (watcher.view.isNull()) continue;
        if (watcher.changed) watcher.changed();
        else watcher.view->update();
    }
}

} // namespace quorl::studio
