#pragma once

#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include "studio/model/project/ProjectState.h"

class QActionGroup;

namespace quorl::studio {

class Explained;
class Session;

// A track's freeze state in its header: a progress ring while its freeze renders, a snowflake
// while it is frozen (a click unfreezes it), else nothing and no room. Follows the session's
// freezing track and progress; the track value is the one its row built it with.
class FreezeBadge final : public QWidget {
    Q_OBJECT
public:
    enum class Look { none, freezing, frozen };
    FreezeBadge(Session& session, Track track, QWidget* parent = nullptr);
    Session& session;
    Track track;

    void setTrack(Track track);
    Look look() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow();
    Explained* explained_;
    Look shown_ = Look::none;
};

// The "Input" menu of a track: the three audio inputs as one exclusive choice and the notes
// switch, filled from the track value each time it opens. Each choice sends the other half of
// the input unchanged through `setTrackInput`.
class TrackInputMenu final : public QToolButton {
    Q_OBJECT
public:
    TrackInputMenu(Session& session, Track track, QWidget* parent = nullptr);
    Session& session;
    Track track;
    QMenu& inputMenu() const { return *menu_; }
    // Puts the choices for `track` into `menu`, as this button's menu shows them.
    static void fillMenu(QMenu& menu, Session& session, const Track& track);

private:
    void fill();
    QMenu* menu_;
};

} // namespace quorl::studio
