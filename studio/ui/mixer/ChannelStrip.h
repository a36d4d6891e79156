#pragma once

#include "studio/model/project/ProjectState.h"
#include "studio/model/project/TrackSlice.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QMimeData;
class QScrollArea;
class QVBoxLayout;

namespace quorl::studio {

class AutomatableControls;
class DeviceSlots;
class FreezeBadge;
class OutputPicker;
class SendSlots;
class Session;
class StateToggle;

// The inside of a channel strip: the header with the track's mark, name and freeze badge; the
// rack of inserts and sends (not in the compact form); volume and pan; the output picker; the
// arm, mute and solo toggles. It is rebuilt only when its inputs compare unequal; the track's
// colour and the armed tracks are followed without a rebuild, and the children that follow the
// session themselves (the meter, the inserts) do so without one either. Main thread only.
class StripContents final : public QWidget {
    Q_OBJECT
public:
    // Everything the contents are built from but the session and the colour.
    struct Inputs {
        Track track;
        TrackSlice slice;
        double natural = 0;
        double rackLimit = 0;
        bool showsPan = false;
        bool tiny = false;
        bool reservesSourceLine = false;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    StripContents(Session& session, Inputs inputs, QColor color, QWidget* parent = nullptr);

    // Rebuilds when the inputs differ from the last ones; true when it did.
    bool setInputs(const Inputs& inputs);
    void setColor(const QColor& color);
    // Takes the theme's colours again.
    void restyle();
    const Inputs& inputs() const { return inputs_; }
    // How often contents of any strip have been rebuilt since the program started.
    static long long rebuilds();

    QLabel* name() const { return name_; }
    QWidget* mark() const;
    QScrollArea* rack() const { return rack_; }
    DeviceSlots* devices() const { return devices_; }
    SendSlots* sends() const { return sends_; }
    AutomatableControls* controls() const { return controls_; }
    OutputPicker* output() const { return output_; }
    // The arm toggle is absent on a bus.
    StateToggle* arm() const { return arm_; }
    StateToggle* mute() const { return mute_; }
    StateToggle* solo() const { return solo_; }

private:
    class Mark;
    void build();
    void refreshToggles();

    Session& session_;
    Inputs inputs_;
    QColor color_;
    // What the children that cannot change it in place were made with.
    bool builtShowsPan_ = false;
    bool builtReserves_ = false;
    QVBoxLayout* column_ = nullptr;
    Mark* mark_ = nullptr;
    QLabel* name_ = nullptr;
    FreezeBadge* badge_ = nullptr;
    QScrollArea* rack_ = nullptr;
    DeviceSlots* devices_ = nullptr;
    SendSlots* sends_ = nullptr;
    AutomatableControls* controls_ = nullptr;
    OutputPicker* output_ = nullptr;
    StateToggle* arm_ = nullptr;
    StateToggle* mute_ = nullptr;
    StateToggle* solo_ = nullptr;
};

// One track's strip in the mixer, 96 points wide: its ground and border show the selection, a
// click selects (Shift extends, Ctrl toggles), the context menu acts on all selected tracks when
// this one is among several, and add-device drags started in the studio drop their device on
// the track. Made and updated only by the panel, which has it make its contents once it first
// scrolls into view: a strip never seen costs its ground and its inputs only. Main thread only.
class ChannelStrip final : public QWidget {
    Q_OBJECT
public:
    ChannelStrip(Session& session, Track track, TrackSlice slice, double rack, bool reservesSourceLine,
                 QWidget* parent = nullptr);
    static constexpr int width = 96;

    void setInputs(Track track, TrackSlice slice, double rack, bool reservesSourceLine);
    const Track& track() const { return track_; }
    // The contents, made now if the strip has not been in view yet.
    StripContents* contents();
    // Makes the contents if they are not made yet.
    void makeContents();
    bool hasContents() const { return contents_ != nullptr; }
    // The contents' widgets that take focus, in the order they were made.
    const std::vector<QPointer<QWidget>>& tabStops() const { return tabStops_; }
    bool selected() const;
    // Repaints the ground and border when the selection or the colour changed them.
    void refreshLook();
    bool dropTargeted() const { return dropTargeted_; }

    // The context menu as it would open now; the caller owns it.
    std::unique_ptr<QMenu> menu() const;
    // A drop of `data`: taken only while an add-device drag of ours runs and its text names a
    // device or an instrument, which the session then adds to this track on a later turn.
    bool take(const QMimeData& data, bool fromInside);
    // Replaces opening the menu on screen (tests read the menu instead).
    std::function<void(QMenu&, QPoint)> showMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    StripContents::Inputs contentInputs() const;
    void push();

    Session& session_;
    Track track_;
    TrackSlice slice_;
    double rack_;
    bool reservesSourceLine_;
    bool dropTargeted_ = false;
    QVBoxLayout* pad_ = nullptr;
    StripContents* contents_ = nullptr;
    std::vector<QPointer<QWidget>> tabStops_;
    // What the ground and border were last drawn from.
    struct Look {
        bool selected = false, bus = false;
        unsigned rgba = 0;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look_;
    // The ground and border as last drawn, and what they were drawn from.
    struct Ground {
        QSize size;
        qreal dpr = 0;
        unsigned ground = 0, border = 0, accent = 0;
        friend bool operator==(const Ground&, const Ground&) = default;
    };
    Ground groundKey_;
    QPixmap groundImage_;
};

} // namespace quorl::studio
