#pragma once

#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace quorl::studio {

class ChannelStrip;
class MacroStrip;
class MasterStrip;
class Session;

// The mixer in the lower dock: a scrolling row of channel strips, one per track and bus in
// project order (or a hint while there are none), then the macro strip and the master strip.
// Strips are kept by track id and given new inputs when the session changes; each rebuilds its
// contents only when its own inputs differ, and makes them first when it comes into the row's
// view (a song of many tracks shows a handful at a time). Every strip gets the same rack height, the largest
// any track needs up to 132 points, so faders line up. A click anywhere on the panel moves the
// editing focus to the mixer. Main thread only.
class MixerPanel final : public QWidget {
    Q_OBJECT
public:
    explicit MixerPanel(Session& session, QWidget* parent = nullptr);

    // The strips in order.
    const std::vector<ChannelStrip*>& strips() const { return order_; }
    ChannelStrip* strip(const std::string& trackID) const;
    QLabel* emptyHint() const { return hint_; }
    QScrollArea* row() const { return scroll_; }
    MacroStrip* macros() const { return macros_; }
    MasterStrip* master() const { return master_; }
    double rack() const { return rack_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    // Has the strips that stand in the row's view (and one beyond each edge) make their contents.
    void makeShown();
    // Makes a strip's contents and puts the made strips' tab stops back in the strips' order
    // (contents made later would follow everything made before them).
    void make(ChannelStrip& strip);

    Session& session_;
    QScrollArea* scroll_ = nullptr;
    QHBoxLayout* stripRow_ = nullptr;
    QLabel* hint_ = nullptr;
    MacroStrip* macros_ = nullptr;
    MasterStrip* master_ = nullptr;
    std::map<std::string, ChannelStrip*> byID_;
    std::vector<ChannelStrip*> order_;
    double rack_ = 0;
};

} // namespace quorl::studio
