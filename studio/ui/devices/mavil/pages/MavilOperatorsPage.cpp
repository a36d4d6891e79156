/*
 * Edits the six operators in two views that share one selection: a table with a column for each
 * operator, and an inspector that shows one operator in full. A click on a header, an envelope or
 * a tile goes to MavilSelection, whose changed signal makes the table move its highlight and the
 * inspector point its controls at the new operator's keys. Parameter watches refresh what depends
 * on a switch: the dimming of a column, a tile's look, and whether the inspector shows a ratio or
 * a frequency. In both views place sets the geometry after a resize or a zoom change.
 */
#include "studio/ui/devices/mavil/pages/MavilOperatorsPage.h"

#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilOpacity.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorl::studio {

namespace {

// The clamp keeps the result within A to F even for an index out of range.
QString opsOperatorLetter(int op) { return QString(QChar('A' + std::clamp(op, 0, 5))); }

// The translation context is named by hand, so free functions and the tile class, which has no
// Q_OBJECT, find the same texts as the page.
QString opsPageText(const char* text) { return QCoreApplication::translate("MavilOperatorsPage", text); }

int opsPx(double points) { return int(std::lround(points)); }

// A rectangle whose edges are rounded one by one, so neighbours meet without gaps.
QRect opsSpan(double left, double top, double right, double bottom) {
    // QRect's second corner is inclusive, hence the one subtracted. Edges at 10.4, 20.8 and 31.2
    // round to 10, 21 and 31, so two neighbours get sizes 11 and 10 and still meet exactly.
    return QRect(QPoint(opsPx(left), opsPx(top)), QPoint(opsPx(right) - 1, opsPx(bottom) - 1));
}

constexpr double opsTitleWidth = 110;
constexpr double opsMinimumColumn = 116;
constexpr double opsHeaderHeight = 30;
constexpr double opsRowHeight = 27;
constexpr double opsEnvelopeHeight = 50;
constexpr double opsPagePad = 4;

} // namespace

// An index out of range is clamped first and then compared, so asking for 9 while 5 is selected
// emits nothing. Dropping an unchanged index also stops listeners that set the selection again
// from looping.
void MavilSelection::set(int index) {
    index = std::clamp(index, 0, 5);
    if (index == storage_) return;
    storage_ = index;
    emit changed(index);
}

// A missing control counts as off. Callers rely on this: once it has returned true, they may use
// the control without a null test of their own.
bool operatorOn(const StockControl* control, int op) {
    return control != nullptr && mavil::switchOn(control->value(Mavil2Editor::op(op, "on")));
}

// --- Header of an operator's column

MavilOperatorHeader::MavilOperatorHeader(MavilContext& context, ParamWatch* watch, int op, QWidget* parent)
    : QAbstractButton(parent), op(op), context_(context),
      toggle_(new MavilToggle(context, watch, Mavil2Editor::op(op, "on"),
                              opsPageText("Operator %1 on").arg(opsOperatorLetter(op)), this)) {
    context_.attach(this);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(opsPageText("Operator %1").arg(opsOperatorLetter(op)));
    // These are the two parameters the header paints from: the switch sets the text colour and the
    // "Off" mark, the wave supplies the text.
    if (watch != nullptr) {
        watch->watch(Mavil2Editor::op(op, "on"), this);
        watch->watch(Mavil2Editor::op(op, "wave"), this);
    }
}

QSize MavilOperatorHeader::sizeHint() const {
    const double z = context_.zoom();
    return {opsPx(opsMinimumColumn * z), opsPx(opsHeaderHeight * z)};
}

void MavilOperatorHeader::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QString MavilOperatorHeader::waveText() const {
    // "Off" is the page's own mark, not the device's text, and is shown as it is.
    if (!operatorOn(context_.control(), op)) return QStringLiteral("Off");
    // The control cannot be null here, because operatorOn has already returned false for that
    // case.
    return QString::fromStdString(context_.control()->display(Mavil2Editor::op(op, "wave")));
}

void MavilOperatorHeader::resizeEvent(QResizeEvent*) {
    const double z = context_.zoom();
    const QSize t = toggle_->sizeHint();
    // The toggle sits 10 points from the right edge. Its left edge then limits the wave text in
    // paintEvent, so this geometry has to be set before the text can be placed properly.
    toggle_->setGeometry(opsPx(width() - 10 * z - t.width()), (height() - t.height()) / 2, t.width(), t.height());
}

void MavilOperatorHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const double z = context_.zoom();
    const QRectF r = rect();
    if (selected_) painter.fillRect(r, MavilLook::selected());
    if (selected_) painter.fillRect(QRectF(0, 0, r.width(), 2), MavilLook::accent());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(10 * z, (r.height() - 16 * z) / 2, 16 * z, 16 * z);
    QPainterPath round;
    round.addRoundedRect(badge, 2, 2);
    // The badge shows selection and not the switch: an operator that is off but selected still has
    // an accent badge, and only its text is dim.
    painter.fillPath(round, selected_ ? MavilLook::accent() : MavilLook::dim());
    painter.setFont(context_.font(*this, 10.5, QFont::DemiBold, false));
    painter.setPen(MavilLook::onAccent());
    painter.drawText(badge, Qt::AlignCenter, opsOperatorLetter(op));
    const bool on = operatorOn(context_.control(), op);
    painter.setFont(context_.font(*this, 11.5, QFont::Normal, false));
    painter.setPen(on ? MavilLook::text() : MavilLook::dim());
    const double left = badge.right() + 7 * z;
    const double right = toggle_->geometry().left() - 4 * z;
    painter.drawText(QRectF(left, 0, std::max(0.0, right - left), r.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, waveText());
}

// --- A cell of the table

MavilTableCell::MavilTableCell(MavilContext& context, QWidget* content, bool fill, QWidget* parent)
    : QWidget(parent), context_(context), content_(content), fill_(fill) {
    // The content arrives without a parent, so from here on the cell owns it and deletes it with
    // itself.
    content_->setParent(this);
}

void MavilTableCell::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void MavilTableCell::resizeEvent(QResizeEvent*) {
    if (fill_) {
        // The content fills the cell but for its padding.
        const double pad = 6 * context_.zoom();
        // The padding is rounded once for each side, so it stays equal all round.
        content_->setGeometry(rect().adjusted(opsPx(pad), opsPx(pad), -opsPx(pad), -opsPx(pad)));
        return;
    }
    // Without fill the content keeps its preferred size and is centred; content larger than the
    // cell gets a negative offset and is cut off evenly on both sides.
    const QSize c = content_->sizeHint();
    content_->setGeometry((width() - c.width()) / 2, (height() - c.height()) / 2, c.width(), c.height());
}

void MavilTableCell::paintEvent(QPaintEvent*) {
    // An unselected cell paints nothing, which lets the page's own background and row line show
    // through.
    if (!selected_) return;
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.fillRect(rect(), MavilLook::selected());
    // The selection fill has just covered the line that the page drew beneath this cell, so it has
    // to be drawn again on the same bottom pixel row.
    if (!underline_) return;
    // The line belongs to the row, not to the cell, so it is not dimmed with it.
    painter.setOpacity(1);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), MavilLook::faintLine());
}

void MavilTableCell::mousePressEvent(QMouseEvent* event) {
    // An ignored press goes on to the parent widget, so other buttons still work for whatever lies
    // behind the cell.
    if (event->button() != Qt::LeftButton) return event->ignore();
    emit clicked();
    event->accept();
}

// --- Operators page

const std::array<const char*, MavilOperatorsPage::rowCount> MavilOperatorsPage::rowTitles{
    QT_TRANSLATE_NOOP("MavilOperatorsPage", "Wave"),     QT_TRANSLATE_NOOP("MavilOperatorsPage", "Ratio"),
    QT_TRANSLATE_NOOP("MavilOperatorsPage", "Level"),    QT_TRANSLATE_NOOP("MavilOperatorsPage", "Out"),
    QT_TRANSLATE_NOOP("MavilOperatorsPage", "Feedback"), QT_TRANSLATE_NOOP("MavilOperatorsPage", "Velocity"),
    QT_TRANSLATE_NOOP("MavilOperatorsPage", "Release")};

