/*
 * Shows eight macro cells, each a knob beside a painted name and status line, and lets one cell at
 * a time be renamed in place. A cell stores no name and asks the strip when it paints. A
 * double-click on the name goes to the strip, which opens a line edit in that cell; the cell's
 * event filter then sends Return, Escape and focus loss back to the strip to commit or cancel. A
 * commit messages the device, updates the name list and runs the callback. Slot changes recount
 * the targets, and zoom changes redo height and placement.
 */
#include "studio/ui/devices/mavil/MavilMacroStrip.h"

#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/MavilCell.h"
#include "studio/ui/devices/mavil/MavilOpacity.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quorl::studio {

namespace {

int macroPx(double points) { return int(std::lround(points)); }
// Parameter keys count from 1 while indexes count from 0: index 2 is "macro3".
std::string macroKey(int index) { return "macro" + std::to_string(index + 1); }

} // namespace

// --- One macro

MavilMacroItem::MavilMacroItem(MavilContext& context, ParamWatch* watch, MavilMacroStrip& strip, int index,
                               QWidget* parent)
    : QWidget(parent), index(index), context_(context), watch_(watch), strip_(strip),
      knob_(new MavilKnob(context, watch, macroKey(index), strip.nameOf(index), 30, this)) {
    context_.attach(this);
    if (watch != nullptr) watch->watch(macroKey(index), this);
    Explained::attach(this, explained(QCoreApplication::translate("MavilMacroStrip", "Double-click to rename")));
}

QString MavilMacroItem::name() const { return strip_.nameOf(index); }

QString MavilMacroItem::status() const {
    const StockControl* control = context_.control();
    return mavil::macroStatus(control ? control->value(macroKey(index)) : 0.0, targets_);
}

void MavilMacroItem::renamed() {
    const QString shown = name();
    // The label is handed over when the knob is made, so a new name means a new knob on the same
    // key and in the same place. A pointer taken earlier from knob() is stale after this.
    if (knob_->label != shown) {
        const QRect frame = knob_->geometry();
        knob_->hide();
        // Deletion waits for the event loop, so a call still running inside the old knob can
        // finish.
        knob_->deleteLater();
        knob_ = new MavilKnob(context_, watch_, macroKey(index), shown, 30, this);
        knob_->setGeometry(frame);
        knob_->show();
    }
    update();
}

void MavilMacroItem::setTargets(int targets) {
    if (targets == targets_) return;
    targets_ = targets;
    update();
}

QRectF MavilMacroItem::nameRect() const {
    const double z = context_.zoom();
    // QRect::right() is the last pixel inside, hence the + 1: a knob at x 10 and 40 wide has
    // right() 49, so at zoom 1 the name starts at 58.
    const double left = knob_->geometry().right() + 1 + 8 * z;
    const double lineHeight = QFontMetricsF(context_.font(*this, 11.5, QFont::Normal, false)).height();
    const double statusHeight = QFontMetricsF(context_.font(*this, 10, QFont::Normal, true)).height();
    // Name, gap and status are centred as one block: at zoom 1 a height of 58 with lines of 16 and
    // 13 gives a top of (58 - 16 - 1 - 13) / 2 = 14.
    const double top = (height() - lineHeight - z - statusHeight) / 2;
    // The last pixel column belongs to the hairline of paintEvent, and a narrow cell gets width 0
    // rather than a negative one.
    return {left, top, std::max(0.0, width() - left - 10 * z - 1), lineHeight};
}

void MavilMacroItem::resizeEvent(QResizeEvent*) {
    const double z = context_.zoom();
    const QSize k = knob_->sizeHint();
    knob_->setGeometry(macroPx(10 * z), (height() - k.height()) / 2, k.width(), k.height());
    if (entry_) entry_->setGeometry(nameRect().toAlignedRect());
}

void MavilMacroItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const double z = context_.zoom();
    const QRectF line = nameRect();
    if (!entry_) {
        painter.setFont(context_.font(*this, 11.5, QFont::Normal, false));
        painter.setPen(MavilLook::text());
        // Names are plain text: drawn as they are, never read as markup.
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name());
    }
    painter.setFont(context_.font(*this, 10, QFont::Normal, true));
    painter.setPen(MavilLook::dim());
    const double statusHeight = QFontMetricsF(painter.font()).height();
    painter.drawText(QRectF(line.left(), line.bottom() + z, line.width(), statusHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, status());
    painter.fillRect(QRectF(width() - 1, (height() - 36 * z) / 2, 1, 36 * z), MavilLook::hairline());
}

void MavilMacroItem::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !nameRect().contains(event->position())) return event->ignore();
    strip_.beginRename(index);
    event->accept();
}

void MavilMacroItem::openEntry(const QString& text) {
    closeEntry();
    auto* entry = new QLineEdit(this);
    entry->setFrame(false);
    entry->setPlaceholderText(QString());
    entry->setAccessibleName(QCoreApplication::translate("MavilMacroStrip", "Macro name"));
    entry->setFont(context_.font(*this, 11.5, QFont::Normal, false));
    QPalette palette = MavilLook::palette();
    palette.setColor(QPalette::Base, MavilLook::field());
    palette.setColor(QPalette::Text, MavilLook::bright());
    entry->setPalette(palette);
    entry->setText(text);
    entry->setGeometry(nameRect().toAlignedRect());
    entry->installEventFilter(this);
    // Set before the entry is shown and focused, because eventFilter knows the field only by this
    // pointer.
    entry_ = entry;
    entry->show();
    entry->setFocus(Qt::OtherFocusReason);
    entry->selectAll();
    update();
}

void MavilMacroItem::closeEntry() {
    if (!entry_) return;
    QLineEdit* entry = entry_;
    // Cleared, with the filter removed, before hide(): hiding a focused field sends FocusOut,
    // which would otherwise reach eventFilter and commit an edit that beginRename means to drop.
    entry_ = nullptr;
    entry->removeEventFilter(this);
    entry->hide();
    // The entry may be inside its own key handler: it goes on the next turn.
    entry->deleteLater();
    update();
}

bool MavilMacroItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == entry_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            strip_.commitRename();
            return true;
        }
        if (key == Qt::Key_Escape) {
            strip_.cancelRename();
            return true;
        }
    }
    if (watched == entry_ && event->type() == QEvent::FocusOut) {
        // Leaving the field commits it, as every inline field does; the window losing focus
        // does not.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) strip_.commitRename();
    }
    return QWidget::eventFilter(watched, event);
}

// --- The strip

MavilMacroStrip::MavilMacroStrip(MavilContext& context, ParamWatch* watch, Names names, std::function<void()> renamed,
                                 QWidget* parent)
    : QWidget(parent), context_(context), names_(std::move(names)), renamed_(std::move(renamed)) {
    context_.attach(this);
    setObjectName("macroStrip");
    // Cells call nameOf from their constructor, so names_ must be set by now; the initialiser list
    // does it.
    for (int i = 0; i < 8; ++i) items_[std::size_t(i)] = new MavilMacroItem(context, watch, *this, i, this);
    if (watch != nullptr) {
        // Which slots drive which macro is counted once per change of a slot, not per paint.
        for (int s = 1; s <= 16; ++s) {
            const std::string slot = "lmod" + std::to_string(s);
            watch->watch(slot + ".source", this, [this] { recount(); });
            watch->watch(slot + ".amount", this, [this] { recount(); });
        }
    }
    // The row threshold and the height both scale with the zoom, so the last width is applied
    // again.
    connect(&context_, &MavilContext::zoomChanged, this, [this] { setAvailableWidth(width_); });
    recount();
}

