#pragma once

#include <QPointer>
#include <QWidget>

#include "studio/ui/shell/WindowRules.h"

namespace quorl::studio {

class CenterColumn;
class InspectorPanel;
class LibraryPanel;
class NoticeView;
class Session;
class StatusBar;
class WindowConfigurator;

// The content of the studio window: the top bar, the library, the centre column and the
// inspector sharing the width by rule, the transport bar at the bottom when asked, the status
// bar; over them the notices. The command palette lays its own dimmed layer over the window.
// The big panes are made once and only shown, hidden or moved. objectName "studio".
class StudioWindow final : public QWidget {
    Q_OBJECT
public:
    explicit StudioWindow(Session& session, QWidget* parent = nullptr);

    double storedLibraryWidth() const;
    double storedInspectorWidth() const;
    bool transportAtBottom() const;
    PanelWidths panelWidths(double total) const;

    QWidget* topBar() const { return top_; }
    QWidget* bottomBar() const { return bottom_; }
    LibraryPanel* library() const { return library_; }
    InspectorPanel* inspector() const { return inspector_; }
    CenterColumn* centerColumn() const { return center_; }
    StatusBar* statusBar() const { return status_; }
    NoticeView* notices() const { return notices_; }
    WindowConfigurator* configurator() const { return configurator_; }
    // The notices' distance from the bottom edge.
    int noticesPadding() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeBars();
    void relayout();
    void placeColumn(const QRect& place);
    void moveWithPixels(QWidget& widget, const QRect& place);
    void repaintInStackingOrder(const QRect& strip, double ratio);
    void followExport();
    Session& session_;
    QWidget* top_ = nullptr;
    QWidget* bottom_ = nullptr;
    bool barsAtBottom_ = false;
    WindowConfigurator* configurator_;
    LibraryPanel* library_;
    CenterColumn* center_;
    InspectorPanel* inspector_;
    StatusBar* status_;
    NoticeView* notices_;
    bool shownOnce_ = false;
    QWidget* restack_ = nullptr; // made on first use, at a scale that is not whole
};

} // namespace quorl::studio