MavilOperatorsPage::MavilOperatorsPage(MavilContext& context, ParamWatch* watch, MavilSelection& selection,
                                       QWidget* parent)
    : QWidget(parent), context_(context), selection_(selection) {
    context_.attach(this);
    // Builds the control for one table row. The case numbers follow the order of rowTitles, so a
    // row added or moved in one has to be changed in the other. The widgets have no parent until
    // MavilTableCell takes them.
    const auto make = [&](int row, int op) -> QWidget* {
        const auto key = [op](const char* name) { return Mavil2Editor::op(op, name); };
        switch (row) {
        case 0: return new MavilChoice(context, watch, key("wave"), 92);
        case 1: return new MavilChoice(context, watch, key("ratio"), 92);
        case 2: return new MavilField(context, watch, key("level"), 92);
        case 3: return new MavilField(context, watch, key("out"), 92);
        // An operator's feedback is the diagonal of the modulation matrix, where it is both source
        // and target.
        case 4: return new MavilField(context, watch, Mavil2Editor::pm(op, op), 92);
        case 5: return new MavilField(context, watch, key("velocity"), 92);
        default: return new MavilField(context, watch, key("env.release"), 92);
        }
    };
    for (int op = 0; op < 6; ++op) {
        auto* header = new MavilOperatorHeader(context, watch, op, this);
        connect(header, &QAbstractButton::clicked, this, [this, op] { selection_.set(op); });
        headers_[std::size_t(op)] = header;
        for (int row = 0; row < rowCount; ++row) {
            auto* cell = new MavilTableCell(context, make(row, op), false, this);
            cell->setUnderline(true);
            cells_[std::size_t(row)][std::size_t(op)] = cell;
        }
        auto* thumbnail = new EnvelopeThumbnail(context, watch, op, false);
        // Presses pass through the thumbnail to the cell around it, whose clicked signal does the
        // selecting.
        thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* envelope = new MavilTableCell(context, thumbnail, true, this);
        connect(envelope, &MavilTableCell::clicked, this, [this, op] { selection_.set(op); });
        envelopes_[std::size_t(op)] = envelope;
        if (watch != nullptr) watch->watch(Mavil2Editor::op(op, "on"), this, [this, op] { follow(op); });
        // Sets the starting opacity, since the watch is there for later changes. It has to come
        // after the header and cells of this operator exist.
        follow(op);
    }
    connect(&selection_, &MavilSelection::changed, this, &MavilOperatorsPage::showSelection);
    connect(&context_, &MavilContext::zoomChanged, this, [this] { place(); });
    // Needs all six columns built, because it goes through every header, cell and envelope to set
    // or clear the highlight.
    showSelection(selection_.value());
}

EnvelopeThumbnail* MavilOperatorsPage::thumbnail(int op) const {
    // The unchecked cast holds because the constructor puts nothing but an EnvelopeThumbnail into
    // these cells.
    return static_cast<EnvelopeThumbnail*>(envelopes_[std::size_t(op)]->content());
}

// Reading the first row is enough, as follow gives all rows of a column the same opacity.
double MavilOperatorsPage::columnOpacity(int op) const { return mavilOpacity(*cells_[0][std::size_t(op)]); }

void MavilOperatorsPage::follow(int op) {
    // Only the table cells are dimmed. The header keeps its own opacity and is merely repainted,
    // because it picks its text and colour from the switch itself.
    const double opacity = operatorOn(context_.control(), op) ? 1.0 : 0.4;
    for (int row = 0; row < rowCount; ++row) setMavilOpacity(*cells_[std::size_t(row)][std::size_t(op)], opacity);
    headers_[std::size_t(op)]->update();
}

void MavilOperatorsPage::showSelection(int selected) {
    for (int op = 0; op < 6; ++op) {
        const bool on = op == selected;
        headers_[std::size_t(op)]->setSelected(on);
        for (int row = 0; row < rowCount; ++row) cells_[std::size_t(row)][std::size_t(op)]->setSelected(on);
        envelopes_[std::size_t(op)]->setSelected(on);
        thumbnail(op)->setSelected(on);
    }
}

double MavilOperatorsPage::columnWidth() const {
    const double z = context_.zoom();
    // The six columns share the width left by the titles but do not shrink below their minimum. At
    // zoom 1 a page 926 wide gives (926 − 110) / 6 = 136 each; below 806 they stay at 116 and run
    // past the right edge.
    return std::max(opsMinimumColumn * z, (width() - opsTitleWidth * z) / 6);
}

QSize MavilOperatorsPage::sizeHint() const {
    const double z = context_.zoom();
    return {opsPx((opsTitleWidth + 6 * opsMinimumColumn) * z),
            opsPx((2 * opsPagePad + opsHeaderHeight + rowCount * opsRowHeight + opsEnvelopeHeight) * z)};
}

