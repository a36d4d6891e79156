/*
 * Shows how six operators modulate one another as a grid of cells, with a list beside it of up to
 * nine routes now in effect. A watched change to a modulation amount or a ring setting runs
 * reroute, which reads the current routes from the control and matches them by parameter key to
 * the rows already listed. Widgets are positioned by place, on a resize, on a zoom change and when
 * the listed rows change or reorder. The height and painting code repeat the sums in place, so a
 * spacing changed in one has to be changed in the others.
 */
#include "studio/ui/devices/mavil/pages/MavilMatrixPage.h"

#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilOpacity.h"

#include <QCoreApplication>
#include <QPainter>

#include <cmath>
#include <unordered_map>

namespace quorl::studio {

namespace {

QString mxMatrixText(const char* text) { return QCoreApplication::translate("MavilMatrixPage", text); }
QString mxQs(const std::string& text) { return QString::fromStdString(text); }
int mxPx(double points) { return int(std::lround(points)); }

// Sizes are in points at zoom 1 and are multiplied by the zoom where they are used; only finished
// positions are rounded, so rounding errors do not add up across the grid.
constexpr double mxCellWidth = 52;
constexpr double mxCellHeight = 26;
constexpr double mxLetterWidth = 26;
constexpr double mxHeaderHeight = 18;
constexpr double mxGap = 2;
constexpr double mxPad = 14;
constexpr double mxRouteHeight = 26;
// Label, kind, a short bar and the field, 10 apart.
constexpr double mxRouteRowWidth = 64 + 10 + 46 + 10 + 40 + 10 + 64;
constexpr const char* mxColumnNames[] = {"A", "B", "C", "D", "E", "F", "Out"};

} // namespace

// --- Route row

MavilRouteRow::MavilRouteRow(MavilContext& context, ParamWatch* watch, mavil::Route route, QWidget* parent)
    : QWidget(parent), context_(context), route_(std::move(route)),
      field_(new MavilField(context, watch, route_.key, 64, std::nullopt, false, this)) {
    // The initialisers above take the key from route_, because the argument has been moved from by
    // then. That works only while route_ is declared before field_.
    context_.attach(this);
    if (watch != nullptr) watch->watch(route_.key, this);
}

void MavilRouteRow::setRoute(mavil::Route route) {
    // The key stays: a row is the row of one parameter, so an open field keeps its parameter.
    if (route.label != route_.label || route.kind != route_.kind) update();
    // The texts are moved only after the comparison above has read them. The amount needs no copy
    // here, since fill reads it from the control by key.
    route_.label = std::move(route.label);
    route_.kind = std::move(route.kind);
}

QSize MavilRouteRow::sizeHint() const {
    const double z = context_.zoom();
    return {mxPx(mxRouteRowWidth * z), mxPx(mxRouteHeight * z)};
}

// The bar takes what lies between the kind text and the field, so it absorbs any extra row width.
// At zoom 1 it starts at 130; in a row 244 wide with a field 64 wide, the field starts at 180 and
// the bar ends at 170, 40 long. A narrow row gives length 0, not a negative one.
QRectF MavilRouteRow::track() const {
    const double z = context_.zoom();
    const double left = (64 + 10 + 46 + 10) * z;
    const double right = field_->geometry().left() - 10 * z;
    return {left, (height() - 3 * z) / 2, std::max(0.0, right - left), 3 * z};
}

QRectF MavilRouteRow::fill() const {
    QRectF bar = track();
    const double a = context_.control() ? context_.control()->value(route_.key) : 0;
    // The value is read as a percentage: 50 fills 20 of a track 40 long. The finite test has to
    // come before the clamp, because std::clamp hands not-a-number straight back and the bar's
    // width would become not-a-number too.
    bar.setWidth(bar.width() * (std::isfinite(a) ? std::clamp(a, 0.0, 100.0) : 0.0) / 100);
    return bar;
}

void MavilRouteRow::resizeEvent(QResizeEvent*) {
    const QSize f = field_->sizeHint();
    field_->setGeometry(width() - f.width(), (height() - f.height()) / 2, f.width(), f.height());
}

void MavilRouteRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const double z = context_.zoom();
    painter.setFont(context_.font(*this, 11, QFont::Normal, true));
    painter.setPen(MavilLook::text());
    painter.drawText(QRectF(0, 0, 64 * z, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     mxQs(route_.label));
    painter.setPen(MavilLook::dim());
    painter.drawText(QRectF(74 * z, 0, 46 * z, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     mxQs(route_.kind));
    painter.fillRect(track(), MavilLook::hairline());
    painter.fillRect(fill(), MavilLook::accent());
    painter.fillRect(QRectF(0, height() - 1, width(), 1), MavilLook::faintLine());
}

// --- Matrix page

MavilMatrixPage::MavilMatrixPage(MavilContext& context, ParamWatch* watch, QWidget* parent)
    : QWidget(parent), context_(context), watch_(watch), title_(new MavilTitle(context, mxMatrixText("Routes"), this)),
      depth_(new MavilField(context, watch, "pm.depth", 80, std::nullopt, false, this)) {
    context_.attach(this);
    for (int r = 0; r < 6; ++r) {
        const QString row = QString(QChar('A' + r));
        for (int c = 0; c < 7; ++c) {
            // The key names the modulated row first and the modulating column second, while the
            // spoken label runs the other way: row 0, column 1 is pm(0, 1) and reads "B into A".
            MavilCell* cell = nullptr;
            if (c == 6)
                cell = new MavilCell(context, watch, Mavil2Editor::op(r, "out"), true, false,
                                     mxMatrixText("%1 to the output").arg(row), this);
            else if (c == r)
                cell = new MavilCell(context, watch, Mavil2Editor::pm(r, r), false, true,
                                     mxMatrixText("%1 feedback").arg(row), this);
            else
                cell = new MavilCell(context, watch, Mavil2Editor::pm(r, c), false, false,
                                     mxMatrixText("%1 into %2").arg(QChar('A' + c)).arg(row), this);
            cells_[std::size_t(r)][std::size_t(c)] = cell;
            // The output column is left out, as its level is no part of the modulation that the
            // list is rebuilt for.
            if (c < 6 && watch_ != nullptr) watch_->watch(Mavil2Editor::pm(r, c), this, [this] { reroute(); });
        }
        if (watch_ != nullptr) {
            // Ring settings have no cell in the grid but can change the routes, so they trigger
            // the same rebuild.
            watch_->watch(Mavil2Editor::op(r, "ring"), this, [this] { reroute(); });
            watch_->watch(Mavil2Editor::op(r, "ringamount"), this, [this] { reroute(); });
        }
    }
    connect(&context_, &MavilContext::zoomChanged, this, [this] {
        updateGeometry();
        place();
    });
    reroute();
}

QString MavilMatrixPage::emptyText() const {
    return mxMatrixText("Nothing modulates anything yet: drag a cell, or in the Vardel view drag one operator onto another.");
}

QString MavilMatrixPage::helpText() const {
    return mxMatrixText("Row is modulated by column (the diagonal is feedback); Out is what you hear. Drag a cell, "
                      "Alt-click to clear.");
}

std::vector<mavil::Route> MavilMatrixPage::routes() const {
    const StockControl* control = context_.control();
    // Without a control there are no routes, and the page then shows its empty text.
    if (control == nullptr) return {};
    return mavil::matrixRoutes([control](const std::string& key) { return control->value(key); },
                               [control](const std::string& key) { return control->display(key); });
}

void MavilMatrixPage::reroute() {
    std::vector<mavil::Route> all = routes();
    empty_ = all.empty();
    if (all.size() > std::size_t(listed)) all.resize(std::size_t(listed));
    // Rows are kept by key, so a row that moves up or down keeps its field and anything typed in it.
    std::unordered_map<std::string, MavilRouteRow*> kept;
    // After the loop below, kept holds just the rows whose route is gone, because each matched row
    // is erased from it.
    for (MavilRouteRow* row : rows_) kept.emplace(row->route().key, row);
    std::vector<MavilRouteRow*> next;
    for (mavil::Route& route : all) {
        const auto found = kept.find(route.key);
        if (found != kept.end()) {
            found->second->setRoute(std::move(route));
            next.push_back(found->second);
            kept.erase(found);
        } else {
            auto* row = new MavilRouteRow(context_, watch_, std::move(route), this);
            // A child made after its parent is on screen stays hidden until it is shown
            // explicitly.
            row->show();
            next.push_back(row);
        }
    }
    for (auto& [key, row] : kept) {
        // The deletion is deferred because the change that ended the route may have come from this
        // row's own field, whose code could still be running further up the stack. Hiding it first
        // takes it off the page at once.
        row->hide();
        row->deleteLater();
    }
    // Compares pointers in order, so a mere change of amount leaves the layout alone. A switch
    // between empty and listed always counts as moved, since one of the two vectors is then empty.
    const bool moved = next != rows_;
    rows_ = std::move(next);
    if (moved) {
        place();
        update();
    }
}

double MavilMatrixPage::matrixWidth() const {
    const double z = context_.zoom();
    // At zoom 1 this is 28 + 26 + 7 × 54 = 432, which is also where the dividing line and the list
    // begin.
    return (2 * mxPad + mxLetterWidth + 7 * (mxGap + mxCellWidth)) * z;
}

double MavilMatrixPage::listLeft() const { return matrixWidth(); }

double MavilMatrixPage::helpHeight() const {
    const double z = context_.zoom();
    // The font and the 400-point width must match those used to paint the help, or the measured
    // height would belong to a different line wrapping.
    const QFontMetricsF metrics(context_.font(*this, 10.5, QFont::Normal, false));
    return metrics.boundingRect(QRectF(0, 0, 400 * z, 1e6), Qt::TextWordWrap, helpText()).height();
}

double MavilMatrixPage::emptyHeight(double width) const {
    const QFontMetricsF metrics(context_.font(*this, 11, QFont::Normal, false));
    return metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), Qt::TextWordWrap, emptyText()).height();
}

