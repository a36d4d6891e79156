#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

#include "studio/ui/controls/drag/ResizeHandle.h"

class QScrollArea;

namespace quorl::studio {

class HistoryList;
class Preferences;
class SegmentBar;
class Session;
class SessionPane;

// The right-hand pane of the studio window: a "Right pane" segment bar choosing between the
// selection inspector and the history list, over a scroll view of the chosen one. Its leading
// edge drags its width: while the drag runs the width lives in `PanelDrag` only (the studio
// window follows it live), and the release stores it under "inspectorWidth" once. The shown
// width is the smaller of `maxWidth` and that live or stored width. Both tabs' content is made
// once: a width step or a tab switch never rebuilds the selection inspector. Main thread only.
class InspectorPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Tab { selection, history };
    // "Inspector" and "History".
    static std::string rawValue(Tab tab);

    static constexpr double minimumWidth = 230;
    static constexpr double maximumWidth = 480;
    static constexpr double defaultWidth = 264;

    // The stored width: "inspectorWidth" when it holds a number above 0, else 264. A width out
    // of 230…480 but above 0 is kept as stored; the first drag brings it into range.
    static double storedWidthOf(const Preferences& preferences);
    // `start` − `travel` clamped to 230…480, a drag to the left widening the pane. A start that
    // is not a finite number above 0 counts as 264, a travel that is not finite as none.
    static double widthAfterDrag(double start, double travel) noexcept;
    // min(`maxWidth`, the live width while a drag runs, else the stored one).
    static double shownWidth(double stored, std::optional<double> live, std::optional<double> maxWidth) noexcept;

    // `maxWidth` absent: no maximum.
    explicit InspectorPanel(Session& session, std::optional<double> maxWidth = std::nullopt, QWidget* parent = nullptr);

    Session& session() const { return session_; }
    double storedWidth = defaultWidth;
    std::optional<double> maxWidth;
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    // The width at the press of the last drag; none before the first.
    std::optional<double> startWidth() const { return startWidth_; }

    // The studio window's layout: the stored width it read and the window's cap.
    void setWidths(double stored, std::optional<double> max);
    // One step of the edge drag: `travel` in points from the press, rightwards positive.
    void drag(double travel, ResizeHandle::Phase phase);

    SegmentBar* tabBar() const { return tabs_; }
    HistoryList* historyList() const { return history_; }
    SessionPane* selectionPane() const { return selection_; }
    QScrollArea* scrollArea() const { return scroll_; }
    ResizeHandle* edgeHandle() const { return handle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyWidth();
    void showTab();

    Session& session_;
    Tab tab_ = Tab::selection;
    std::optional<double> startWidth_;
    bool edgeDragged_ = false; // a live width was shown at the last `applyWidth`
    SegmentBar* tabs_;
    QScrollArea* scroll_;
    HistoryList* history_ = nullptr; // both contents are children of the panel
    SessionPane* selection_ = nullptr;
    QPointer<ResizeHandle> handle_;
};

} // namespace quorl::studio
