#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

#include "studio/model/project/Selection.h"

namespace quorl::studio {

class ArrangementCanvasView;
class ArrangementSelectionBar;
class FittedPane;
class ResizeHandle;
class SessionPane;
class Session;
class TrackHeaderColumn;
class WelcomeCard;

// The one-point line between the arrangement and the dock, with an 8-point drag strip on it.
// A drag sets the dock to its start height less the downward distance, clamped to the dock's
// limits; the start is taken when a drag begins and kept until the next one begins.
class SplitHandle final : public QWidget {
    Q_OBJECT
public:
    using OnResize = std::function<void(double, bool)>;
    SplitHandle(double height, double available, OnResize onResize, QWidget* parent = nullptr);
    double height = 0;    // the requested dock height the drag works from
    double available = 0; // the column's height
    std::optional<double> start;
    ResizeHandle* handle() const { return handle_; }
    // One callback of the drag strip.
    void drag(double distance, int phase);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnResize onResize_;
    ResizeHandle* handle_;
};

// The middle of the studio window: track headers and the canvas, the welcome card over an
// empty project or the selection bar over one with tracks, and below a dock of the mixer, the
// editor or the instrument panel with a split handle to size it. The panels are made once.
class CenterColumn final : public QWidget {
    Q_OBJECT
public:
    explicit CenterColumn(Session& session, QWidget* parent = nullptr);

    double storedLowerHeight() const;
    // The dock's height while none is stored (until the first drag of the split handle).
    void setFirstLowerHeight(double height);
    std::optional<double> draggedLowerHeight;
    // The requested height: the dragged one during a drag, else the stored one.
    double requestedHeight() const { return draggedLowerHeight.value_or(storedLowerHeight()); }
    // The dock's height now; 0 while it is closed.
    double dockHeight() const;
    SplitHandle* splitHandle() const { return split_; }
    QWidget* dock() const { return dock_; }
    QWidget* arrangement() const { return arrangement_; }
    WelcomeCard* welcome() const { return welcome_; }
    ArrangementSelectionBar* selectionBar() const { return selectionBar_; }
    // The panel of a tab, made on first opening and kept.
    SessionPane* pane(LowerPanel panel) const;
    QAbstractButton* tab(LowerPanel panel) const;
    // How many dock panels were made since start; tests and benchmarks count them.
    static inline int panelsMade = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void followPanel();
    void followTracks();
    void resizeDock(double height, bool ended);
    Session& session_;
    double firstLowerHeight_ = 300;
    QWidget* arrangement_;
    TrackHeaderColumn* headers_;
    ArrangementCanvasView* canvas_;
    WelcomeCard* welcome_ = nullptr;
    ArrangementSelectionBar* selectionBar_ = nullptr;
    SplitHandle* split_;
    QWidget* dock_;
    QWidget* tabs_;
    QWidget* dockHairline_;
    std::map<LowerPanel, FittedPane*> panes_;
};

} // namespace quorl::studio
