#pragma once

#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/mixer/DeviceChainModel.h"

#include <QWidget>

class QDragMoveEvent;
class QDropEvent;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMimeData;
class QVBoxLayout;

namespace quorl::studio {

class Session;

// Adds the model's items to `menu`: dividers as separators, disabled titles, children as
// submenus, each item running `run` with its command. Titles stay plain text.
void fillDeviceMenu(QMenu& menu, const DeviceMenu& items, const std::function<void(const DeviceCommand&)>& run);
// Carries out one command on the session; a new sampler or drum kit has its window opened.
void runDeviceCommand(Session& session, const DeviceCommand& command);

// The order items of a device's menu, appended to `menu` (nothing for a stage of one).
void DeviceOrderMenu(QMenu& menu, Session& session, const Processor& device);
// The "Sidechain" submenu, only for a device that takes a key.
void SidechainMenu(QMenu& menu, Session& session, const Processor& device);
// The sidechain items themselves, for any chooser.
void SidechainItems(QMenu& menu, Session& session, const Processor& device);

// How a device row takes drops. A move is offered only for our own row drags (the private
// type beside the text, from inside the application) naming another device of the target's
// track and stage; an add only while an add-device drag of ours is under way and its text
// names a device or instrument. Anything else is ignored, so a foreign program is never told
// its text was taken.
struct DeviceDrop {
    static DropMode mode() { return DeviceDrag::current() ? DropMode::add : DropMode::reorder; }
    // Whether the data, from inside the application or not, would be taken on `target`.
    static bool proposes(Session& session, const Processor& target, const QMimeData& data, bool fromInside);
    // Runs the drop at `y` of a row `height` high; true only when the session did something.
    static bool perform(Session& session, const Processor& target, const QMimeData& data, bool fromInside, double y,
                        double height);
    // A drag over a row `height` high: accepts or ignores the event and gives the zone to draw,
    // none when the drag is refused.
    static std::optional<Placement> follow(Session& session, const Processor& target, QDragMoveEvent& event,
                                           double height);
    // The drop on such a row, accepted only when the session did something.
    static void take(Session& session, const Processor& target, QDropEvent& event, double height);
};

// The drag of a device row: "quorl-device:" and the id as text, our private type beside it;
// no add-device drag is current while it runs.
QMimeData* deviceDragData(const Processor& device);
Qt::DropAction deviceDragSource(QWidget& source, const Processor& device, const DeviceDrag::Exec& exec = {});

// One insert slot: the status dot, the label, the sidechain key for a device that takes one;
// a click opens the device, the context menu holds its commands; it drags and takes drops,
// drawing the drop line or the replace outline. `master` gives the master's plainer slot.
class DeviceSlotRow final : public QWidget {
    Q_OBJECT
public:
    DeviceSlotRow(Session& session, Processor device, bool master, QWidget* parent = nullptr);
    void setDevice(Processor device);
    const Processor& device() const { return device_; }
    SlotLook look() const;
    std::optional<Placement> placement() const { return placement_; }
    // The context menu as it would open now; the caller owns it.
    std::unique_ptr<QMenu> menu() const;
    std::function<void(QMenu&, QPoint)> showMenu;
    // The sidechain key's menu (for a plug-in that takes a key) and its hover text.
    bool takesKey() const { return takesKey_; }
    QString keyExplanation() const;
    // Replaces the platform's drag loop (tests).
    DeviceDrag::Exec dragExec;
    QSize sizeHint() const override { return {72, 17}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refreshTexts();
    void clicked();
    // Where the sidechain key sits, for a plug-in that takes a key; empty otherwise.
    QRectF keyArea() const;
    Session& session_;
    Processor device_;
    bool master_;
    std::optional<QPoint> press_;
    std::optional<Placement> placement_;
    bool takesKey_ = false;
};

// The dashed add-device button; a click builds the menu afresh and pops it up at the pointer.
class AddDeviceMenu final : public QWidget {
    Q_OBJECT
public:
    AddDeviceMenu(Session& session, std::string trackID, QWidget* parent = nullptr);
    void setCompact(bool compact);
    bool compact() const { return compact_; }
    std::unique_ptr<QMenu> menu() const;
    std::function<void(QMenu&, QPoint)> showMenu;
    QSize sizeHint() const override { return {72, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Session& session_;
    std::string trackID_;
    bool compact_ = false;
    bool hovering_ = false;
};

// The model the add-device menu reads for a track, from the session and the catalogue.
AddDeviceContext addDeviceContext(Session& session, const std::string& trackID);

// A track's insert rack: one slot per device in chain order, then the add button (compact once
// there is a device). Follows the session's state. On "@master" it is the master's inserts,
// which also take add-device drops on the whole rack. Main thread only.
class DeviceSlots final : public QWidget {
    Q_OBJECT
public:
    DeviceSlots(Session& session, std::string trackID, QWidget* parent = nullptr);
    std::vector<DeviceSlotRow*> rows() const { return rows_; }
    AddDeviceMenu* addButton() const { return add_; }
    bool dropTargeted() const { return dropTargeted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    Session& session_;
    std::string trackID_;
    std::vector<Processor> devices_;
    std::vector<DeviceSlotRow*> rows_;
    QVBoxLayout* stack_ = nullptr;
    AddDeviceMenu* add_ = nullptr;
    bool dropTargeted_ = false;
};

} // namespace quorl::studio
