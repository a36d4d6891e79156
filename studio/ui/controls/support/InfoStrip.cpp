/*
 * Shows the hovered control's description in a strip, and key hints while there is none. An event
 * filter on each explained view turns Enter, Leave and Hide into calls on one process-wide stack
 * of entries, whose last one is shown. A change of the shown entry is signalled to the strip's
 * view, which repaints from the shared state. While entries are on the stack, a poll checks that
 * the pointer is still over a window and the application active, and clears the stack otherwise.
 * Leaving the last entry hides it after a pause, so a move to a neighbouring control need not
 * flash the hints.
 */
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/QtTimerService.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"

#include <algorithm>

namespace quorl::studio {

namespace {

const QString separator = QStringLiteral("   \u00B7   ");

// Screen readers skip the strip: what it says is the hovered control's own description.
class SilentStrip final : public QAccessibleWidget {
public:
    explicit SilentStrip(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

// Tests the frame, so a pointer on a window's title bar still counts as over it.
bool overOurWindow(QPoint point) {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->frameGeometry().contains(point)) return true;
    return false;
}

} // namespace

InfoStrip::InfoStrip() {
    // The cast fails without a GUI application, and then there is no state change to follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) clear();
        });
}

InfoStrip& InfoStrip::shared() {
    static InfoStrip* strip = new InfoStrip; // lives as long as the process: views leave it late
    return *strip;
}

void InfoStrip::setEnvironment(Environment environment) {
    auto& strip = shared();
    // Both timers may run on the old environment's timer service, so they stop before it is
    // replaced.
    strip.pendingHide_.cancel();
    strip.watch_.cancel();
    strip.environment_ = std::move(environment);
}

void InfoStrip::setHidePause(std::optional<std::chrono::nanoseconds> pause) { shared().hidePause_ = pause; }

TimerService& InfoStrip::timers() {
    if (environment_.timers != nullptr) return *environment_.timers;
    // Made on first need, so an environment that brings its own timers never creates this one.
    if (!ownTimers_) ownTimers_ = std::make_unique<QtTimerService>();
    return *ownTimers_;
}

bool InfoStrip::enabled() {
    const Preferences* preferences = shared().environment_.preferences;
    if (preferences == nullptr) return true;
    // Only a stored Boolean counts; anything else reads as the default.
    return preferences->optionalBoolean("pref.infoStrip").value_or(true);
}

InfoStripView* InfoStrip::view() const { return static_cast<InfoStripView*>(view_.data()); }

void InfoStrip::setShown(std::optional<Entry> entry) {
    // Entering the same entry again causes no signal and so no repaint.
    if (shown_ == entry) return;
    shown_ = std::move(entry);
    emit shownChanged();
}

void InfoStrip::show() {
    const bool on = enabled();
    // The last entry entered wins: after A and then B the strip shows B, and leaving B brings A
    // back. With the preference off nothing is shown, though the stack is still kept.
    setShown(on && !stack_.empty() ? std::optional<Entry>(stack_.back()) : std::nullopt);
}

void InfoStrip::enter(const Entry& entry) {
    if (entry.empty()) return;
    auto& strip = shared();
    strip.pendingHide_.cancel();
    // Entries are compared by value, so one entered twice is on the stack once and moves to the
    // end.
    std::erase(strip.stack_, entry);
    strip.stack_.push_back(entry);
    strip.show();
    strip.startWatching();
}

void InfoStrip::leave(const Entry& entry) {
    auto& strip = shared();
    // After clear() a view still sends its leave; its entry is gone by then, and no hide timer may
    // start for it.
    if (std::find(strip.stack_.begin(), strip.stack_.end(), entry) == strip.stack_.end()) return;
    std::erase(strip.stack_, entry);
    if (!strip.stack_.empty()) {
        strip.show();
        return;
    }
    const std::chrono::nanoseconds pause = strip.hidePause_.value_or(hideDelay);
    // Without a pause the strip empties at once, in this call, and needs no timer.
    if (pause <= std::chrono::nanoseconds(0)) {
        strip.pendingHide_.cancel();
        strip.setShown(std::nullopt);
        return;
    }
    strip.pendingHide_ = Timer(strip.timers(), strip.timers().singleShot(pause, [] {
        auto& s = shared();
        s.pendingHide_ = Timer();
        // The stack is looked at again when the timer fires, so an entry present by then keeps its
        // text.
        if (s.stack_.empty()) s.setShown(std::nullopt);
    }));
}

void InfoStrip::clear() {
    auto& strip = shared();
    strip.stack_.clear();
    strip.pendingHide_.cancel();
    strip.watch_.cancel();
    strip.setShown(std::nullopt);
}

void InfoStrip::startWatching() {
    // One poll serves however many entries come in; a second enter leaves it running.
    if (watch_.active()) return;
    watch_ = Timer(timers(), timers().poll(watchInterval, [] { shared().check(); }));
}

void InfoStrip::check() {
    // leave() does not stop the poll, so it ends itself at the first tick that finds the stack
    // empty.
    if (stack_.empty()) {
        watch_.cancel();
        return;
    }
    const QPoint at = environment_.pointer ? environment_.pointer() : QCursor::pos();
    const bool over = environment_.overWindow ? environment_.overWindow(at) : overOurWindow(at);
    const bool active = environment_.active ? environment_.active()
                                            : QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Catches a pointer that went away without a Leave event reaching the view, which would
    // otherwise leave its entry on the stack.
    if (!over || !active) clear();
}

