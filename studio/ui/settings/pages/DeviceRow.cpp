/*
 * Shows one paired device as a symbol, two lines of text, an access chooser and a Forget button.
 * The row works from its own copy of the device and its link, which present() replaces; the texts,
 * the symbol and the chooser's value are derived from that copy. A pick or Forget changes the
 * stored devices first, then tells the listener to reload them and to end the device's
 * connections. Neither action edits the row's copy, so new data has to arrive through present().
 */
#include "studio/ui/settings/pages/DeviceRow.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

#include "studio/model/api/APIServer.h"
#include "studio/model/remote/RemoteDevices.h"
#include "studio/model/api/RemoteListener.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/settings/ThemedChoice.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {
namespace devicerow {

// Sizes both the space kept in the layout and the drawing in paintEvent, so the two stay in step.
constexpr qreal symbolPoints = 17;

// A one-line plain text cut in the middle at the width it gets; the whole text stays the
// accessible name and tooltip.
class MiddleElided final : public QLabel {
public:
    MiddleElided() {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(30);
    }
    // Stores the whole text before cutting it, as elide() and sizeHint() both work from full_.
    void setFull(const QString& text) {
        full_ = text;
        setToolTip(text);
        setAccessibleName(text);
        elide();
    }
    const QString& full() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    // Measured from the whole text, since a hint taken from the shortened one would shrink with
    // each cut. The extra 2 makes up for the dropped fraction: 100.7 gives 102.
    QSize sizeHint() const override {
        return {static_cast<int>(QFontMetricsF(font()).horizontalAdvance(full_)) + 2, QLabel::sizeHint().height()};
    }

private:
    void elide() {
        const int room = contentsRect().width();
        // Before the first layout there may be no width yet; the whole text then stands until a
        // resize cuts it.
        setText(room <= 0 ? full_ : QFontMetricsF(font()).elidedText(full_, Qt::ElideMiddle, room));
    }
    QString full_;
};

QString plural(long long count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + settingsText(count == 1 ? one : many);
}

} // namespace devicerow

// Any model without "iPad" in it, an empty one included, gets the phone symbol.
QString DeviceRow::symbol(const RemoteDevice& device) {
    return device.model.find("iPad") != std::string::npos ? QStringLiteral("ipad") : QStringLiteral("iphone");
}

// Each limit is reached only when the smaller ones have failed, and divisions round down: 90
// seconds reads "1 minute ago". Days are spans of 24 hours, not calendar days, so "yesterday"
// means 24 to 48 hours back.
QString DeviceRow::relative(Time then, Time now) {
    using devicerow::plural;
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
    // A last-seen time ahead of this clock (another clock's) reads as now.
    if (seconds < 1) return settingsText("now");
    if (seconds < 60) return plural(seconds, "second ago", "seconds ago");
    if (seconds < 3600) return plural(seconds / 60, "minute ago", "minutes ago");
    if (seconds < 86400) return plural(seconds / 3600, "hour ago", "hours ago");
    const long long days = seconds / 86400;
    if (days == 1) return settingsText("yesterday");
    if (days < 7) return plural(days, "day ago", "days ago");
    // Below 14 days it is "last week"; 20 days give 20 / 7 = 2, "2 weeks ago".
    if (days < 30) return days < 14 ? settingsText("last week") : plural(days / 7, "week ago", "weeks ago");
    // 45 days read "last month", while 364 days give 364 / 30 = 12, "12 months ago".
    if (days < 365) return days < 60 ? settingsText("last month") : plural(days / 30, "month ago", "months ago");
    return days < 730 ? settingsText("last year") : plural(days / 365, "year ago", "years ago");
}

// A live link wins over the last-seen time, and a device never seen shows its model instead.
QString DeviceRow::detail(const RemoteDevice& device, const std::optional<std::string>& link, Time now) {
    if (link) return settingsText("Connected · ") + QString::fromStdString(*link);
    if (!device.lastSeen) return QString::fromStdString(device.model);
    return settingsText("Last seen ") + relative(*device.lastSeen, now);
}

// The parameters are moved from here, so the body reads device_ and link_. An empty clock is
// replaced by the system's; another one lets a caller fix what "now" is.
DeviceRow::DeviceRow(RemoteDevice device, std::optional<std::string> link, RemoteListener& remote, Clock clock,
                     QWidget* parent)
    : QWidget(parent), device_(std::move(device)), link_(std::move(link)), remote_(remote),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    setObjectName(QStringLiteral("remoteDevice:") + QString::fromStdString(device_.id));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);

    const int side = static_cast<int>(std::ceil(SymbolImages::side(devicerow::symbolPoints)));
    // An empty widget that only reserves room in the layout; paintEvent draws the symbol over its
    // place.
    symbolSpace_ = new QWidget;
    symbolSpace_->setFixedSize(side, side);
    symbolSpace_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(symbolSpace_);

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* name = new devicerow::MiddleElided;
    name->setFont(controlFontFor(12.5));
    tintSettingsText(*name, &ThemeColors::silver);
    name_ = name;
    auto* detailText = new devicerow::MiddleElided;
    detailText->setFont(controlFontFor(10.5));
    tintSettingsText(*detailText, &ThemeColors::dim);
    detail_ = detailText;
    column->addWidget(name_);
    column->addWidget(detail_);
    row->addLayout(column, 1);
    row->addSpacing(4);

    forget_ = new QPushButton(settingsText("Forget"));
    connect(forget_, &QPushButton::clicked, this, &DeviceRow::forget);
    // Needs the row's layout and forget_ to exist. The button is not in the layout yet, so the
    // chooser is appended and Forget then follows it.
    makeAccess();
    row->addWidget(forget_);
    refreshTexts();
}

