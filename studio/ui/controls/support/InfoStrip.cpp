#include "studio/ui/controls/support/InfoStrip.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace quorl::studio {

InfoStrip::InfoStrip() {
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(hideDelayMs);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { show(std::nullopt); });
}

InfoStrip& InfoStrip::shared() {
    static InfoStrip* strip = new InfoStrip; // lives as long as the process: views leave it late
    return *strip;
}

void InfoStrip::show(std::optional<Entry> entry) {
    if (shown_ == entry) return;
    shown_ = std::move(entry);
    emit shownChanged();
}

void InfoStrip::enter(const Entry& entry) {
    if (entry.empty()) return;
    auto& strip = shared();
    strip.hideTimer_.stop();
    std::erase(strip.stack_, entry);
    strip.stack_.push_back(entry);
    strip.show(entry);
}

void InfoStrip::leave(const Entry& entry) {
    auto& strip = shared();
    const auto found = std::find(strip.stack_.begin(), strip.stack_.end(), entry);
    if (found == strip.stack_.end()) return;
    strip.stack_.erase(found);
    if (!strip.stack_.empty())
        strip.show(strip.stack_.back());
    else
        strip.hideTimer_.start();
}

QString tooltipText(const InfoStrip::Entry& entry) {
    if (entry.title.isEmpty()) return entry.text;
    if (entry.text.isEmpty()) return entry.title;
    return entry.title + QStringLiteral(": ") + entry.text;
}

Explained::Explained(QWidget* view, InfoStrip::Entry entry, bool tooltip)
    : QObject(view), view_(view), entry_(std::move(entry)), tooltip_(tooltip) {
    view->installEventFilter(this);
    if (tooltip_) view->setToolTip(tooltipText(entry_));
}

Explained* Explained::attach(QWidget* view, InfoStrip::Entry entry, bool tooltip) {
    return new Explained(view, std::move(entry), tooltip);
}

Explained::~Explained() { leaveStrip(); }

void Explained::leaveStrip() {
    if (!inside_) return;
    inside_ = false;
    InfoStrip::leave(entry_);
}

void Explained::setEntry(InfoStrip::Entry entry) {
    if (entry == entry_) return;
    const bool wasInside = inside_;
    leaveStrip();
    entry_ = std::move(entry);
    if (tooltip_) view_->setToolTip(tooltipText(entry_));
    if (wasInside) {
        inside_ = true;
        InfoStrip::enter(entry_);
    }
}

bool Explained::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        switch (event->type()) {
        case QEvent::Enter:
            inside_ = true;
            InfoStrip::enter(entry_);
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            leaveStrip();
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace quorl::studio