void MavilOperatorsPage::resizeEvent(QResizeEvent*) { place(); }

void MavilOperatorsPage::place() {
    const double z = context_.zoom();
    const double column = columnWidth();
    for (int op = 0; op < 6; ++op) {
        // Left edges are computed from the column's index and not by adding up rounded widths, so
        // the right edge of one column is the left edge of the next.
        const double left = opsTitleWidth * z + op * column, right = left + column;
        double top = opsPagePad * z;
        headers_[std::size_t(op)]->setGeometry(opsSpan(left, top, right, top + opsHeaderHeight * z));
        top += opsHeaderHeight * z;
        for (int row = 0; row < rowCount; ++row) {
            cells_[std::size_t(row)][std::size_t(op)]->setGeometry(opsSpan(left, top, right, top + opsRowHeight * z));
            top += opsRowHeight * z;
        }
        envelopes_[std::size_t(op)]->setGeometry(opsSpan(left, top, right, top + opsEnvelopeHeight * z));
    }
    // The titles and lines are painted from the zoom and the column width, so they need a repaint
    // even if no child moved.
    update();
}

void MavilOperatorsPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const double z = context_.zoom();
    const double right = opsTitleWidth * z + 6 * columnWidth();
    painter.setFont(context_.font(*this, 11.5, QFont::Normal, false));
    painter.setPen(MavilLook::dim());
    double top = (opsPagePad + opsHeaderHeight) * z;
    // The extra round past rowCount is the envelope row, which is taller and has no line beneath
    // it.
    for (int row = 0; row <= rowCount; ++row) {
        const double h = (row < rowCount ? opsRowHeight : opsEnvelopeHeight) * z;
        const QString title = row < rowCount ? opsPageText(rowTitles[std::size_t(row)]) : opsPageText("Envelope");
        painter.drawText(QRectF(14 * z, top, (opsTitleWidth - 14) * z, h), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         title);
        // The rounding matches opsSpan, so the line falls on the last pixel row of the cells,
        // where a selected cell draws its own copy.
        if (row < rowCount) painter.fillRect(QRectF(0, opsPx(top + h) - 1, right, 1), MavilLook::faintLine());
        top += h;
    }
}

// --- Inspector

namespace {

// One of the inspector's operator tiles: the letter on accent while selected, dim while off.
class MavilOperatorTile final : public QAbstractButton {
public:
    // The tile gets a function for the selection instead of a copy, so it cannot hold a stale
    // index. It does not learn of a change by itself, though: MavilInspector::select has to
    // repaint it.
    MavilOperatorTile(MavilContext& context, int op, std::function<int()> selected, QWidget* parent)
        : QAbstractButton(parent), context_(context), op_(op), selected_(std::move(selected)) {
        context_.attach(this);
        setFocusPolicy(Qt::TabFocus);
        describe();
    }
    QSize sizeHint() const override {
        const int side = opsPx(20 * context_.zoom());
        return {side, side};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The accessible name carries the off state, which is otherwise shown by colour alone, so it
    // has to be renewed each time the switch changes.
    void describe() {
        const bool on = operatorOn(context_.control(), op_);
        setAccessibleName(on ? opsPageText("Operator %1").arg(opsOperatorLetter(op_))
                             : opsPageText("Operator %1, off").arg(opsOperatorLetter(op_)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(mavilOpacity(*this));
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = selected_() == op_;
        QPainterPath round;
        round.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(round, selected ? MavilLook::accent() : MavilLook::field());
        painter.setFont(context_.font(*this, 11, QFont::DemiBold, false));
        // Selection wins over the switch: a selected tile looks the same on or off, and only the
        // others turn dim when off.
        painter.setPen(selected                                     ? MavilLook::onAccent()
                       : operatorOn(context_.control(), op_) ? MavilLook::text()
                                                                    : MavilLook::dim());
        painter.drawText(rect(), Qt::AlignCenter, opsOperatorLetter(op_));
    }

private:
    MavilContext& context_;
    int op_;
    std::function<int()> selected_;
};

// One inspector line: the label to translate, the parameter's name within an operator, and the
// kind of control to build for it.
struct InspectorRow {
    const char* label;
    const char* name;
    enum Kind { field, choice, toggle } kind;
};

// The order matters. Entries 1 and 2 take turns according to the fixed switch, and column splits
// the shown rows after the eighth, so an entry inserted before "Out" means adjusting those indices
// and that split.
const InspectorRow inspectorRows[] = {
    {QT_TRANSLATE_NOOP("MavilInspector", "Wave"), "wave", InspectorRow::choice},
    {QT_TRANSLATE_NOOP("MavilInspector", "Ratio"), "ratio", InspectorRow::choice},
    {QT_TRANSLATE_NOOP("MavilInspector", "Frequency"), "hz", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Ratio Fine"), "ratiofine", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Detune"), "detune", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Fixed"), "fixed", InspectorRow::toggle},
    {QT_TRANSLATE_NOOP("MavilInspector", "Shape"), "shape", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Balance"), "balance", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Level"), "level", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Out"), "out", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Pan"), "pan", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Velocity"), "velocity", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Velocity Curve"), "velcurve", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Key Break"), "keybreak", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Key Left"), "keyleft", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Key Right"), "keyright", InspectorRow::field},
    {QT_TRANSLATE_NOOP("MavilInspector", "Phase"), "phase", InspectorRow::choice},
    {QT_TRANSLATE_NOOP("MavilInspector", "Ring By"), "ring", InspectorRow::choice},
    {QT_TRANSLATE_NOOP("MavilInspector", "Ring"), "ringamount", InspectorRow::field},
};

} // namespace