QFont DeviceRow::controlFontFor(double points) { return controlFont(points); }

void DeviceRow::makeAccess() {
    using Choice = ThemedChoice<std::string>;
    std::vector<Choice::Option> options{{"project", settingsText("Whole Project")}, {"read", settingsText("Read Only")}};
    // Offered only while the device has track access, so that the chooser can show it as current;
    // picking it changes nothing, as choose() ignores the word.
    if (device_.access.kind == RemoteDevice::Access::Kind::track) options.push_back({"track", settingsText("Its Track")});
    auto* button = Choice::make(settingsText("Access for ") + QString::fromStdString(device_.name),
                                {[this] { return std::string(device_.access.word()); },
                                 [this](const std::string& word) { choose(word); }},
                                std::move(options));
    auto* row = static_cast<QHBoxLayout*>(layout());
    // A rebuild puts the new chooser in the old one's place. The old one is deleted later, so a
    // rebuild begun inside its own callback would not destroy it there.
    if (access_ != nullptr) {
        row->replaceWidget(access_, button);
        access_->hide();
        access_->deleteLater();
    } else {
        row->insertWidget(row->indexOf(forget_) < 0 ? row->count() : row->indexOf(forget_), button);
    }
    access_ = button;
}

void DeviceRow::present(RemoteDevice device, std::optional<std::string> link) {
    // Both comparisons need the old device, so they come before it is overwritten.
    const bool wasTrack = device_.access.kind == RemoteDevice::Access::Kind::track;
    const bool renamed = device.name != device_.name;
    device_ = std::move(device);
    link_ = std::move(link);
    // The chooser's name and titles are fixed when it is made, so a new device name or a change to
    // or from track access needs a new one; otherwise reading the value again is enough.
    if (renamed || wasTrack != (device_.access.kind == RemoteDevice::Access::Kind::track)) makeAccess();
    else access_->refresh();
    refreshTexts();
}

void DeviceRow::refreshTexts() {
    static_cast<devicerow::MiddleElided*>(name_)->setFull(QString::fromStdString(device_.name));
    static_cast<devicerow::MiddleElided*>(detail_)->setFull(detail(device_, link_, clock_()));
    symbolSpace_->setAccessibleName(symbol(device_));
    // The symbol is painted by the row itself, so a changed model or link shows only after a
    // repaint.
    update();
}

void DeviceRow::choose(const std::string& word) {
    // A track access is only ever granted by the phone's own pairing, never from here.
    if (word != "project" && word != "read") return;
    Preferences& preferences = remote_.server()->session.preferences();
    // Copied so that the calls below do not depend on device_, which present() can replace.
    const std::string id = device_.id;
    // Starts from the stored record rather than the row's copy, so that saving the new access does
    // not write back other details that are out of date.
    auto fresh = RemoteDevices::device(preferences, id);
    if (!fresh) return; // forgotten elsewhere meanwhile: nothing to write back
    fresh->access = word == "project" ? RemoteDevice::Access::project() : RemoteDevice::Access::read();
    if (!RemoteDevices::save(preferences, *fresh)) {
        // Nothing was stored, so the chooser goes back to the access in device_ and the device
        // stays connected.
        access_->refresh();
        return;
    }
    remote_.reloadDevices();
    // Its links and streams end so that its next connection works under the new access only.
    remote_.disconnect(id);
    remote_.endPerformances(id);
}

// The record is removed and the list reloaded before the links are cut; in the other order a
// device could reconnect while it was still known.
void DeviceRow::forget() {
    Preferences& preferences = remote_.server()->session.preferences();
    const std::string id = device_.id;
    RemoteDevices::remove(preferences, id);
    remote_.reloadDevices();
    remote_.disconnect(id);
    remote_.endPerformances(id);
    remote_.relisten();
}

void DeviceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemeColors& colors = ThemeColors::current();
    // The accent colour marks a connected device, the dim one a device without a link.
    const QColor ink = link_ ? colors.accent : colors.dim;
    const QString name = symbol(device_);
    const QRectF space(symbolSpace_->geometry());
    SymbolImages::draw(painter, space.center(), name, devicerow::symbolPoints, ink);
}

} // namespace quorl::studio
