/*
 * Keeps secondary windows attached to the studio window, so that they move, hide and come back
 * with it. A click on a pin attaches or detaches its window and saves the choice; attaching also
 * starts a single follower object, which filters the studio's events and acts on the windows found
 * attached at that moment. Levels, behaviour bits and the plug-in mark are stored on the windows,
 * while the follower, the preferences and the timers are shared by the whole process. Preferences
 * and timers may be unset: choices are then not saved, and the delayed re-show runs at once.
 */
#include "studio/ui/support/Attachment.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/TimerService.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quorl::studio {

namespace {

// Names of dynamic properties: the values live on the window itself and go away with it.
constexpr char levelProperty[] = "quorlWindowLevel";
constexpr char behaviorProperty[] = "quorlCollectionBehavior";
constexpr char followsProperty[] = "quorlFollowsStudio";
constexpr char detachedKey[] = "detachedWindows";

Preferences* preferences = nullptr;
TimerService* timers = nullptr;

// Watches the studio window and drives the followers.
class StudioFollower final : public QObject {
public:
    // Position and state are taken as they are now, so the first event is measured against the
    // moment following began.
    explicit StudioFollower(QWidget& studio) : studio_(&studio), origin_(studio.pos()), state_(studio.windowState()) {
        studio.installEventFilter(this);
    }
    QWidget* studio() const { return studio_.data(); }

    std::vector<QPointer<QWidget>> hidden;     // hidden with a minimised studio
    std::vector<QPointer<QWidget>> reshowing;  // hidden for a full-screen change

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == studio_) {
            if (event->type() == QEvent::Move) moved();
            else if (event->type() == QEvent::WindowStateChange)
                stateChanged();
            return false;
        }
        // A follower closed or destroyed while hidden never comes back.
        if (event->type() == QEvent::Close) forget(static_cast<QWidget*>(watched));
        return false;
    }

    void forget(QWidget* window) {
        auto drop = [window](std::vector<QPointer<QWidget>>& list) {
            std::erase_if(list, [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
        };
        drop(hidden);
        drop(reshowing);
    }

private:
    // Asked afresh on each studio event, so attaching or detaching a window takes effect at the
    // next one without bookkeeping.
    static std::vector<QWidget*> visibleFollowers(const QWidget* studio) {
        std::vector<QWidget*> result;
        for (QWidget* w : WindowRegistry::windows())
            if (w != studio && w->isVisible() && Attachment::isAttached(*w)) result.push_back(w);
        return result;
    }

    void moved() {
        const QPoint now = studio_->pos();
        // Moving the studio from (100, 100) to (130, 90) shifts each visible follower by (30,
        // -10), which keeps its offset from the studio.
        const QPoint delta = now - origin_;
        origin_ = now;
        if (delta.isNull()) return;
        for (QWidget* w : visibleFollowers(studio_)) w->move(w->pos() + delta);
    }

    void hideInto(std::vector<QPointer<QWidget>>& list) {
        list.clear();
        // Only windows visible now are recorded, so one that was hidden before is not shown later.
        // The filter lets a window's Close reach forget(); installing it again on the same window
        // adds no second one.
        for (QWidget* w : visibleFollowers(studio_)) {
            list.emplace_back(w);
            w->installEventFilter(this);
            w->hide();
        }
    }

    static void showAgain(std::vector<QPointer<QWidget>>& list) {
        // The list is emptied before the first show(), so handlers that run inside it can call
        // forget() without disturbing this loop. The copies are QPointers, so a window destroyed
        // on the way is skipped.
        auto windows = std::move(list);
        list.clear();
        for (const auto& w : windows)
            if (!w.isNull()) w->show();
        WindowLevels::raiseInOrder();
    }

    // Compared with the state last seen, so a change reported twice acts once.
    void stateChanged() {
        const Qt::WindowStates before = state_;
        const Qt::WindowStates now = studio_->windowState();
        state_ = now;
        // Minimising and restoring are tested first and return, so a change that also flips the
        // full-screen bit is handled as minimising or restoring alone.
        if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized)) {
            hideInto(hidden);
            return;
        }
        if (!(now & Qt::WindowMinimized) && (before & Qt::WindowMinimized)) {
            showAgain(hidden);
            return;
        }
        if ((now & Qt::WindowFullScreen) != (before & Qt::WindowFullScreen)) {
            hideInto(reshowing);
            // The callback holds a QPointer rather than this, so it does nothing once the follower
            // is deleted.
            QPointer<StudioFollower> guard(this);
            auto show = [guard] {
                if (guard) showAgain(guard->reshowing);
            };
            if (timers != nullptr) timer_ = Timer(*timers, timers->singleShot(Attachment::fullScreenReshow, show));
            else show();
        }
    }

    QPointer<QWidget> studio_;
    QPoint origin_;
    Qt::WindowStates state_;
    Timer timer_;
};