MavilInspector::MavilInspector(MavilContext& context, ParamWatch* watch, MavilSelection& selection, int columns,
                               QWidget* parent)
    : QWidget(parent), context_(context), watch_(watch), selection_(selection), columns_(std::clamp(columns, 1, 2)) {
    context_.attach(this);
    setAutoFillBackground(false);
    const int op = selection_.value();
    for (int i = 0; i < 6; ++i) {
        auto* tile = new MavilOperatorTile(context, i, [this] { return selection_.value(); }, this);
        connect(tile, &QAbstractButton::clicked, this, [this, i] { selection_.set(i); });
        tiles_[std::size_t(i)] = tile;
        if (watch_ != nullptr) {
            // Both steps are needed: describe renews the spoken name and update the painted
            // colour.
            watch_->watch(Mavil2Editor::op(i, "on"), tile, [tile] {
                tile->describe();
                tile->update();
            });
            // These watches stay on all six operators while the inspector moves between them. A
            // change on an operator that is not shown has no visible effect, since showFixed reads
            // the switch of op_ only.
            watch_->watch(Mavil2Editor::op(i, "fixed"), this, [this] { showFixed(); });
        }
    }
    // No label is given here, because select names the switch after the operator it currently
    // belongs to.
    switch_ = new MavilToggle(context, watch, Mavil2Editor::op(op, "on"), std::nullopt, this);
    for (const InspectorRow& entry : inspectorRows) {
        const std::string key = Mavil2Editor::op(op, entry.name);
        MavilBound* control = nullptr;
        switch (entry.kind) {
        case InspectorRow::field: control = new MavilField(context, watch, key, 112); break;
        case InspectorRow::choice: control = new MavilChoice(context, watch, key, 112); break;
        case InspectorRow::toggle: control = new MavilToggle(context, watch, key); break;
        }
        auto* row = new MavilRow(context, QCoreApplication::translate("MavilInspector", entry.label), control, this);
        // The parameter name is kept with the row so that select can build the key for another
        // operator without making the control anew.
        rows_.push_back({row, control, entry.name});
    }
    connect(&selection_, &MavilSelection::changed, this, &MavilInspector::select);
    connect(&context_, &MavilContext::zoomChanged, this, [this] {
        updateGeometry();
        place();
    });
    // Comes last because it goes through the rows, the switch and the tiles, all of which must
    // exist by then.
    select(op);
}

void MavilInspector::select(int op) {
    op = std::clamp(op, 0, 5);
    // Has to be worked out before op_ is overwritten.
    const bool moved = op != op_;
    op_ = op;
    // Every row follows the operator by key; a typed entry open on the old key is dropped.
    for (Row& row : rows_) {
        row.control->setKey(Mavil2Editor::op(op, row.name));
        // A menu speaks its parameter's current choice: the new operator's.
        if (auto* choice = qobject_cast<MavilChoice*>(row.control)) choice->describe();
    }
    switch_->setKey(Mavil2Editor::op(op, "on"));
    switch_->setAccessibleName(opsPageText("Operator %1 on").arg(opsOperatorLetter(op)));
    for (QAbstractButton* tile : tiles_) tile->update();
    // Each operator has its own fixed switch, so a move can swap the ratio row for the frequency
    // row. This runs after op_ is set, as fixedShown builds its key from it.
    if (moved) showFixed();
}

