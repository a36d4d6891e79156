#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "studio/model/remote/RemoteDevice.h"

class QLabel;
class QPushButton;

namespace quorl::studio {

class RemoteListener;
class ThemedChoiceButton;

// One paired remote in the remote settings: its symbol (in the accent while connected), its
// name over how it is connected or when it was last seen, its access and "Forget". A change of
// access or a forget ends the remote's API links and performance streams at once, so that it
// never goes on working under the access it had. Main thread only; the listener outlives it.
class DeviceRow final : public QWidget {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;
    using Clock = std::function<Time()>;

    DeviceRow(RemoteDevice device, std::optional<std::string> link, RemoteListener& remote, Clock clock,
              QWidget* parent = nullptr);

    // "ipad" when the model says "iPad" (in that case), else "iphone".
    static QString symbol(const RemoteDevice& device);
    // "Connected · USB" while linked; the model when never seen; else "Last seen 5 minutes ago".
    static QString detail(const RemoteDevice& device, const std::optional<std::string>& link, Time now);
    // An English relative date in words: "now", "5 minutes ago", "yesterday", "last week"…
    static QString relative(Time then, Time now);

    // Shows the device and link as the listener now has them.
    void present(RemoteDevice device, std::optional<std::string> link);

    // What the access choice and "Forget" do.
    void choose(const std::string& word);
    void forget();

    const RemoteDevice& device() const { return device_; }
    const std::optional<std::string>& link() const { return link_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* detailLabel() const { return detail_; }
    ThemedChoiceButton* access() const { return access_; }
    QPushButton* forgetButton() const { return forget_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshTexts();
    void makeAccess();
    static QFont controlFontFor(double points);

    RemoteDevice device_;
    std::optional<std::string> link_;
    RemoteListener& remote_;
    Clock clock_;
    QWidget* symbolSpace_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* detail_ = nullptr;
    ThemedChoiceButton* access_ = nullptr;
    QPushButton* forget_ = nullptr;
};

} // namespace quorl::studio
