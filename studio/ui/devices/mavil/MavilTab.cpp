/*
 * Draws a tab sized from its shown name and its row's Look, and supplies the accessible interface
 * for it. The Look's padding, height and lift are multiplied by the context's zoom at the moment
 * of use, and sizeHint measures with the same font call that paintEvent draws with, so the two
 * agree.
 */
#include "studio/ui/devices/mavil/MavilTab.h"

#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilControls.h"
#include "studio/ui/devices/mavil/MavilLook.h"

#include <QAccessible>
#include <QPainter>

#include <cmath>

namespace quorl::studio {

namespace {

QAccessibleInterface* mavilTabFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quorl::studio::MavilTab") && object != nullptr && object->isWidgetType())
        return new MavilTabAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

MavilTab::MavilTab(MavilContext& context, QString name, Look look, QWidget* parent)
    : QAbstractButton(parent), name(std::move(name)), context_(context), look_(look) {
    // The static initialiser runs a single time, so the first tab installs the factory and later
    // tabs add no duplicates.
    static const bool accessible = [] {
        QAccessible::installFactory(mavilTabFactory);
        return true;
    }();
    (void)accessible;
    context_.attach(this);
    setCheckable(true);
    setAutoExclusive(false);
    // The parameter was moved from in the initialiser list, so the name has to be read from the
    // member.
    setText(Mavil2Editor::shown(this->name));
    setAccessibleName(text());
    setFocusPolicy(Qt::TabFocus);
}

QSize MavilTab::sizeHint() const {
    const double z = context_.zoom();
    const QFontMetricsF metrics(context_.font(*this, look_.points, QFont::Normal, false));
    return {int(std::ceil(metrics.horizontalAdvance(text()) + look_.padding * z)), int(std::lround(look_.height * z))};
}

void MavilTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double z = context_.zoom();
    painter.setFont(context_.font(*this, look_.points, QFont::Normal, false));
    painter.setPen(isChecked() ? MavilLook::bright() : MavilLook::dim());
    // With a lift of 4 at zoom 1, a tab 20 high centres its name in the upper 16, at 8 instead of
    // 10.
    painter.drawText(QRectF(0, 0, width(), height() - look_.lift * z), Qt::AlignCenter, text());
    if (isChecked()) painter.fillRect(QRectF(0, height() - 1, width(), 1), MavilLook::accent());
}

} // namespace quorl::studio
