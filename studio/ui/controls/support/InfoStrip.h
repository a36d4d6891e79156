#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "studio/model/seams/TimerService.h"

class QWidget;

namespace quorl::studio {

class InfoStripView;
class Preferences;

// The strip that explains what lies under the pointer. Views push an entry when the pointer
// enters them and take it off again when it leaves; the top entry is the one shown. When the
// last entry leaves, the strip goes back to the key hints after a short pause, so moving from
// one control to the next across a gap never blanks it. While entries are held a slow watch
// checks that the pointer is still over one of our windows: a pointer that left the
// application without the control seeing it leave clears the strip. Main thread only.
class InfoStrip final : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString title, text; // plain texts
        bool empty() const { return title.isEmpty() && text.isEmpty(); }
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // One key hint of the status bar: the keys or gesture, then what they do.
    struct Hint {
        QString keys, action;
        friend bool operator==(const Hint&, const Hint&) = default;
    };

    // What the strip reads of the world. Every field may stay empty: the program's own
    // timers, the cursor, the application state and our visible windows stand in. Tests
    // script all of them.
    struct Environment {
        TimerService* timers = nullptr;
        std::function<QPoint()> pointer;          // global pointer position
        std::function<bool()> active;             // the application is the active one
        std::function<bool(QPoint)> overWindow;   // a visible window of ours contains the point
        Preferences* preferences = nullptr;       // "pref.infoStrip"; none reads as on
    };

    static InfoStrip& shared();
    // Replaces the environment; held timers are cancelled first. A test puts the default
    // back before its fake timer service goes.
    static void setEnvironment(Environment environment);
    // The pause before the hints come back: none is `hideDelay`, zero or less hides at once.
    // The self-check's tests seed strips that hide too soon or too late with it.
    static void setHidePause(std::optional<std::chrono::nanoseconds> pause);

    // "pref.infoStrip" when it is stored as a Boolean, else on. Read at every change.
    static bool enabled();

    // Ignores an entry with no title and no text; otherwise cancels a pending hide, moves the
    // entry to the top of the stack, shows it at once and starts the watch.
    static void enter(const Entry& entry);
    // Ignores an entry that is not on the stack; otherwise removes it and shows the new top,
    // or goes back to the hints `hideDelay` later when the stack is empty.
    static void leave(const Entry& entry);
    // Forgets every entry and shows the hints at once.
    static void clear();

    const std::vector<Entry>& stack() const { return stack_; }
    // The entry on show, or none while the hints show.
    std::optional<Entry> shown() const { return shown_; }
    bool hidePending() const { return pendingHide_.active(); }
    bool watching() const { return watch_.active(); }
    // The most recently made strip view, if it still exists.
    InfoStripView* view() const;

    static constexpr std::chrono::milliseconds hideDelay{120};
    static constexpr std::chrono::milliseconds watchInterval{400};

signals:
    void shownChanged();

private:
    friend class InfoStripView;
    InfoStrip();
    TimerService& timers();
    void show();
    void setShown(std::optional<Entry> entry);
    void startWatching();
    void check();

    std::vector<Entry> stack_;
    std::optional<Entry> shown_;
    Environment environment_;
    std::optional<std::chrono::nanoseconds> hidePause_;
    std::unique_ptr<TimerService> ownTimers_;
    Timer pendingHide_;
    Timer watch_;
    QPointer<QWidget> view_;
};

// The tooltip of an entry: its text when the title is empty, its title when the text is
// empty, else "title: text".
QString tooltipText(const InfoStrip::Entry& entry);
// A text as an entry with an empty title.
inline InfoStrip::Entry explained(const QString& text) { return {QString(), text}; }
// A named control's entry: its name, then what it does.
inline InfoStrip::Entry explained(const QString& title, const QString& text) { return {title, text}; }

// Ties one entry to a view: enters it when the pointer enters the view, leaves it when the
// pointer leaves, the view hides or the view goes. With `tooltip` the view's tooltip follows
// the entry. Owned by the view.
class Explained final : public QObject {
    Q_OBJECT
public:
    static Explained* attach(QWidget* view, InfoStrip::Entry entry, bool tooltip = true);
    ~Explained() override;

    // A new entry replaces the old one, on the strip too while the pointer is over the view.
    void setEntry(InfoStrip::Entry entry);
    const InfoStrip::Entry& entry() const { return entry_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Explained(QWidget* view, InfoStrip::Entry entry, bool tooltip);
    void leaveStrip();

    QWidget* view_;
    InfoStrip::Entry entry_;
    bool tooltip_;
    bool inside_ = false;
};

// The status bar's strip: the explanation of the control under the pointer while there is
// one (its title, then its text), otherwise the hints, each its keys then its action, three
// spaces, a middle dot and three spaces between hints. Painted in one line, right-aligned,
// the tail elided; it takes no clicks, is not announced by screen readers and paints again
// when the theme changes. The newest strip is the one the shared strip feeds. Main thread only.
class InfoStripView final : public QWidget {
    Q_OBJECT
public:
    using Hint = InfoStrip::Hint;
    explicit InfoStripView(std::vector<Hint> hints = {}, QWidget* parent = nullptr);
    ~InfoStripView() override;
    void setHints(std::vector<Hint> hints);
    const std::vector<Hint>& hints() const { return hints_; }
    // The runs on show: (text, emphasised) in order, separators included.
    std::vector<std::pair<QString, bool>> runs() const;
    // The whole line as one text.
    QString text() const;
    // How often the strip has been painted.
    int paints() const { return paints_; }
    QSize sizeHint() const override { return {0, 24}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Hint> hints_;
    int paints_ = 0;
};

// The same enter and leave calls as `Explained`, without a tooltip.
inline Explained* reportsToInfoStrip(QWidget* view, InfoStrip::Entry entry) {
    return Explained::attach(view, std::move(entry), false);
}

} // namespace quorl::studio
