#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "studio/model/project/ProjectState.h"
#include "studio/model/project/TrackSlice.h"

class QMenu;
class QMimeData;

namespace quorl::studio {

class Explained;
class FreezeBadge;
class RenameableText;
class Session;
class StateToggle;

// Which of the optional toggles of a header's first line show.
struct FirstLineToggles {
    bool record = false;
    bool takes = false;
    bool automation = false;
    friend bool operator==(const FirstLineToggles&, const FirstLineToggles&) = default;
};

// What decides them: the first line's measured width and the row's states.
struct FirstLineState {
    double rowWidth = 400.0;
    int takeLanes = 0;
    bool bus = false;
    bool armed = false;
    bool automationShown = false;
    bool selectedOrHovered = false;
};

// The free toggle places of a first line `rowWidth` points wide: each toggle with its spacing
// takes 31 points after the icon, spacing and the name's share; a take toggle costs one more.
int freeTogglePlaces(double rowWidth, int takeLanes);
// A toggle that is on keeps its place; record takes what is left before automation.
FirstLineToggles firstLineToggles(const FirstLineState& state);

// The colour strip at the leading edge of a header: the track's colour, dimmed while solo
// elsewhere silences the track; a click opens the colour choice.
class TrackColorStrip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit TrackColorStrip(QWidget* parent = nullptr);
    QColor color;
    bool silenced = false;
    bool hovering = false;
    double opacity() const { return silenced ? 0.35 : hovering ? 0.8 : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The header of one track or bus, level with its lane. It keeps the `Inputs` it was built
// from and rebuilds its content only when new inputs differ; the session values it reads
// besides (selection, armed tracks, shown lanes, colours, the freeze) update its state on
// their own signals. Every change it makes is one session call. Main thread only.
class TrackHeaderRow final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Track track;
        int index = 0;
        bool isLast = false;
        TrackSlice slice;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    TrackHeaderRow(Session& session, Track track, int index, bool isLast, TrackSlice slice, QWidget* parent = nullptr);
    Session& session;
    const Inputs& inputs() const { return inputs_; }
    // Rebuilds when the inputs differ; true when it did.
    bool setInputs(Inputs inputs);
    // How many times this row built its content (the first build included).
    int rebuilds() const { return rebuilds_; }
    // Rows built in this process; benchmarks compare.
    static inline long long builtContents = 0;

    // View state.
    bool hovering = false;
    bool choosingColor = false;
    bool dropTargeted = false;
    bool deviceTargeted = false;
    double rowWidth = 400.0;
    bool hoveringStrip() const;

    bool selected() const;
    FirstLineToggles toggles() const;
    // "<name>, <kind>" as screen readers hear the row.
    QString accessibleLabel() const;
    static QString kindName(const Track& track);
    // The drag data of this header: "track:" and the id.
    QMimeData* dragData() const;
    // The "R" explanation for a track's input.
    static QString armHelp(const TrackInput& input);

    TrackColorStrip* colorStrip() const { return strip_; }
    RenameableText* name() const { return name_; }
    FreezeBadge* badge() const { return badge_; }
    StateToggle* toggle(const QString& title) const;
    QWidget* meter() const { return meter_; }
    bool showsInputMeter() const { return inputMeter_; }
    QString gainText() const;
    QString busText() const;

    // The row's context menu, built from its inputs and the session's state at this moment.
    std::unique_ptr<QMenu> menu();
    // Shows the menu of a secondary click; tests replace it to read the menu without showing it.
    std::function<void(QMenu& menu, QPoint globalPosition)> showMenu;
    // Opens the colour choice for the action tracks of this row.
    void chooseColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuild();
    void makeName();
    void refreshState();
    void relayout();
    void placeMeter();
    void clearDrop();
    Inputs inputs_;
    int rebuilds_ = 0;
    TrackColorStrip* strip_;
    RenameableText* name_ = nullptr;
    Explained* nameHelp_ = nullptr;
    std::array<Explained*, 5> toggleHelp_{};
    FreezeBadge* badge_;
    std::array<StateToggle*, 5> toggles_{};
    QWidget* meter_ = nullptr;
    bool inputMeter_ = false;
    QPoint pressAt_;
    bool pressed_ = false;
};

} // namespace quorl::studio
