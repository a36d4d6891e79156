#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace quorl::studio {

class Session;

// The small flag badge that shows a step's checkpoint name: the flag and the name on one line
// in `muteAmber` on a capsule of the same colour at 15 %, 15 points high, never wider than 130
// points (the name is cut at its end). Its explanation reads "Checkpoint: " and the name.
// Main thread only.
class CheckpointBadge final : public QWidget {
    Q_OBJECT
public:
    explicit CheckpointBadge(QString name, QWidget* parent = nullptr);
    const QString name;
    // The name as drawn, cut to the badge's room.
    QString shownName() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int maximumWidth = 130;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The menu items of one step: name a checkpoint there, or rename or remove the one it has.
// Main thread only.
struct CheckpointActions {
    struct Item {
        QString title;
        std::function<void()> run;
    };
    // "Name Checkpoint Here…" for a step without a checkpoint, else "Rename Checkpoint…" and
    // "Remove Checkpoint"; for a step of an app client or a remote then a divider (an item
    // without title or action) and "Rename “name” in History…". The actions hold the session
    // weakly.
    static std::vector<Item> items(Session& session, const std::string& commitID);
    // Adds the items to the menu, which makes and owns them; names are plain text ("&" doubled).
    static void menu(QMenu& menu, Session& session, const std::string& commitID);
};

// The "Checkpoints" section: every checkpoint of the session, newest named first, each a button
// that goes back to it; the one at the head is marked "here". Nothing at all, separator
// included, while there are none. Follows the session's checkpoints and head by itself.
// Main thread only.
class CheckpointList final : public QWidget {
    Q_OBJECT
public:
    explicit CheckpointList(Session& session, QWidget* parent = nullptr);
    // The row buttons, top first.
    const std::vector<QWidget*>& rows() const { return rows_; }

private:
    void rebuild();
    Session& session_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    std::vector<QWidget*> rows_;
};

} // namespace quorl::studio