StudioFollower*& follower() {
    static StudioFollower* current = nullptr;
    return current;
}

std::vector<std::string> detachedList() {
    if (preferences == nullptr) return {};
    // A missing list reads as empty, so no window counts as detached until a choice is saved.
    return preferences->textList(detachedKey).value_or(std::vector<std::string>{});
}

} // namespace

// ---------------------------------------------------------------- levels and behaviours

int WindowLevels::level(const QWidget& window) { return window.property(levelProperty).toInt(); }
void WindowLevels::setLevel(QWidget& window, int level) { window.setProperty(levelProperty, level); }

void WindowLevels::raiseInOrder() {
    std::vector<QWidget*> windows;
    for (QWidget* w : WindowRegistry::windows())
        if (w->isVisible()) windows.push_back(w);
    std::stable_sort(windows.begin(), windows.end(),
                     [](const QWidget* a, const QWidget* b) { return level(*a) < level(*b); });
    // Raising in ascending order leaves the highest level on top: levels 3, 0 and 5 give raise()
    // on the 3, then on the 5. Windows at normal level are sorted too but not raised.
    for (QWidget* w : windows)
        if (level(*w) > normal) w->raise();
}

unsigned Collection::behavior(const QWidget& window) { return window.property(behaviorProperty).toUInt(); }
void Collection::setBehavior(QWidget& window, unsigned bits) { window.setProperty(behaviorProperty, bits); }

bool PluginPanels::followsStudio(const QWidget& window) { return window.property(followsProperty).toBool(); }
void PluginPanels::setFollowsStudio(QWidget& window, bool follows) { window.setProperty(followsProperty, follows); }

// ---------------------------------------------------------------- attachment

void Attachment::setPreferences(Preferences* p) { preferences = p; }
void Attachment::setTimers(TimerService* t) { timers = t; }

QWidget* Attachment::studio() { return WindowRegistry::firstWithPrefix("studio"); }

bool Attachment::isAttached(const QWidget& window) {
    if (isPluginPanel(window)) return PluginPanels::followsStudio(window);
    const QWidget* s = studio();
    if (s == nullptr || &window == s) return false;
    const QWindow* handle = window.windowHandle();
    // The null check on the parent matters: with no native studio window both sides could be null
    // and compare equal, and a loose window would count as attached.
    return handle != nullptr && handle->transientParent() != nullptr &&
           handle->transientParent() == s->windowHandle();
}

void Attachment::attach(QWidget& window) {
    unsigned bits = Collection::behavior(window);
    bits |= Collection::fullScreenAuxiliary | Collection::fullScreenNone;
    bits &= ~Collection::fullScreenPrimary;
    Collection::setBehavior(window, bits);
    // A plug-in window gets the mark and no transient parent. The mark holds even without a
    // studio, but nothing is followed until a later followStudio() finds one.
    if (isPluginPanel(window)) {
        PluginPanels::setFollowsStudio(window, true);
        Collection::setBehavior(window, Collection::behavior(window) | Collection::canJoinAllSpaces);
        followStudio();
        return;
    }
    QWidget* s = studio();
    if (s == nullptr || &window == s) return;
    // Both need native windows for the relation; a level survives it untouched.
    (void)s->winId();
    (void)window.winId();
    if (window.windowHandle()->transientParent() != s->windowHandle())
        window.windowHandle()->setTransientParent(s->windowHandle());
    followStudio();
}

void Attachment::detach(QWidget& window) {
    if (isPluginPanel(window)) PluginPanels::setFollowsStudio(window, false);
    // Without a native window there is no transient parent to clear. The follower needs no notice,
    // as it asks isAttached() at each event.
    if (QWindow* handle = window.windowHandle()) handle->setTransientParent(nullptr);
    unsigned bits = Collection::behavior(window);
    bits &= ~Collection::fullScreenAuxiliary;
    bits &= ~Collection::canJoinAllSpaces;
    Collection::setBehavior(window, bits);
}