QString tooltipText(const InfoStrip::Entry& entry) {
    if (entry.title.isEmpty()) return entry.text;
    if (entry.text.isEmpty()) return entry.title;
    return entry.title + QStringLiteral(": ") + entry.text;
}

Explained::Explained(QWidget* view, InfoStrip::Entry entry, bool tooltip)
    : QObject(view), view_(view), entry_(std::move(entry)), tooltip_(tooltip) {
    // As a child of the view this object is deleted with it, so a caller of attach need not keep
    // the pointer.
    view->installEventFilter(this);
    if (tooltip_) view->setToolTip(tooltipText(entry_));
}

Explained* Explained::attach(QWidget* view, InfoStrip::Entry entry, bool tooltip) {
    return new Explained(view, std::move(entry), tooltip);
}

// A view deleted under the pointer may get no Leave, so its entry is taken off the stack here.
Explained::~Explained() { leaveStrip(); }

void Explained::leaveStrip() {
    // Leave and Hide can both come for one visit; the second finds the flag down and does nothing.
    if (!inside_) return;
    inside_ = false;
    InfoStrip::leave(entry_);
}

void Explained::setEntry(InfoStrip::Entry entry) {
    if (entry == entry_) return;
    const bool wasInside = inside_;
    // The old entry has to leave before it is overwritten, because the stack finds it by value.
    // With a pause set, the enter below cancels the hide that this may start, so the strip goes
    // straight from the old text to the new.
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
        // A view hidden under the pointer counts as left, since its description no longer applies.
        case QEvent::Hide:
            leaveStrip();
            break;
        default:
            break;
        }
    }
    // The event is just observed; returning true would keep it from the view.
    return false;
}

InfoStripView::InfoStripView(std::vector<Hint> hints, QWidget* parent) : QWidget(parent), hints_(std::move(hints)) {
    static const bool registered = [] {
        registerAccessible(InfoStripView::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new SilentStrip(static_cast<QWidget*>(o)); });
        return true;
    }();
    (void)registered;
    // The strip lets the mouse through to whatever lies behind it, so it cannot become the hovered
    // control itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The width hint is ignored, so a long description is cut in painting rather than widening the
    // window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A view built later takes this place, and view() relies on the type stored here for its cast.
    InfoStrip::shared().view_ = this;
    connect(&InfoStrip::shared(), &InfoStrip::shownChanged, this, qOverload<>(&QWidget::update));
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, qOverload<>(&QWidget::update));
}

InfoStripView::~InfoStripView() = default;

void InfoStripView::setHints(std::vector<Hint> hints) {
    if (hints == hints_) return;
    hints_ = std::move(hints);
    update();
}

// Gives the line as pieces of text, each with a flag for emphasis. A shown entry replaces the
// hints entirely; painting and text() both read this list, so they agree on the wording.
std::vector<std::pair<QString, bool>> InfoStripView::runs() const {
    std::vector<std::pair<QString, bool>> result;
    if (const auto entry = InfoStrip::shared().shown()) {
        if (!entry->title.isEmpty()) {
            result.emplace_back(entry->title, true);
            if (!entry->text.isEmpty()) result.emplace_back(QStringLiteral("  "), false);
        }
        if (!entry->text.isEmpty()) result.emplace_back(entry->text, false);
        return result;
    }
    for (std::size_t i = 0; i < hints_.size(); ++i) {
        if (i > 0) result.emplace_back(separator, false);
        result.emplace_back(hints_[i].keys, true);
        result.emplace_back(QStringLiteral(" ") + hints_[i].action, false);
    }
    return result;
}

QString InfoStripView::text() const {
    QString line;
    for (const auto& run : runs()) line += run.first;
    return line;
}

void InfoStripView::paintEvent(QPaintEvent*) {
    ++paints_;
    const auto parts = runs();
    if (parts.empty()) return;
    const Palette& colors = ThemeStore::shared().palette();
    const QFont strong = controlFont(10.5, QFont::DemiBold), plain = controlFont(10.5);
    const QFontMetricsF strongMetrics(strong), plainMetrics(plain);
    std::vector<qreal> widths;
    qreal total = 0;
    for (const auto& [text, emphasised] : parts) {
        // Each piece is measured in the font it is painted with, as the bold one is usually wider.
        widths.push_back((emphasised ? strongMetrics : plainMetrics).horizontalAdvance(text));
        total += widths.back();
    }
    QPainter painter(this);
    // Right-aligned while it fits; a longer line starts at the left edge and loses its tail.
    qreal x = std::max<qreal>(0, width() - total);
    // Centres the text's height: with a height of 24, an ascent of 10 and a descent of 3 the
    // baseline is at 15.5, leaving 5.5 above and below. Both fonts share it, so the pieces stand
    // on one line.
    const qreal baseline = (height() + plainMetrics.ascent() - plainMetrics.descent()) / 2;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const qreal room = width() - x;
        if (room <= 0) break;
        const bool emphasised = parts[i].second;
        const QFontMetricsF& metrics = emphasised ? strongMetrics : plainMetrics;
        painter.setFont(emphasised ? strong : plain);
        painter.setPen(paletteColor(emphasised ? colors.silver : colors.muted));
        // The first piece that does not fit is shortened with an ellipsis and ends the line, so
        // nothing is painted after the cut.
        const bool cut = widths[i] > room;
        const QString text = cut ? metrics.elidedText(boundedText(parts[i].first), Qt::ElideRight, room) : parts[i].first;
        painter.drawText(QPointF(x, baseline), text);
        if (cut) break;
        x += widths[i];
    }
}

} // namespace quorl::studio
