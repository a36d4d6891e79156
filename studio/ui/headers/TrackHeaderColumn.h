#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/project/ProjectState.h"
#include "studio/ui/headers/TrackHeaderRow.h"

class QToolButton;
class QMenu;

namespace quorl::studio {

class AutomationHeaderRow;
class HostScrollView;
class NewTrackDropZone;
class ResizeHandle;
class Session;
class TakeHeaderRow;
class Themed;
class TrackHeaderRow;
class ViewportScrollHost;

// The row list beside the lanes: per track its header, its shown take rows and its shown
// automation row, then the master's automation row, then the add-track row stretching over
// what is left. Rows stand at the offsets the arrangement's lane stack gives, placed by hand,
// so they line up with the canvas to the point; each row is kept for as long as its lane
// shows and handed new inputs, which it compares before rebuilding. A track's header and height
// handle are made when they first come into the column's view (or are asked for): until then
// the track costs only its inputs. Main thread only.
class TrackHeaderRows final : public QWidget {
    Q_OBJECT
public:
    static constexpr int handleThickness = 6;

    explicit TrackHeaderRows(Session& session, QWidget* parent = nullptr);
    Session& session;

    // Follows the session: rows made, handed new inputs or dropped, then placed.
    void refresh();
    // Places the rows at the lane stack's offsets (heights or the width changed).
    void place();
    // Makes the headers that came into view (a scroll or a resize of the column).
    void makeShown();
    // Where the rows end and the add-track row begins, in the list's coordinates.
    double rowsHeight() const { return rowsHeight_; }
    // Rows and add-track row at their natural height.
    double naturalHeight() const;

    // A track's header and its height handle, made now if not yet in view.
    TrackHeaderRow* row(const std::string& trackID);
    ResizeHandle* heightHandle(const std::string& trackID);
    bool hasRow(const std::string& trackID) const { return rows_.count(trackID) != 0; }
    TakeHeaderRow* takeRow(const std::string& trackID, int lane) const;
    AutomationHeaderRow* automationRow(const std::string& owner) const;
    NewTrackDropZone* dropZone() const { return zone_; }
    // Every track's header in order, all made.
    std::vector<TrackHeaderRow*> rows();
    // How many header rows rebuilt their content during the last refresh.
    int lastRebuilds() const { return lastRebuilds_; }

signals:
    void heightNeeded(double height);
    // The rows moved the arrangement's `scrollY` themselves (to bring a focused header into view).
    void scrolled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    template <class Row> static void drop(Row* row);
    // Makes the header and handle of the track at `index` of the order from its waiting inputs.
    void makeRow(std::size_t index);
    // The part of the rows the enclosing views leave in sight, in the rows' coordinates.
    QRect shownBand() const;
    bool unmadeIn(const QRect& band) const;
    // Focus went to `now`: inside a header (or its handle) it makes the headers before and after.
    void focusMoved(QWidget* now);
    // Scrolls the least that brings the header at `index` wholly into the shown band.
    void reveal(std::size_t index);
    std::vector<std::string> order_;
    // Each track's top and bottom as last placed, in the order.
    std::vector<std::pair<int, int>> spans_;
    // The inputs of the tracks whose header is not made yet.
    std::map<std::string, TrackHeaderRow::Inputs> waiting_;
    // Each made header's widgets that take focus (its height handle last), in the order made.
    std::map<std::string, std::vector<QPointer<QWidget>>> tabStops_;
    bool madeRows_ = false;
    std::map<std::string, TrackHeaderRow*> rows_;
    std::map<std::string, ResizeHandle*> handles_;
    std::map<std::pair<std::string, int>, TakeHeaderRow*> takes_;
    std::map<std::string, AutomationHeaderRow*> automation_;
    NewTrackDropZone* zone_;
    double rowsHeight_ = 0.0;
    // A row or handle was made since the handles were last raised over the rows.
    bool restackHandles_ = true;
    bool refreshing_ = false;
    int lastRebuilds_ = 0;
};

// The strip of track headers at the arrangement's left: a 44-point corner ("Tracks" and the add
// menu), the rows scrolling with the canvas below it, a strong hairline on its trailing edge
// and the handle that drags its width (180...440 points, remembered at the release).
class TrackHeaderColumn final : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerHeight = 44.0;
    static constexpr double minimumWidth = 180.0;
    static constexpr double maximumWidth = 440.0;
    static constexpr int widthHandleWidth = 6;

    explicit TrackHeaderColumn(Session& session, QWidget* parent = nullptr);
    Session& session() const { return session_; }
    // The master as its automation row shows it.
    static const Track& masterRow();

    std::optional<double> startWidth;
    // One callback of the width handle: the translation since the press and the phase.
    void dragWidth(double translation, int phase);

    TrackHeaderRows* rows() const;
    HostScrollView& scrollView() const;
    ResizeHandle* widthHandle() const { return widthHandle_; }
    QToolButton* addMenuButton() const { return addButton_; }
    QMenu* addMenu() const { return addMenu_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();
    void placeHandle();
    void rowsNeed(double height);
    Session& session_;
    QWidget* corner_;
    QToolButton* addButton_;
    QMenu* addMenu_;
    ViewportScrollHost* host_;
    Themed* themed_;
    QWidget* edge_;
    ResizeHandle* widthHandle_;
};

} // namespace quorl::studio
