/*
 * Builds the strip at the top of a device editor: title, presets and help in a leading group, the
 * editor's own controls in a second group, on one line or two as the width allows. `place` works
 * out the arrangement, keeps it in `arrangement_` and moves both groups; painting reads that
 * stored value, while `heightForWidth` works it out afresh for the width it is asked about. Sizes
 * are reasoned in unscaled points and turned into pixels through `EditorMetrics`, whose change
 * event sets the spacings and places again. The toggle is a separate control that writes through
 * its `StockControl` and redraws when the value read back differs.
 */
#include "studio/ui/devices/kit/StockHeader.h"

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockEditorHost.h"
#include "studio/ui/devices/kit/StockPresetMenu.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace quorl::studio {

// Joins the lower-case runs of letters and digits with single hyphens, so "Tape Echo (II)" gives
// "device-tape-echo-ii". Spaces and punctuation only end a run, however many stand together, and a
// title with no letter or digit gives just "device-".
std::string manualPageName(std::string_view title) {
    QString text = QString::fromUtf8(title.data(), qsizetype(title.size()));
    text.remove(QStringLiteral("Quorl "), Qt::CaseSensitive);
    QStringList runs;
    QString run;
    // Goes by whole code points, so a letter stored as a surrogate pair is judged as one
    // character.
    for (const char32_t scalar : text.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(scalar)) {
            run.append(QString::fromUcs4(&scalar, 1));
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    if (!run.isEmpty()) runs.append(run);
    return "device-" + runs.join(QLatin1Char('-')).toStdString();
}

namespace stockheader {

constexpr double sidePadding = 14, lineSpacing = 8, linePadding = 9, controlSpacing = 12;
constexpr double oneRowGap = 12 + 12 + 12; // spacing, the flexible space's least, spacing

QFont titleFont(bool brand) {
    QFont font = controlFont(brand ? 15 : 11, brand ? QFont::Black : QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, brand ? 4 : 1.5);
    return font;
}
QFont tagFont() { return controlFont(9, QFont::Bold); }

// The title in capitals and the tag after it, painted.
class HeaderTitle final : public QWidget {
public:
    HeaderTitle(QString title, std::optional<QString> tag, bool brand, double spacing)
        : title_(std::move(title)), tag_(std::move(tag)), brand_(brand), spacing_(spacing) {
        // Accessibility gets the title as it was given, without the capitals and without the tag.
        setAccessibleName(title_);
    }
    // Measures with the unscaled fonts and scales once at the end, because painting also uses
    // unscaled fonts under a scaled painter. The tag's width and spacing must match what
    // `paintEvent` uses, or the tag is cut off.
    QSize sizeHint() const override {
        const auto m = EditorMetrics::of(this);
        double width = QFontMetricsF(titleFont(brand_)).horizontalAdvance(title_.toUpper());
        double high = QFontMetricsF(titleFont(brand_)).height();
        if (tag_) {
            width += spacing_ + QFontMetricsF(tagFont()).horizontalAdvance(*tag_);
            high = std::max(high, QFontMetricsF(tagFont()).height());
        }
        return {m.pixels(std::ceil(width)), m.pixels(std::ceil(high))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& colors = themeColorsFor(*this);
        const double s = EditorMetrics::of(this).scale;
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(s, s);
        const double high = height() / s;
        const QString upper = title_.toUpper();
        painter.setFont(titleFont(brand_));
        painter.setPen(colors.silver);
        painter.drawText(QRectF(0, 0, width() / s, high), Qt::AlignVCenter | Qt::AlignLeft, upper);
        if (!tag_) return;
        const double left = QFontMetricsF(titleFont(brand_)).horizontalAdvance(upper) + spacing_;
        painter.setFont(tagFont());
        painter.setPen(colors.accent);
        painter.drawText(QRectF(left, 0, width() / s - left, high), Qt::AlignVCenter | Qt::AlignLeft, *tag_);
    }

private:
    QString title_;
    std::optional<QString> tag_;
    bool brand_;
    double spacing_;
};

// The manual's question-mark button.
class HelpButton final : public QAbstractButton {
public:
    // Reached with the Tab key only: a click does not take the keyboard focus from another
    // control.
    HelpButton() { setFocusPolicy(Qt::TabFocus); }
    QSize sizeHint() const override {
        const int side = EditorMetrics::of(this).pixels(SymbolImages::side(12));
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double s = EditorMetrics::of(this).scale;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(s, s);
        SymbolImages::draw(painter, QPointF(width() / s / 2, height() / s / 2), QStringLiteral("questionmark.circle"), 12,
                           themeColorsFor(*this).muted);
    }
};

} // namespace stockheader

using namespace stockheader;

// ---------------------------------------------------------------- toggle

StockToggle::StockToggle(StockControl& control, std::string key, QString title, std::optional<QString> symbol,
                         QWidget* parent)
    : StockBound(&control, std::move(key), parent), title_(std::move(title)), symbol_(std::move(symbol)) {
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title_);
    reread();
}

// Writes the opposite of the state shown and leaves `on_` alone; `reread` changes it once the
// parameter's value says so.
void StockToggle::toggle() { control_->set({{key_, on_ ? 0.0 : 1.0}}); }

void StockToggle::reread() {
    const double value = control_->value(key_);
    // The finite test comes first because `llround` has no defined result for NaN or infinity;
    // those count as off. Halves round away from zero, so 0.5 is on and 0.49 is off.
    const bool on = std::isfinite(value) && std::llround(value) != 0;
    if (on == on_) return;
    on_ = on;
    update();
}

QSize StockToggle::sizeHint() const {
    const auto m = metrics();
    double width = 10 + QFontMetricsF(controlFont(11, QFont::DemiBold)).horizontalAdvance(title_) + 10;
    if (symbol_) width += SymbolImages::side(10.5) + 5;
    return {m.pixels(std::ceil(width)), m.pixels(24)};
}

void StockToggle::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = metrics().scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    const QRectF box(0, 0, width() / s, 24);
    QPainterPath capsule;
    capsule.addRoundedRect(box, 12, 12);
    painter.fillPath(capsule, on_ ? colors.accent : colors.well);
    const QColor content = on_ ? colors.onAccent : colors.muted;
    // The same steps as in `sizeHint`: the text starts at 10, or at 10 + symbol side + 5 after a
    // symbol. Change both together.
    double x = 10;
    if (symbol_) {
        const double side = SymbolImages::side(10.5);
        SymbolImages::draw(painter, QPointF(x + side / 2, 12), *symbol_, 10.5, content);
        x += side + 5;
    }
    painter.setFont(controlFont(11, QFont::DemiBold));
    painter.setPen(content);
    painter.drawText(QRectF(x, 0, box.width() - x, 24), Qt::AlignVCenter | Qt::AlignLeft, title_);
}