bool MavilInspector::fixedShown() const {
    return context_.control() != nullptr && mavil::switchOn(context_.control()->value(Mavil2Editor::op(op_, "fixed")));
}

void MavilInspector::showFixed() {
    const bool fixed = fixedShown();
    rows_[1].row->setVisible(!fixed);
    rows_[2].row->setVisible(fixed);
    // A row about to disappear must not keep an open entry that the user can no longer see. The
    // ratio row is a menu, so it has no typing to cancel.
    if (!fixed)
        if (auto* frequency = qobject_cast<MavilField*>(rows_[2].control)) frequency->cancelTyping();
    // The two rows share one slot, and the newly shown one has not necessarily been given a
    // position yet.
    place();
}

std::vector<MavilRow*> MavilInspector::rows() const {
    std::vector<MavilRow*> shown;
    // Asks the parameter instead of the widgets, because isVisible is false for every row while
    // the inspector itself is hidden.
    const bool fixed = fixedShown();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if ((i == 1 && fixed) || (i == 2 && !fixed)) continue;
        shown.push_back(rows_[i].row);
    }
    return shown;
}

std::vector<MavilRow*> MavilInspector::column(int index) const {
    const auto all = rows();
    if (columns_ == 1) return index == 0 ? all : std::vector<MavilRow*>{};
    // The operator's sound ("Wave" … "Level") stands apart from where it goes ("Out" … "Ring").
    const std::size_t half = std::min<std::size_t>(8, all.size());
    if (index == 0) return {all.begin(), all.begin() + std::ptrdiff_t(half)};
    return {all.begin() + std::ptrdiff_t(half), all.end()};
}

QSize MavilInspector::sizeHint() const {
    const double z = context_.zoom();
    double widest = 0;
    // Hidden rows are measured too, so the width does not jump when the fixed switch swaps two of
    // them.
    for (const Row& row : rows_) widest = std::max(widest, double(row.row->sizeHint().width()));
    const std::size_t tallest = column(0).size();
    const double rowsHeight = double(tallest) * 24 * z + double(tallest - 1) * z;
    const double width = std::max(290 * z, 28 * z + columns_ * widest + (columns_ - 1) * 18 * z);
    return {opsPx(width), opsPx(16 * z + 26 * z + 4 * z + rowsHeight)};
}

void MavilInspector::resizeEvent(QResizeEvent*) { place(); }

void MavilInspector::place() {
    const double z = context_.zoom();
    const double left = 14 * z, inner = std::max(0.0, width() - 28 * z);
    double x = left;
    const double top = 8 * z;
    for (QAbstractButton* tile : tiles_) {
        const double side = 20 * z;
        tile->setGeometry(opsSpan(x, top + 3 * z, x + side, top + 3 * z + side));
        x += side + 8 * z;
    }
    const QSize t = switch_->sizeHint();
    switch_->setGeometry(opsPx(left + inner - t.width()), opsPx(top + (26 * z - t.height()) / 2), t.width(), t.height());
    // The clamp in the constructor keeps columns_ at 1 or 2, so this never divides by zero. With
    // two columns in a width of 590 at zoom 1, inner is 562, each column gets (562 − 18) / 2 =
    // 272, and the second starts at 14 + 290 = 304.
    const double columnWidth = (inner - (columns_ - 1) * 18 * z) / columns_;
    for (int c = 0; c < columns_; ++c) {
        const double cx = left + c * (columnWidth + 18 * z);
        double y = top + 26 * z + 4 * z;
        for (MavilRow* row : column(c)) {
            const double h = row->sizeHint().height();
            row->setGeometry(opsSpan(cx, y, cx + columnWidth, y + h));
            // Each row advances by its own preferred height plus a gap of one point, so rows of
            // different heights still follow one another without overlap.
            y += h + z;
        }
    }
    updateGeometry();
}

void MavilInspector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MavilLook::panel());
}

} // namespace quorl::studio
