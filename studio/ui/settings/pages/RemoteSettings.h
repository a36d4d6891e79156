#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "studio/ui/settings/SettingsSection.h"

class QLabel;
class QPushButton;

namespace quorl::studio {

class DeviceRow;
class PairingPanel;
class RemoteListener;
class Switch;

// The "Quorl Remote" section of the Connections page: the switch that runs the companion link
// (stored as "remote.enabled", read once when the section is made) and, only while it is on,
// the listener's failure, the open pairing window or "Pair a Device…" with the status, and one
// row per paired remote. Everything but the switch follows the listener's change signals.
// Main thread only; the listener outlives the section.
class RemoteSettings final : public SettingsSection {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;
    using Clock = std::function<Time()>;

    // `clock` gives the countdown's and the last-seen texts' time; the system clock when empty.
    explicit RemoteSettings(RemoteListener& remote, Clock clock = {}, QWidget* parent = nullptr);

    // "Listening on port 47809 · 1 on USB"; each part only when it applies; empty when none does.
    static QString status(std::optional<std::uint16_t> port, int usbDevices);
    QString status() const;

    RemoteListener& remote;
    bool enabled() const { return enabled_; }
    void setRemoteEnabled(bool on); // what flipping the switch does

    Switch* enabledSwitch() const { return switch_; }
    QLabel* failureLabel() const { return failure_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* pairButton() const { return pair_; }
    PairingPanel* pairingPanel() const { return panel_; }
    const std::map<std::string, DeviceRow*>& deviceRows() const { return rows_; }

private:
    void showFailure();
    void showPairing();
    void showStatus();
    void showDevices();

    Clock clock_;
    bool enabled_ = false;
    Switch* switch_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* failure_ = nullptr;
    QWidget* pairRow_ = nullptr;
    QPushButton* pair_ = nullptr;
    QLabel* status_ = nullptr;
    PairingPanel* panel_ = nullptr;
    QWidget* devices_ = nullptr;
    std::map<std::string, DeviceRow*> rows_;
};

} // namespace quorl::studio