// Acts on release and only inside the widget, so dragging away before letting go leaves the value
// as it is.
void StockToggle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

void StockToggle::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        toggle();
        return;
    }
    StockBound::keyPressEvent(event);
}

// ---------------------------------------------------------------- header

StockHeader::Arrangement StockHeader::arrangementFor(double width, double leading, double controls) {
    // With a leading group of 200 and controls of 150, one row needs 14 + 200 + 36 + 150 + 14 =
    // 414 points and two lines need 14 + 200 + 14 = 228; anything narrower scrolls. An exact fit
    // still counts as fitting.
    if (sidePadding + leading + oneRowGap + controls + sidePadding <= width) return Arrangement::oneRow;
    if (sidePadding + std::max(leading, controls) + sidePadding <= width) return Arrangement::twoLines;
    return Arrangement::twoLinesScrolling;
}

// One slot shared by all headers, returned by reference so that it can be assigned. While it is
// empty, a click on the help button does nothing.
std::function<void(const std::string&, Session*)>& StockHeader::manualOpener() {
    static std::function<void(const std::string&, Session*)> opener;
    return opener;
}

// The view is made from `title_` and `tag_`, not from the moved-from parameters, so both must be
// declared before `titleView_`. The trailing widgets become children of `controls_` when added to
// its layout, and are deleted with it.
StockHeader::StockHeader(QString title, Session& session, std::string processorID, bool brand,
                         std::optional<QString> tag, std::vector<QWidget*> trailing, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), session_(session), brand_(brand), tag_(std::move(tag)),
      leading_(new QWidget(this)), titleView_(new HeaderTitle(title_, tag_, brand_, brand_ ? 14 : 12)),
      presets_(new StockPresetMenu(session, processorID)), help_(new HelpButton), scroll_(new QScrollArea(this)),
      controls_(new QWidget) {
    // `StockEditorHost::publishGap` looks for this property to find the widgets that must measure
    // again when the gap changes; without it the header would keep its old height.
    setProperty("readsHeaderGap", true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* leading = new QHBoxLayout(leading_);
    leading->setContentsMargins(0, 0, 0, 0);
    // Keeps the group at its layout's size hint, so it follows its children when they grow or
    // shrink.
    leading->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* item : {titleView_, static_cast<QWidget*>(presets_), static_cast<QWidget*>(help_)})
        leading->addWidget(item, 0, Qt::AlignVCenter);

    help_->setAccessibleName(title_ + QStringLiteral(" in the manual"));
    Explained::attach(help_, explained(QStringLiteral("Every control of ") + title_ +
                                       QStringLiteral(" and what it does, in the manual")));
    const std::string page = manualPageName(title_.toStdString());
    // The opener is looked up at the click, so one assigned after this header was built still
    // works.
    connect(help_, &QAbstractButton::clicked, this, [this, page] {
        if (manualOpener()) manualOpener()(page, &session_);
    });

    auto* controls = new QHBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* item : trailing) controls->addWidget(item, 0, Qt::AlignVCenter);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The controls keep their full width inside a narrower viewport instead of being squeezed to
    // it. Both bars stay off, as the area is only as tall as the controls and has no room for one.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setWidget(controls_);
    // Takes the path of a later scale change to set the first spacings and placement. It has to
    // come last, since the handler uses both layouts and the scroll area.
    QEvent scaled(EditorMetrics::changeEvent());
    event(&scaled);
}

