#include "studio/ui/shell/StudioWindow.h"
#include "studio/ui/support/SecondaryWindows.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <iterator>

#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/inspector/InspectorPanel.h"
#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/mixer/MixerLayout.h"
#include "studio/ui/performance/PerformanceOverlays.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/transport/TransportBar.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/shell/CenterColumn.h"
#include "studio/ui/shell/NoticeView.h"
#include "studio/ui/shell/StatusBar.h"
#include "studio/ui/shell/WindowChrome.h"

namespace quorl::studio {

StudioWindow::StudioWindow(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("studio"));
    // The paint covers every pixel in one opaque colour, so nothing behind the window needs
    // painting first: each step of a pane's edge would otherwise fill the wrapper's ground
    // under the whole column before this fill covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1100, 680);
    configurator_ = new WindowConfigurator(session, this);
    library_ = new LibraryPanel(session, std::nullopt, this);
    center_ = new CenterColumn(session, this);
    // A first launch opens the dock on the mixer at the height its strips need for pan and travel.
    center_->setFirstLowerHeight(MixerLayout::firstDockHeight);
    inspector_ = new InspectorPanel(session, std::nullopt, this);
    // The side panes carry their own edges: the layout follows `PanelDrag` live, the release
    // stores the width.
    status_ = new StatusBar(session, this);
    notices_ = new NoticeView(session, this);
    PerformanceOverlays::install(*this, session, [this] { relayout(); });
    placeBars();

    for (auto signal : {&Session::showsLibraryChanged, &Session::showsInspectorChanged})
        connect(&session, signal, this, &StudioWindow::relayout);
    connect(&PanelDrag::shared(), &PanelDrag::libraryChanged, this, &StudioWindow::relayout);
    connect(&PanelDrag::shared(), &PanelDrag::inspectorChanged, this, &StudioWindow::relayout);
    connect(&session, &Session::noticeChanged, this, &StudioWindow::relayout);
    connect(&session, &Session::showsExportChanged, this, &StudioWindow::followExport);
    connect(&session.preferences(), &Preferences::changed, this, [this](const std::string& key) {
        if (key == "pref.transportAtBottom") placeBars();
        else if (key == "libraryWidth" || key == "inspectorWidth") relayout();
    });
}

double StudioWindow::storedLibraryWidth() const {
    return session_.preferences().number("libraryWidth").value_or(228.0);
}
double StudioWindow::storedInspectorWidth() const { return InspectorPanel::storedWidthOf(session_.preferences()); }
bool StudioWindow::transportAtBottom() const {
    return session_.preferences().optionalBoolean("pref.transportAtBottom").value_or(false);
}

PanelWidths StudioWindow::panelWidths(double total) const {
    PaneInputs in;
    in.showsLibrary = session_.showsLibrary();
    in.showsInspector = session_.showsInspector();
    in.storedLibrary = storedLibraryWidth();
    in.storedInspector = storedInspectorWidth();
    in.liveLibrary = PanelDrag::shared().library();
    in.liveInspector = PanelDrag::shared().inspector();
    return studio::panelWidths(total, in);
}

void StudioWindow::placeBars() {
    const bool bottom = transportAtBottom();
    if (top_ != nullptr && bottom == barsAtBottom_) return;
    barsAtBottom_ = bottom;
    delete top_;
    delete bottom_;
    bottom_ = nullptr;
    if (bottom) {
        top_ = new TitleStrip(session_, this);
        bottom_ = new TransportBar(session_, true, this);
        bottom_->show();
    } else {
        top_ = new TransportBar(session_, false, this);
    }
    top_->show();
    relayout();
}

int StudioWindow::noticesPadding() const { return barsAtBottom_ ? 94 : 42; }

void StudioWindow::relayout() {
    // Where the panes stood, for a scale that is not whole (see repaintInStackingOrder).
    QWidget* const panes[] = {library_, center_, inspector_};
    const double ratio = devicePixelRatioF();
    const bool wholeScale = ratio == std::floor(ratio);
    QRect before[std::size(panes)];
    if (!wholeScale)
        for (std::size_t i = 0; i < std::size(panes); ++i)
            before[i] = panes[i]->isVisible() ? panes[i]->geometry() : QRect();
    const int w = width(), h = height();
    const int topH = top_ != nullptr ? top_->height() : 0;
    const int bottomH = bottom_ != nullptr ? bottom_->height() : 0;
    const int statusH = status_->height();
    top_->setGeometry(0, 0, w, topH);
    const int columnsH = std::max(0, h - topH - bottomH - statusH);
    const PanelWidths widths = panelWidths(w);
    const bool showsLibrary = session_.showsLibrary(), showsInspector = session_.showsInspector();
    // The column moves before the side panes change: Qt copies a moved widget's pixels only
    // while nothing is marked for repainting where they come from, and a pane that grows marks
    // its new strip inside the column's old place. The widths are worked out first for that.
    const auto points = [](double value) { return std::isfinite(value) ? static_cast<int>(std::lround(value)) : 0; };
    int libraryW = 0, inspectorW = 0;
    if (showsLibrary) {
        library_->maxWidth = widths.library;
        libraryW = points(library_->shownWidth());
    }
    if (showsInspector) {
        const double stored = storedInspectorWidth();
        inspectorW = points(InspectorPanel::shownWidth(std::isfinite(stored) && stored > 0 ? stored
                                                                                          : InspectorPanel::defaultWidth,
                                                       PanelDrag::shared().inspector(), widths.inspector));
    }
    placeColumn(QRect(libraryW, topH, std::max(0, w - inspectorW - libraryW), columnsH));
    int x = 0;
    library_->setVisible(showsLibrary);
    if (showsLibrary) {
        library_->setWidths(widths.library);
        library_->setGeometry(0, topH, library_->width(), columnsH);
        x = library_->width();
    }
    int right = w;
    inspector_->setVisible(showsInspector);
    if (showsInspector) {
        // The inspector moves at its old width first, its pixels copied, for the same reason
        // as the column; its new width then paints only the strip it changes.
        if (inspector_->isVisible() && inspector_->height() == columnsH)
            moveWithPixels(*inspector_, QRect(QPoint(w - inspectorW, topH), inspector_->size()));
        inspector_->setWidths(storedInspectorWidth(), widths.inspector);
        right = w - inspector_->width();
        inspector_->setGeometry(right, topH, inspector_->width(), columnsH);
    }
    // The panes as they came out have the last word (a no-op when the reckoning above held).
    placeColumn(QRect(x, topH, std::max(0, right - x), columnsH));
    if (bottom_ != nullptr) bottom_->setGeometry(0, topH + columnsH, w, bottomH);
    status_->setGeometry(0, h - statusH, w, statusH);
    // The performance overlays sit below the notices.
    const int lifted = PerformanceOverlays::place(*this, noticesPadding());
    if (!notices_->isHidden()) {
        notices_->adjustSize();
        const QSize s = notices_->size();
        // The card's own shadow margin hangs 16 points below it.
        notices_->setGeometry((w - s.width()) / 2, h - noticesPadding() - s.height() + 16 - lifted, s.width(),
                              s.height());
        notices_->raise();
    }
    if (!wholeScale && isVisible()) {
        QRect moved;
        for (std::size_t i = 0; i < std::size(panes); ++i) {
            const QRect now = panes[i]->isVisible() ? panes[i]->geometry() : QRect();
            if (now != before[i]) moved |= before[i] | now;
        }
        if (!moved.isEmpty()) repaintInStackingOrder(moved, ratio);
    }
}

