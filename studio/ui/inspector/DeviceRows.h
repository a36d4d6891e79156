#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/inspector/InspectorParts.h"

class QMenu;
class QPushButton;

namespace quorl::studio {

class ChoiceRow;
class ParameterSlider;
class ToolButton;

// A device's name that drags the device ("quorl-device:" and its id) when pulled.
class DeviceNameLabel final : public QLabel {
    Q_OBJECT
public:
    DeviceNameLabel(Processor device, QWidget* parent = nullptr);
    DeviceDrag::Exec dragExec; // replaces the platform's drag loop (tests)

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Processor device_;
    std::optional<QPoint> press_;
};

// The card of one device in the inspector's device list: it takes device drops (a reorder of
// another device of the stage, or a new device placed before, after or instead of this one), and
// its context menu holds the device's order items.
class DeviceRowCard : public InspectorCard {
    Q_OBJECT
public:
    DeviceRowCard(Session& session, Processor device, QWidget* parent = nullptr);
    const Processor& device() const { return device_; }
    // Whether the row shows `device` (the same id) as the session now has it: nothing it shows
    // changed, or the change was pushed into the row in place. False: build the row anew.
    virtual bool take(const Processor& device);
    std::optional<Devices::DevicePlacement> placement() const { return placement_; }
    std::unique_ptr<QMenu> menu() const;
    std::function<void(QMenu&, QPoint)> showMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Everything a row shows of its device and of the session around it.
    struct Look {
        Processor device;
        std::string status;
        bool missing = false, stopped = false, loaded = false;
        bool windowShown = false;
        std::int64_t pairs = 0, inMixer = 0;
        bool acceptsSidechain = false;
        std::string sidechainLabel;
        RGBColor color;
        bool expanded = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look lookOf(const Processor& device) const;

    Session& session_;
    Processor device_;
    Look look_;

private:
    std::optional<Devices::DevicePlacement> placement_;
};

// A hosted plug-in or built-in device: power, name, status line ("Not installed · settings
// kept", "Stopped working · the rest plays on", the role and format, "Loading…"), "Reload" for a
// stopped one, its window and removal; once loaded, its extra outputs, its sidechain chooser and
// the generic parameter list.
class PluginRow final : public DeviceRowCard {
    Q_OBJECT
public:
    PluginRow(Session& session, Processor device, QWidget* parent = nullptr);
    // By the shared catalogue.
    static std::string roleLabel(const Processor& device);

    QAbstractButton* powerButton() const { return power_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* reloadButton() const { return reload_; }
    ToolButton* windowButton() const { return window_; }
    ToolButton* removeButton() const { return remove_; }
    QLabel* outputsLabel() const { return outputs_; }
    QPushButton* addChannelsButton() const { return addChannels_; }
    ChoiceRow* sidechainRow() const { return sidechain_; }
    QWidget* parameters() const { return parameters_; }

private:
    QAbstractButton* power_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* reload_ = nullptr;
    ToolButton* window_ = nullptr;
    ToolButton* remove_ = nullptr;
    QLabel* outputs_ = nullptr;
    QPushButton* addChannels_ = nullptr;
    ChoiceRow* sidechain_ = nullptr;
    QWidget* parameters_ = nullptr;
};

// A sampler: its symbol in the track's colour, name, "N zone(s) · mode", "Edit" (the track
// alone selected, then the dock's instrument panel), its window and removal.
class SamplerRow final : public DeviceRowCard {
    Q_OBJECT
public:
    SamplerRow(Session& session, Processor device, QWidget* parent = nullptr);
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* editButton() const { return edit_; }
    ToolButton* windowButton() const { return window_; }

private:
    QLabel* summary_ = nullptr;
    QPushButton* edit_ = nullptr;
    ToolButton* window_ = nullptr;
};

// A built-in one-parameter device such as the trim: name, On/Off, removal and its "Gain" slider
// (−24…+24 dB), previewed on the engine and committed as one "Trim" step unless unchanged.
class SimpleDeviceRow final : public DeviceRowCard {
    Q_OBJECT
public:
    SimpleDeviceRow(Session& session, Processor device, QWidget* parent = nullptr);
    // A new value alone moves the slider; anything else builds the row anew.
    bool take(const Processor& device) override;
    QPushButton* switchButton() const { return switch_; }
    QLabel* nameLabel() const { return name_; }
    ParameterSlider* gainSlider() const { return gain_; }

private:
    QPushButton* switch_ = nullptr;
    QLabel* name_ = nullptr;
    ParameterSlider* gain_ = nullptr;
};

// The row a device gets: sampler, plug-in or simple.
DeviceRowCard* makeDeviceRow(Session& session, const Processor& device, QWidget* parent = nullptr);

} // namespace quorl::studio
