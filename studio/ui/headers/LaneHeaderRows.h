#pragma once

#include <QToolButton>
#include <QWidget>

#include <string>

#include "studio/model/values/AutomationParameter.h"
#include "studio/model/project/ProjectState.h"

class QMenu;

namespace quorl::studio {

class Session;
class ToolButton;

// The header of one shown take lane: the track's colour, "Take N" by its position, "Use" to
// play the whole take and delete. Rebuilt when its inputs differ.
class TakeHeaderRow final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Track track;
        int lane = 0;
        int number = 0;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    TakeHeaderRow(Session& session, Track track, int lane, int number, QWidget* parent = nullptr);
    Session& session;
    const Inputs& inputs() const { return inputs_; }
    bool setInputs(Inputs inputs);

    QString title() const;
    // Makes the take lane play over the whole timeline as one step "Use Take".
    void useWholeTake();
    // The context menu's items, made when it opens.
    void fillMenu(QMenu& menu);
    QAbstractButton* useButton() const { return use_; }
    QAbstractButton* deleteButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Inputs inputs_;
    QAbstractButton* use_;
    ToolButton* delete_;
};

// The automation chooser's items for a track's lane: the track's own parameters at the top,
// a submenu per other group (per section inside it where a group has several), the current
// parameter checked and any other with points marked "  •". Filled when the menu opens.
struct AutomationTargetItems {
    // The item text: a device parameter's title without its device ("Synth · Cutoff" → "Cutoff").
    static QString itemText(const std::string& title, const AutomationParameter& parameter);
    static void fill(QMenu& menu, Session& session, const Track& track, const AutomationParameter& current);
};

// The lane's value at the playhead, else the parameter's own value, in the parameter's format;
// accent while the lane has points, else dim. It recomputes on the transport's position and
// redraws only when its text or colour changed.
class AutomationValue final : public QWidget {
    Q_OBJECT
public:
    AutomationValue(Session& session, Track track, AutomationParameter parameter, QWidget* parent = nullptr);
    Session& session;
    Track track;
    AutomationParameter parameter;
    QString text() const { return text_; }
    bool hasPoints() const { return points_; }
    // Reads the value again; true when what it shows changed.
    bool refresh();
    // How many refreshes changed what it shows.
    std::size_t redraws() const { return redraws_; }
    QSize sizeHint() const override;

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool points_ = false;
    std::size_t redraws_ = 0;
};

// The header of a shown automation lane: colour strip, the parameter chooser, the value at the
// playhead, "Clear" while the lane has points, and hide.
class AutomationHeaderRow final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Track track;
        AutomationParameter parameter;
        bool hasPoints = false;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    AutomationHeaderRow(Session& session, Track track, AutomationParameter parameter, QWidget* parent = nullptr);
    Session& session;
    const Inputs& inputs() const { return inputs_; }
    bool setInputs(Inputs inputs);
    // Whether the track's lane for the parameter has points in the session's state.
    static bool lanePoints(const Session& session, const std::string& owner, const AutomationParameter& parameter);

    QToolButton* chooser() const { return chooser_; }
    AutomationValue* value() const { return value_; }
    QAbstractButton* clearButton() const { return clear_; }
    QAbstractButton* hideButton() const;
    void fillMenu(QMenu& menu);
    void hideLane();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuild();
    void relayout();
    Inputs inputs_;
    QToolButton* chooser_;
    QMenu* chooserMenu_;
    AutomationValue* value_;
    QAbstractButton* clear_;
    ToolButton* hide_;
};

} // namespace quorl::studio
