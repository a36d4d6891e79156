#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace quorl::studio {

class SegmentBar;
class Session;

// The library pane on the left of the studio window: a tab bar and the tab's content. "Devices"
// is the device browser, made afresh each time the tab or the pane shows (so it opens with an
// empty search and nothing selected); "Project" is the project's own tracks and sounds. The tab chosen is
// remembered in the preferences under "library.tab"; an unknown value shows the devices.
// Its width is the smaller of `maxWidth` and the live drag width, else the stored width.
// Main thread only.
class LibraryPanel final : public QWidget {
    Q_OBJECT
public:
    // `maxWidth` absent: no maximum.
    LibraryPanel(Session&, double storedWidth, std::string tab, std::optional<double> maxWidth = std::nullopt,
                 QWidget* parent = nullptr);
    double storedWidth;
    // The tab shown: "devices" or "project".
    std::string tab;
    std::optional<double> maxWidth;

    void setWidths(double stored, std::optional<double> max);
    void showTab(const std::string& tab);
    // The content of the tab shown.
    QWidget* content() const { return content_; }
    SegmentBar* tabs() const { return tabs_; }

    static constexpr const char* devicesTab = "devices";
    static constexpr const char* projectTab = "project";

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();
    Session& session_;
    SegmentBar* tabs_ = nullptr;
    QPointer<QWidget> content_;
    // The pane was hidden since the content was made: the device browser starts afresh.
    bool hiddenSince_ = false;
};

} // namespace quorl::studio
