/*
 * Builds the settings section for the companion link and keeps it in step with a listener it does
 * not own. The constructor makes the fixed widgets, connects the listener's change signals to four
 * show methods, then calls those once for the first picture. The pair button only asks the
 * listener to act; what appears afterwards comes back through the signals. The switch works
 * directly: it stores the choice, starts or stops the listener and shows or hides everything below
 * it.
 */
#include "studio/ui/settings/pages/RemoteSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <set>
#include <vector>

#include "studio/model/api/APIServer.h"
#include "studio/model/api/RemoteListener.h"
#include "studio/model/session/Session.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/settings/pages/DeviceRow.h"
#include "studio/ui/settings/pages/PairingPanel.h"
#include "studio/ui/settings/SettingRow.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/settings/Switch.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace {
constexpr const char* enabledKey = "remote.enabled";
// Passed to the listener when pairing begins. The panel is given the expiry the listener reports,
// not this length.
constexpr std::chrono::seconds pairingSeconds{120};
} // namespace

// The separator appears only between two parts: a port with 0 devices gives the port text alone,
// and no port with 2 devices gives "2 on USB".
QString RemoteSettings::status(std::optional<std::uint16_t> port, int usbDevices) {
    QStringList parts;
    if (port) parts.push_back(settingsText("Listening on port ") + QString::number(*port));
    if (usbDevices > 0) parts.push_back(QString::number(usbDevices) + settingsText(" on USB"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString RemoteSettings::status() const { return status(remote.port(), remote.usbDevices()); }

// Shows the stored choice but neither starts nor stops the listener; setRemoteEnabled does that.
RemoteSettings::RemoteSettings(RemoteListener& listener, Clock clock, QWidget* parent)
    : SettingsSection(
          settingsText("Quorl Remote"),
          settingsText("Open Quorl Remote on the device and pick this computer, or scan the code. Paired devices connect "
                       "over USB (preferred when a cable is in), peer-to-peer Wi-Fi or your network, encrypted with a "
                       "key only the two of you hold. Every change they make appears in History under their name."),
          parent),
      remote(listener), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    setObjectName(QStringLiteral("remoteSettings"));
    Preferences& preferences = remote.server()->session.preferences();
    enabled_ = preferences.boolean(enabledKey);

    const QString label = settingsText("Let iPhones and iPads you pair control ") + QString::fromStdString(Brand::name());
    switch_ = new Switch(label);
    // Set before the signal is connected, so that restoring a stored "on" does not run
    // setRemoteEnabled and start the listener.
    switch_->setChecked(enabled_);
    connect(switch_, &Switch::toggled, this, &RemoteSettings::setRemoteEnabled);
    add(new SettingRow(label, switch_));

    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    failure_ = settingsLabel(QString(), 11.5, QFont::Normal, &ThemeColors::muteAmber, true);
    failure_->setObjectName(QStringLiteral("remoteFailure"));
    column->addWidget(failure_);

    pairRow_ = new QWidget;
    auto* line = new QHBoxLayout(pairRow_);
    line->setContentsMargins(0, 0, 0, 0);
    pair_ = new QPushButton(settingsText("Pair a Device…"));
    connect(pair_, &QPushButton::clicked, this, [this] { remote.beginPairing(pairingSeconds); });
    line->addWidget(pair_);
    line->addStretch(1);
    status_ = settingsLabel(QString(), 11, QFont::Normal, &ThemeColors::dim, false);
    status_->setObjectName(QStringLiteral("remoteStatus"));
    line->addWidget(status_);
    column->addWidget(pairRow_);

    devices_ = new QWidget;
    auto* rows = new QVBoxLayout(devices_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    column->addWidget(devices_);
    add(body_);

    connect(&remote, &RemoteListener::failureChanged, this, &RemoteSettings::showFailure);
    connect(&remote, &RemoteListener::pairingChanged, this, &RemoteSettings::showPairing);
    connect(&remote, &RemoteListener::portChanged, this, &RemoteSettings::showStatus);
    connect(&remote, &RemoteListener::usbDevicesChanged, this, &RemoteSettings::showStatus);
    connect(&remote, &RemoteListener::devicesChanged, this, &RemoteSettings::showDevices);
    // A row shows its device's link, which is looked up in the connected list, so a change there
    // refreshes the rows too.
    connect(&remote, &RemoteListener::connectedChanged, this, &RemoteSettings::showDevices);

    body_->setVisible(enabled_);
    // The signals report later changes only; the state the listener already has must be fetched
    // here.
    showFailure();
    showPairing();
    showStatus();
    showDevices();
}

void RemoteSettings::setRemoteEnabled(bool on) {
    // After a click the switch already holds this value. For a call from code it is moved here
    // with its signals blocked, or its toggled signal would run this method a second time.
    if (switch_->isChecked() != on) {
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(on);
    }
    enabled_ = on;
    remote.server()->session.preferences().set(enabledKey, on);
    if (on) remote.start(std::nullopt, true);
    else remote.stop();
    body_->setVisible(on);
}

void RemoteSettings::showFailure() {
    const auto& failure = remote.failure();
    failure_->setText(failure ? QString::fromStdString(*failure) : QString());
    failure_->setVisible(failure.has_value());
}

void RemoteSettings::showPairing() {
    const auto& pairing = remote.pairing();
    // A panel is never updated in place: each change drops the old one and makes another if
    // pairing is open. Deletion is deferred because the panel's own callback calls endPairing,
    // which can lead back here while the panel is still running it.
    if (panel_ != nullptr) {
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    if (pairing) {
        panel_ = new PairingPanel(pairing->code, remote.pairingURL(), pairing->expires,
                                  [this] { remote.endPairing(); }, clock_);
        // The panel goes just above the pair row, which is hidden while pairing is open. The index
        // is looked up because an old panel awaiting deletion may still hold a place in the
        // column.
        auto* column = static_cast<QVBoxLayout*>(body_->layout());
        column->insertWidget(column->indexOf(pairRow_), panel_);
        panel_->show();
    }
    pairRow_->setVisible(!pairing);
}

void RemoteSettings::showStatus() { status_->setText(status()); }

void RemoteSettings::showDevices() {
    auto* column = static_cast<QVBoxLayout*>(devices_->layout());
    std::set<std::string> present;
    int index = 0;
    for (const RemoteDevice& device : remote.devices()) {
        // Rows are keyed by id, so a repeated id keeps its first entry and takes up no index.
        if (!present.insert(device.id).second) continue;
        std::optional<std::string> link;
        for (const auto& entry : remote.connected())
            if (entry.device == device.id) {
                // The first connected entry for the device decides; without one the link stays
                // empty and the row is given none.
                link = entry.link;
                break;
            }
        auto found = rows_.find(device.id);
        if (found == rows_.end()) {
            auto* row = new DeviceRow(device, link, remote, clock_);
            found = rows_.emplace(device.id, row).first;
        } else {
            found->second->present(device, link);
        }
        // Inserting a row that is already in the layout moves it. Places below index hold rows
        // already put in order, so going from A, B, C to C, A, B moves C to 0 and leaves A and B
        // following.
        column->insertWidget(index++, found->second);
        found->second->setVisible(true);
    }
    // Rows whose device is gone are removed after the others are placed; erase returns the next
    // iterator, so the loop advances by hand only past rows it keeps.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        // The row may be the one whose "Forget" is running: it goes once that returns.
        it->second->hide();
        it->second->setParent(nullptr);
        it->second->deleteLater();
        it = rows_.erase(it);
    }
}

} // namespace quorl::studio