void Attachment::center(QWidget& window) {
    const QSize size = window.frameGeometry().size();
    if (QWidget* s = studio()) {
        // For a studio frame at (100, 100) of 1200 × 800 and a window of 400 × 300, the centre is
        // (700, 500) and the window goes to (500, 310). Both sizes include the window frame.
        const QPointF mid = QRectF(s->frameGeometry()).center();
        // 40 points above the centre: up is smaller y here.
        window.move(static_cast<int>(std::lround(mid.x() - size.width() * 0.5)),
                    static_cast<int>(std::lround(mid.y() - size.height() * 0.5 - 40)));
        return;
    }
    QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window.move(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
}

void Attachment::remember(const std::string& identifier, bool detached) {
    if (preferences == nullptr) return;
    const auto list = detachedList();
    // The set drops duplicates and sorts, so repeating a choice stores the same list.
    std::set<std::string> set(list.begin(), list.end());
    if (detached) set.insert(identifier);
    else set.erase(identifier);
    preferences->setTextList(detachedKey, std::vector<std::string>(set.begin(), set.end()));
}

bool Attachment::listedAsDetached(const std::string& identifier) {
    const auto list = detachedList();
    return std::find(list.begin(), list.end(), identifier) != list.end();
}

void Attachment::followStudio() {
    QWidget* s = studio();
    if (s == nullptr) return;
    StudioFollower*& current = follower();
    // Keeping the follower for the same studio also keeps its lists of hidden windows; a new one
    // would start empty and those windows would not come back.
    if (current != nullptr && current->studio() == s) return;
    // Deleting emits destroyed at once and its handler clears this slot, so it has to come before
    // the assignment; afterwards it would wipe the new pointer.
    delete current;
    current = new StudioFollower(*s);
    current->setParent(s); // goes with its studio
    // When the studio is destroyed its child follower goes too, and clearing the slot keeps later
    // calls from reaching a dead object.
    QObject::connect(current, &QObject::destroyed, [] { follower() = nullptr; });
}

std::vector<QWidget*> Attachment::hiddenWithStudio() {
    std::vector<QWidget*> result;
    if (StudioFollower* f = follower())
        for (const auto& w : f->hidden)
            if (!w.isNull()) result.push_back(w.data());
    return result;
}

void Attachment::reset() {
    delete follower();
    follower() = nullptr;
}

TitleAccessory* Attachment::addPin(QWidget& window, const std::string& identifier, QWidget* extra) {
    auto* row = new QWidget(&window);
    row->setObjectName(QStringLiteral("pinRow"));
    row->setFixedHeight(28);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    auto* pin = new TitleAccessory(window, identifier, extra, row);
    layout->addWidget(pin, 0, Qt::AlignVCenter);
    if (auto* box = qobject_cast<QBoxLayout*>(window.layout())) box->insertWidget(0, row);
    else row->setGeometry(0, 0, window.width(), 28);
    return pin;
}

// ---------------------------------------------------------------- the pin

const QString TitleAccessory::attachedText =
    QStringLiteral("Attached to the studio: opens over it and moves with it. Click to detach.");
const QString TitleAccessory::detachedText = QStringLiteral("Detached: a window of its own. Click to attach it to the studio.");

namespace {

class PinButton final : public QWidget {
public:
    PinButton(TitleAccessory& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setFixedSize(22, 18);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("pin"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& colors = ThemeStore::shared().palette();
        SymbolImages::draw(painter, QRectF(rect()).center(), owner_.symbol(), 10.5,
                           paletteColor(owner_.attached() ? colors.accent : colors.dim));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) owner_.toggle();
    }

private:
    // The owner creates the button as its own child, so the reference lasts as long as the button.
    TitleAccessory& owner_;
};

} // namespace

TitleAccessory::TitleAccessory(QWidget& window, std::string identifier, QWidget* extra, QWidget* parent)
    : QWidget(parent), window_(&window), identifier_(std::move(identifier)) {
    setObjectName(QStringLiteral("titleAccessory"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (extra != nullptr) layout->addWidget(extra, 0, Qt::AlignVCenter);
    pin_ = new PinButton(*this, this);
    layout->addWidget(pin_, 0, Qt::AlignVCenter);
    explanation_ = Explained::attach(pin_, explained(attachedText));
    // Has to come last, as setAttached() uses both pin_ and explanation_. The saved choice stands
    // in until showEvent() can look at the window itself.
    setAttached(!Attachment::listedAsDetached(identifier_));
}

QString TitleAccessory::symbol() const { return attached_ ? QStringLiteral("pin.fill") : QStringLiteral("pin.slash"); }

void TitleAccessory::setAttached(bool attached) {
    attached_ = attached;
    explanation_->setEntry(explained(attached ? attachedText : detachedText));
    pin_->update();
}

void TitleAccessory::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!window_) return;
    // The live relation wins over the saved list: a window listed as detached but attached by the
    // time it shows gets the filled pin. The list decides only when there is no relation.
    const bool plugin = isPluginPanel(*window_);
    const bool hasParent = !plugin && Attachment::isAttached(*window_);
    if ((plugin && PluginPanels::followsStudio(*window_)) || hasParent) setAttached(true);
    else setAttached(!Attachment::listedAsDetached(identifier_));
}

void TitleAccessory::toggle() {
    if (!window_) return;
    // The window's real relation picks the direction, not attached_, which may come from the saved
    // list alone.
    if (Attachment::isAttached(*window_)) {
        Attachment::detach(*window_);
        Attachment::remember(identifier_, true);
    } else {
        Attachment::attach(*window_);
        Attachment::remember(identifier_, false);
    }
    // Read back rather than assumed: without a studio an ordinary window is still unattached after
    // attach(), and the pin shows that.
    setAttached(Attachment::isAttached(*window_));
}

} // namespace quorl::studio