int MavilMatrixPage::heightForWidth(int width) const {
    const double z = context_.zoom();
    // The taller side decides. At zoom 1 the matrix side needs 222 plus the help text, and nine
    // listed routes need 56 + 9 × 26 = 290.
    const double matrix = 2 * mxPad * z + mxHeaderHeight * z + 6 * (mxGap + mxCellHeight) * z + mxGap * z + 6 * z + helpHeight();
    const double inner = width - matrixWidth() - 2 * mxPad * z;
    double list = 2 * mxPad * z + 22 * z + 6 * z;
    list += empty_ ? emptyHeight(inner) : double(rows_.size()) * mxRouteHeight * z;
    return mxPx(std::max(matrix, list));
}

QSize MavilMatrixPage::sizeHint() const {
    const double z = context_.zoom();
    const int width = mxPx(matrixWidth() + (2 * mxPad) * z + mxRouteRowWidth * z);
    return {width, heightForWidth(width)};
}

void MavilMatrixPage::resizeEvent(QResizeEvent*) { place(); }

void MavilMatrixPage::place() {
    const double z = context_.zoom();
    double y = mxPad * z + mxHeaderHeight * z + mxGap * z;
    for (int r = 0; r < 6; ++r) {
        double x = mxPad * z + mxLetterWidth * z + mxGap * z;
        for (int c = 0; c < 7; ++c) {
            const QSize s = cells_[std::size_t(r)][std::size_t(c)]->sizeHint();
            cells_[std::size_t(r)][std::size_t(c)]->setGeometry(mxPx(x), mxPx(y), s.width(), s.height());
            x += (mxCellWidth + mxGap) * z;
        }
        y += (mxCellHeight + mxGap) * z;
    }
    const double left = matrixWidth() + mxPad * z;
    // Keeps the list's right edge from crossing its left one when the page is narrower than the
    // matrix.
    const double right = std::max(left, width() - mxPad * z);
    const double titleHeight = 22 * z;
    double top = mxPad * z;
    const QSize t = title_->sizeHint();
    title_->setGeometry(mxPx(left), mxPx(top + (titleHeight - t.height()) / 2), t.width(), t.height());
    const QSize d = depth_->sizeHint();
    depth_->setGeometry(mxPx(right - d.width()), mxPx(top + (titleHeight - d.height()) / 2), d.width(), d.height());
    top += titleHeight + 6 * z;
    for (MavilRouteRow* row : rows_) {
        // Both edges are rounded and the inclusive corner is one less, so rows touch without
        // overlap. At zoom 1.25 the edges 52.5, 85 and 117.5 become 53, 85 and 118, giving heights
        // of 32 and 33.
        row->setGeometry(QRect(QPoint(mxPx(left), mxPx(top)), QPoint(mxPx(right) - 1, mxPx(top + mxRouteHeight * z) - 1)));
        top += mxRouteHeight * z;
    }
    // The preferred height depends on the number of rows, so the parent layout has to ask for it
    // again.
    updateGeometry();
}

void MavilMatrixPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const double z = context_.zoom();
    painter.setFont(context_.font(*this, 10.5, QFont::Normal, true));
    painter.setPen(MavilLook::dim());
    double x = mxPad * z + mxLetterWidth * z + mxGap * z;
    for (const char* name : mxColumnNames) {
        painter.drawText(QRectF(x, mxPad * z, mxCellWidth * z, mxHeaderHeight * z), Qt::AlignCenter, QString::fromLatin1(name));
        x += (mxCellWidth + mxGap) * z;
    }
    painter.setFont(context_.font(*this, 11, QFont::Normal, true));
    painter.setPen(MavilLook::text());
    double y = mxPad * z + mxHeaderHeight * z + mxGap * z;
    for (int r = 0; r < 6; ++r) {
        painter.drawText(QRectF(mxPad * z, y, mxLetterWidth * z, mxCellHeight * z), Qt::AlignVCenter | Qt::AlignLeft,
                         QString(QChar('A' + r)));
        y += (mxCellHeight + mxGap) * z;
    }
    painter.setFont(context_.font(*this, 10.5, QFont::Normal, false));
    painter.setPen(MavilLook::dim());
    // The extra unit of height leaves room for rounding, as drawText clips to its rectangle.
    painter.drawText(QRectF(mxPad * z, y + 6 * z, 400 * z, helpHeight() + 1), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     helpText());
    const double matrixBottom = y + 6 * z + helpHeight() + mxPad * z;
    painter.fillRect(QRectF(matrixWidth() - 1, 0, 1, std::max(matrixBottom, double(height()))), MavilLook::hairline());

    const double left = matrixWidth() + mxPad * z;
    const double right = std::max(left, width() - mxPad * z);
    painter.setFont(context_.font(*this, 11, QFont::Normal, false));
    const double depthLeft = depth_->geometry().left() - 8 * z;
    painter.drawText(QRectF(left, mxPad * z, std::max(0.0, depthLeft - left), 22 * z), Qt::AlignVCenter | Qt::AlignRight,
                     mxMatrixText("Depth"));
    // The offset of 28 is the 22-point title line plus the 6 below it, so the text starts where
    // the first row would.
    if (empty_)
        painter.drawText(QRectF(left, mxPad * z + 28 * z, right - left, emptyHeight(right - left) + 1),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, emptyText());
}

} // namespace quorl::studio