// names_.get runs on each call, painting included. A missing getter, a list too short or an empty
// name gives the fallback: index 2 reads "Macro 3".
QString MavilMacroStrip::nameOf(int index) const {
    const std::vector<std::string> names = names_.get ? names_.get() : std::vector<std::string>();
    if (index >= 0 && std::size_t(index) < names.size() && !names[std::size_t(index)].empty())
        return QString::fromStdString(names[std::size_t(index)]);
    return QCoreApplication::translate("MavilMacroStrip", "Macro %1").arg(index + 1);
}

void MavilMacroStrip::namesChanged() {
    for (MavilMacroItem* item : items_) item->renamed();
}

void MavilMacroStrip::recount() {
    const StockControl* control = context_.control();
    const mavil::ValueOf value = [control](const std::string& key) { return control ? control->value(key) : 0.0; };
    for (MavilMacroItem* item : items_) item->setTargets(mavil::macroTargets(value, item->index));
}

// Compares the width given to setAvailableWidth, not the widget's own: at zoom 1.5 one row needs
// 1800. Until a width is given, width_ is 0 and there are two rows.
bool MavilMacroStrip::oneRow() const { return width_ >= 1200 * context_.zoom(); }

void MavilMacroStrip::setAvailableWidth(double width) {
    width_ = width;
    const double z = context_.zoom();
    setFixedHeight(macroPx(oneRow() ? 58 * z : 100 * z));
    place();
}

QSize MavilMacroStrip::sizeHint() const { return {macroPx(width_), height()}; }

void MavilMacroStrip::resizeEvent(QResizeEvent*) { place(); }

void MavilMacroStrip::place() {
    const double z = context_.zoom();
    const int perRow = oneRow() ? 8 : 4;
    const double rowHeight = (oneRow() ? 58 : 50) * z;
    const double share = double(width()) / perRow;
    for (int i = 0; i < 8; ++i) {
        const int row = i / perRow, column = i % perRow;
        // Edges are rounded from the running total, not from a rounded cell width, so neighbours
        // meet without gap or overlap. With 1001 pixels and eight columns, column 3 ends at pixel
        // 500 and column 4 starts at 501. A QRect made from two points includes both, hence the -
        // 1.
        const QRect frame(QPoint(macroPx(column * share), macroPx(row * rowHeight)),
                          QPoint(macroPx((column + 1) * share) - 1, macroPx((row + 1) * rowHeight) - 1));
        items_[std::size_t(i)]->setGeometry(frame);
    }
}

void MavilMacroStrip::beginRename(int index) {
    if (index < 0 || index > 7) return;
    // Moving to another macro drops the first edit unsent.
    if (renaming_) items_[std::size_t(*renaming_)]->closeEntry();
    const QString shown = nameOf(index);
    renaming_ = index;
    items_[std::size_t(index)]->openEntry(shown);
}

void MavilMacroStrip::commitRename() {
    if (!renaming_) return;
    const int index = *renaming_;
    MavilMacroItem* item = items_[std::size_t(index)];
    const std::string typed = item->entry_ ? item->entry_->text().toStdString() : std::string();
    // Reset before the steps below, so that a second commit they set off returns at the top.
    renaming_.reset();
    item->closeEntry();
    // The device cleans the name itself; the text goes as typed, blanks included.
    (void)context_.message("macro.name " + std::to_string(index) + " " + typed);
    // The list is written only where the index exists, and before renamed(), which reads the name
    // back through nameOf.
    if (names_.get && names_.set && std::size_t(index) < names_.get().size()) names_.set(index, typed);
    if (renamed_) renamed_();
    item->renamed();
}

// Nothing is sent or stored: the cell paints the old name again once its entry is gone.
void MavilMacroStrip::cancelRename() {
    if (!renaming_) return;
    MavilMacroItem* item = items_[std::size_t(*renaming_)];
    renaming_.reset();
    item->closeEntry();
}

} // namespace quorl::studio
