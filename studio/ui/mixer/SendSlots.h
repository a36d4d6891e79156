#pragma once

#include "studio/model/project/ProjectState.h"
#include "studio/model/project/TrackSlice.h"
#include "studio/ui/controls/support/ClickCounter.h"
#include "studio/ui/mixer/StripValuesModel.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace quorl::studio {

class Session;

// One send of a track: the destination's name, the PRE badge (accent when the send is taken
// before the fader), a level bar that is dragged sideways with a live preview and committed once
// on release, and the level's text. A click without travel changes nothing; a double-click sets
// 0 dB once and ends that press. Its context menu flips pre and post, resets and removes. The
// row follows its send in the session's state. Main thread only.
class SendRow final : public QWidget {
    Q_OBJECT
public:
    SendRow(Session& session, Send send, QString name, QWidget* parent = nullptr);

    void setSend(Send send, QString name);
    const Send& send() const { return send_; }
    const QString& name() const { return name_; }
    // The level being dragged, and the fader-law position the drag started from.
    std::optional<double> dragDB() const { return drag_.dragDB; }
    double startPosition() const { return drag_.startPosition; }
    double shownLevel() const { return drag_.dragDB.value_or(send_.gainDB); }

    QWidget* bar() const;
    QWidget* badge() const;
    QLabel* levelText() const { return levelText_; }
    // The context menu as it would open now; the caller owns it.
    std::unique_ptr<QMenu> menu() const;
    // Replaces opening the context menu on screen (tests read the menu instead).
    std::function<void(QMenu&, QPoint)> showMenu;

    static QString badgeExplanation(bool preFader);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Bar;
    class Badge;
    class Name;
    friend class Bar;
    void follow();
    void shownChanged();
    void barPressed(QMouseEvent* event);
    void barMoved(QMouseEvent* event);
    void barReleased(QMouseEvent* event);

    Session& session_;
    Send send_;
    QString name_;
    SendLevelDrag drag_;
    ClickCounter clicks_;
    Name* nameView_ = nullptr;
    Badge* badge_ = nullptr;
    Bar* bar_ = nullptr;
    QLabel* levelText_ = nullptr;
};

// A track's sends, one row each in the track's order, and under them the add button ("+" and,
// while the track has no send, "Send") whose menu offers the destinations left. Follows the
// session's state for its track. Main thread only.
class SendSlots final : public QWidget {
    Q_OBJECT
public:
    SendSlots(Session& session, Track track, TrackSlice slice, QWidget* parent = nullptr);

    void setInputs(Track track, TrackSlice slice);

    std::vector<SendRow*> rows() const;
    QWidget* addButton() const;
    // The add button's label shows "Send" beside the plus.
    bool addShowsText() const { return slice_.sends.empty(); }
    std::unique_ptr<QMenu> addMenu() const;
    std::function<void(QMenu&, QPoint)> showMenu;

private:
    class AddButton;
    void follow();
    void rebuild();
    void openAdd(QPoint global);

    Session& session_;
    Track track_;
    TrackSlice slice_;
    QVBoxLayout* stack_ = nullptr;
    std::map<std::string, SendRow*> rows_;
    AddButton* add_ = nullptr;
};

} // namespace quorl::studio