// At a scale that is not whole an edge at a point can fall inside a device pixel, which both
// widgets beside it paint in part, and pixels copied along with a moved widget or kept through
// a resize then carry what the step before left there. After the panes move or change size at
// such a scale, everything over the strip they cover is painted again at once, in stacking
// order, as a full repaint paints it: a bare widget stretched over the strip and back marks it
// stale for the window as a whole (a widget marked on its own would not repaint the children
// that cover it, nor what lies under children that are not opaque). The strip grows to whole
// device pixels, so a pixel the panes share with what borders them is painted whole; an edge
// already on one is not crossed (a gradient cut by the strip may come out a shade apart). At
// whole scales every edge falls on a device pixel and the copies and kept pixels stand.
void StudioWindow::repaintInStackingOrder(const QRect& strip, double ratio) {
    if (restack_ == nullptr) {
        restack_ = new QWidget(this);
        restack_->setAttribute(Qt::WA_TransparentForMouseEvents);
        restack_->setGeometry(0, 0, 0, 0);
        restack_->show();
    }
    // The fewest points that make whole device pixels: 2 at 1.5, 4 at 1.25.
    int whole = 1;
    for (int points = 1; points <= 8; ++points) {
        if (std::fmod(points * ratio, 1.0) == 0.0) {
            whole = points;
            break;
        }
    }
    const auto down = [whole](int value) { return value - ((value % whole) + whole) % whole; };
    const auto up = [&down, whole](int value) { return down(value + whole - 1); };
    const QPoint offset = mapTo(window(), QPoint(0, 0));
    const QRect around = strip.translated(offset);
    const QRect aligned = QRect(QPoint(down(around.left()), down(around.top())),
                                QPoint(up(around.right() + 1) - 1, up(around.bottom() + 1) - 1))
                              .translated(-offset);
    restack_->setGeometry(aligned);
    restack_->setGeometry(0, 0, 0, 0);
}

void StudioWindow::placeColumn(const QRect& place) { moveWithPixels(*center_, place); }

void StudioWindow::moveWithPixels(QWidget& widget, const QRect& place) {
    if (place == widget.geometry()) return;
    // The side panes' edge handles lie over the column's edges and the inspector's, and Qt
    // copies a moved widget's pixels only while no sibling lies over it, else it paints the
    // whole widget again. For the move each handle is masked to its part off the widget's old
    // and new place (a point above it when none is left; a mask marks no pixels stale), so
    // clearing the mask after repaints only the handle's part over the moved widget.
    // Only a move copies pixels; a change of width alone leaves the handles be.
    const bool moves = place.topLeft() != widget.pos();
    QWidget* edges[] = {library_->edge(), inspector_->edgeHandle()};
    if (moves) {
        const QRegion covered = QRegion(widget.geometry()) + QRegion(place);
        for (QWidget* edge : edges) {
            if (edge == nullptr || !edge->isVisible()) continue;
            const QRegion off = QRegion(edge->rect()) - covered.translated(-edge->pos());
            edge->setMask(off.isEmpty() ? QRegion(0, -1, 1, 1) : off);
        }
    }
    widget.setGeometry(place);
    for (QWidget* edge : edges)
        if (moves && edge != nullptr && edge->isVisible()) edge->clearMask();
}

void StudioWindow::followExport() {
    if (session_.showsExport()) SecondaryWindows::shared().show(SecondaryWindows::Kind::exportWindow, session_);
    else SecondaryWindows::shared().close(SecondaryWindows::Kind::exportWindow);
}

void StudioWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void StudioWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayout();
    if (!shownOnce_) {
        shownOnce_ = true;
        followExport();
    }
}

// Only the marked part: the raster engine hands a large fill to its thread pool even where the
// clip leaves a thin strip of it, and a step of a pane's edge repaints thin strips.
void StudioWindow::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), ThemeColors::current().graphite);
}

} // namespace quorl::studio