double StockHeader::gap() const { return StockEditorHost::headerGapOf(this); }

// Dividing by the scale keeps the thresholds in points: 300 pixels at scale 0.75 are judged as
// 400.
StockHeader::Arrangement StockHeader::arrangementAt(int width) const {
    const double s = EditorMetrics::of(this).scale;
    return arrangementFor(width / s, leading_->sizeHint().width() / s, controls_->sizeHint().width() / s);
}

int StockHeader::heightAt(Arrangement arrangement) const {
    const auto m = EditorMetrics::of(this);
    if (arrangement == Arrangement::oneRow) return m.pixels(brand_ ? 52 : 40);
    // The two size hints are already in pixels, so only the paddings are scaled. At scale 1, rows
    // of 24 and 30 give 26 + 54 = 80.
    return m.pixels(linePadding + lineSpacing + linePadding) + leading_->sizeHint().height() +
           controls_->sizeHint().height();
}

int StockHeader::stripHeight() const { return heightAt(arrangement_); }

// The strip plus the gap below it, which is in points and so is scaled here. It leaves
// `arrangement_` untouched, so a layout may try out widths freely.
int StockHeader::heightForWidth(int width) const {
    return heightAt(arrangementAt(width)) + EditorMetrics::of(this).pixels(gap());
}

QSize StockHeader::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    const int width = m.pixels(sidePadding * 2 + oneRowGap) + leading_->sizeHint().width() + controls_->sizeHint().width();
    return {width, heightForWidth(width)};
}

// No minimum width: a narrow space leads to two lines or scrolling rather than forcing the window
// wider.
QSize StockHeader::minimumSizeHint() const { return {0, heightForWidth(width())}; }

bool StockHeader::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) {
        const auto m = EditorMetrics::of(this);
        // Layout spacings are plain pixels and do not follow the scale by themselves. They are set
        // before `place`, which measures the groups with them.
        leading_->layout()->setSpacing(m.pixels(brand_ ? 14 : 12));
        controls_->layout()->setSpacing(m.pixels(controlSpacing));
        updateGeometry();
        place();
        return true;
    }
    return QWidget::event(event);
}

void StockHeader::resizeEvent(QResizeEvent*) { place(); }

void StockHeader::place() {
    const auto m = EditorMetrics::of(this);
    leading_->adjustSize();
    controls_->adjustSize();
    // Stored before anything below, because `stripHeight` and the painting depend on it.
    arrangement_ = arrangementAt(width());
    const QSize lead = leading_->sizeHint(), ctrl = controls_->sizeHint();
    const int side = m.pixels(sidePadding);
    if (arrangement_ == Arrangement::oneRow) {
        const int strip = stripHeight();
        leading_->setGeometry(side, (strip - lead.height()) / 2, lead.width(), lead.height());
        scroll_->setGeometry(width() - side - ctrl.width(), (strip - ctrl.height()) / 2, ctrl.width(), ctrl.height());
    } else {
        const int top = m.pixels(linePadding);
        leading_->setGeometry(side, top, lead.width(), lead.height());
        const int second = top + lead.height() + m.pixels(lineSpacing);
        // Controls that fit sit at the right edge at their own width. Otherwise the viewport spans
        // the room between the paddings, held at 0 when the header is narrower than the two
        // paddings.
        if (arrangement_ == Arrangement::twoLines)
            scroll_->setGeometry(width() - side - ctrl.width(), second, ctrl.width(), ctrl.height());
        else
            scroll_->setGeometry(side, second, std::max(0, width() - 2 * side), ctrl.height());
    }
    update();
}

void StockHeader::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    // Only the strip is filled; the gap below it shows what lies underneath. The hairline takes
    // the strip's last pixel row, row 39 of a strip of 40, and stays one pixel high at any scale.
    const int strip = stripHeight();
    painter.fillRect(QRect(0, 0, width(), strip), colors.surface);
    painter.fillRect(QRect(0, strip - 1, width(), 1), colors.hairline);
}

} // namespace quorl::studio
