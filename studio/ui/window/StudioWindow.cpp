/*
 * Lays out the main window by hand: bars at the top and perhaps the bottom, library, centre and
 * inspector columns between them, a status bar and floating notices. The constructor creates the
 * children and sends changes of pane visibility, pane width and notice to relayout(), which works
 * out the positions afresh from the session and the current sizes. placeBars() swaps the bars when
 * the transport changes sides and then lays out again. The export window is opened or closed to
 * match the session, at the first show and at each change.
 */
#include "studio/ui/window/StudioWindow.h"
#include "studio/ui/windows/SecondaryWindows.h"

#include <QPainter>

#include <cmath>

#include "studio/model/session/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/inspector/InspectorPanel.h"
#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/performance/PerformanceOverlays.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/transport/TransportBar.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/window/CenterColumn.h"
#include "studio/ui/window/NoticeView.h"
#include "studio/ui/window/StatusBar.h"
#include "studio/ui/window/WindowChrome.h"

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
    inspector_ = new InspectorPanel(session, std::nullopt, this);
    // The side panes carry their own edges: the layout follows `PanelDrag` live, the release
    // stores the width.
    status_ = new StatusBar(session, this);
    notices_ = new NoticeView(session, this);
    PerformanceOverlays::install(*this, session, [this] { relayout(); });
    // Comes after the other children are created, because it ends in relayout(), which uses them.
    placeBars();

    // The list deduces its type only while both signals have the same signature.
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
    // The qualifier picks the free function, which settles stored against live widths; the bare
    // name would find this member instead.
    return studio::panelWidths(total, in);
}

void StudioWindow::placeBars() {
    const bool bottom = transportAtBottom();
    // barsAtBottom_ tells which side the present bars were built for, so an unchanged setting
    // costs nothing. The null test lets the first call through whatever the flag holds.
    if (top_ != nullptr && bottom == barsAtBottom_) return;
    barsAtBottom_ = bottom;
    // Deleting null does nothing, which covers the first call and a layout without a bottom bar.
    // bottom_ must then be nulled, since only one branch sets it again and relayout() tests it;
    // top_ is set in both.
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
    // A child added to a window that is already visible stays hidden until it is shown.
    top_->show();
    relayout();
}

int StudioWindow::noticesPadding() const { return barsAtBottom_ ? 94 : 42; }

void StudioWindow::relayout() {
    const int w = width(), h = height();
    const int topH = top_ != nullptr ? top_->height() : 0;
    const int bottomH = bottom_ != nullptr ? bottom_->height() : 0;
    const int statusH = status_->height();
    top_->setGeometry(0, 0, w, topH);
    // The columns get what the bars leave, never less than 0: height 800 with a top bar of 52, a
    // status bar of 24 and no bottom bar leaves 724.
    const int columnsH = std::max(0, h - topH - bottomH - statusH);
    const PanelWidths widths = panelWidths(w);
    int x = 0;
    library_->setVisible(session_.showsLibrary());
    if (session_.showsLibrary()) {
        // Set the widths first: the pane's own width() is read back afterwards, and the centre
        // column starts where the pane really ends.
        library_->setWidths(widths.library);
        library_->setGeometry(0, topH, library_->width(), columnsH);
        x = library_->width();
    }
    int right = w;
    inspector_->setVisible(session_.showsInspector());
    if (session_.showsInspector()) {
        inspector_->setWidths(storedInspectorWidth(), widths.inspector);
        right = w - inspector_->width();
        inspector_->setGeometry(right, topH, inspector_->width(), columnsH);
    }
    // Panes wider than the window would give a negative width: 700 and 500 in 1100 make 600 - 700,
    // which becomes 0.
    center_->setGeometry(x, topH, std::max(0, right - x), columnsH);
    if (bottom_ != nullptr) bottom_->setGeometry(0, topH + columnsH, w, bottomH);
    status_->setGeometry(0, h - statusH, w, statusH);
    // The performance overlays sit below the notices.
    const int lifted = PerformanceOverlays::place(*this, noticesPadding());
    if (!notices_->isHidden()) {
        // Size first, as the position depends on it. With height 800, padding 42, a notice 60 high
        // and no lift, its top is at 714 and its bottom at 774; less the 16 of shadow, the card
        // ends at 758, 42 above the edge.
        notices_->adjustSize();
        const QSize s = notices_->size();
        // The card's own shadow margin hangs 16 points below it.
        notices_->setGeometry((w - s.width()) / 2, h - noticesPadding() - s.height() + 16 - lifted, s.width(),
                              s.height());
        // placeBars() may have created bars after the notice, and later siblings are stacked on
        // top.
        notices_->raise();
    }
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
    // Show events come again after each hide. The flag limits this to the first, which catches an
    // export already requested before the signal was connected.
    if (!shownOnce_) {
        shownOnce_ = true;
        followExport();
    }
}

void StudioWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeColors::current().graphite); }

} // namespace quorl::studio
