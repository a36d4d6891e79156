#include "studio/ui/controls/support/InfoStrip.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include "studio/ui/controls/support/Fonts.h"
#include "studio/model/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"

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

InfoStripView::InfoStripView(std::vector<Hint> hints, QWidget* parent) : QWidget(parent), hints_(std::move(hints)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&InfoStrip::shared(), &InfoStrip::shownChanged, this, qOverload<>(&QWidget::update));
}

void InfoStripView::setHints(std::vector<Hint> hints) {
    if (hints == hints_) return;
    hints_ = std::move(hints);
    update();
}

std::vector<std::pair<QString, bool>> InfoStripView::runs() const {
    std::vector<std::pair<QString, bool>> result;
    if (const auto entry = InfoStrip::shared().shown()) {
        if (!entry->title.isEmpty()) result.emplace_back(entry->title, true);
        if (!entry->text.isEmpty()) result.emplace_back(entry->text, false);
        return result;
    }
    for (const Hint& hint : hints_) {
        result.emplace_back(hint.keys, true);
        result.emplace_back(hint.action, false);
    }
    return result;
}

void InfoStripView::paintEvent(QPaintEvent*) {
    const auto parts = runs();
    if (parts.empty()) return;
    const Palette& colors = ThemeStore::shared().palette();
    const QFont strong = controlFont(10.5, QFont::DemiBold), plain = controlFont(10.5);
    const QFontMetricsF strongMetrics(strong), plainMetrics(plain);
    // Keys and their action sit 4 points apart, hints 12.
    std::vector<qreal> widths;
    qreal total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const qreal w = (parts[i].second ? strongMetrics : plainMetrics).horizontalAdvance(parts[i].first);
        widths.push_back(w);
        total += w + (i == 0 ? 0 : (i % 2 == 1 ? 4 : 12));
    }
    QPainter painter(this);
    qreal x = std::max<qreal>(0, width() - total);
    const qreal baseline = (height() + plainMetrics.ascent() - plainMetrics.descent()) / 2;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) x += i % 2 == 1 ? 4 : 12;
        const qreal room = width() - x;
        if (room <= 0) break;
        painter.setFont(parts[i].second ? strong : plain);
        painter.setPen(paletteColor(parts[i].second ? colors.silver : colors.muted));
        const QString text = (parts[i].second ? strongMetrics : plainMetrics).elidedText(parts[i].first, Qt::ElideRight, room);
        painter.drawText(QPointF(x, baseline), text);
        x += widths[i];
    }
}

} // namespace quorl::studio
