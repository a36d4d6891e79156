#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

#include "studio/ui/controls/drag/ResizeHandle.h"

namespace quorl::studio {

class Hairline;
class SegmentBar;
class Session;
class SessionPane;
class ToolButton;

// The left pane of the studio window: a tab bar (titled while it fits, else symbols only) and
// the import button over the view of the chosen tab (the sound browser, the device browser or
// the project pane), a resize edge on its trailing side, and audio dropped on the Project tab
// imported at the playhead. The tab and the width are the user's: "library.tab" and
// "libraryWidth" in the preferences, read by the pane itself. The width shown is the smaller of
// `maxWidth` and the live drag width, else the stored width. Main thread only.
class LibraryPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Tab { browser, devices, project };
    static std::string_view rawValue(Tab tab);
    // A text that names no tab reads as the browser.
    static Tab tabNamed(std::string_view raw);

    static constexpr const char* tabKey = "library.tab";
    static constexpr const char* widthKey = "libraryWidth";
    static constexpr double defaultWidth = 228;
    static constexpr double narrowest = 180;
    static constexpr double widest = 420;

    // `maxWidth` absent: no maximum.
    explicit LibraryPanel(Session& session, std::optional<double> maxWidth = std::nullopt, QWidget* parent = nullptr);

    Tab tab() const { return tab_; }
    void showTab(Tab tab);
    double storedWidth() const;
    const std::optional<double>& startWidth() const { return startWidth_; }
    std::optional<double> maxWidth;
    // The window's share of its width for the pane.
    void setWidths(std::optional<double> max);
    // The width shown now.
    double shownWidth() const;

    // One step of the edge drag: the travel since the press and the phase.
    void drag(double delta, ResizeHandle::Phase phase);

    // The view of the tab shown, and the session wrapper that holds it.
    QWidget* content() const;
    SessionPane* hosted() const;
    SegmentBar* tabs() const;
    bool iconsOnly() const { return iconsOnly_; }
    ToolButton* importButton() const { return import_; }
    ResizeHandle* edge() const { return edge_; }
    bool dropTargeted() const { return dropTargeted_; }
    // How many hosted views were made (tests and benchmarks).
    int hostedBuilds() const { return hostedBuilds_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class DropOutline;
    void place();
    void applyWidth();
    void chooseTabForm();
    void setDropTargeted(bool on);

    Session& session_;
    Tab tab_ = Tab::browser;
    std::optional<double> startWidth_;
    bool dropTargeted_ = false;
    bool iconsOnly_ = false;
    bool edgeDragged_ = false; // a live width was shown at the last `applyWidth`
    int hostedBuilds_ = 0;
    QWidget* header_ = nullptr;
    SegmentBar* titled_ = nullptr;
    SegmentBar* icons_ = nullptr;
    ToolButton* import_ = nullptr;
    QWidget* area_ = nullptr;
    QPointer<QWidget> hosted_; // the SessionPane of the tab shown
    DropOutline* outline_ = nullptr;
    ResizeHandle* edge_ = nullptr;
};

} // namespace quorl::studio
