#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace quorl::studio {

// The strip that explains what lies under the pointer. Views push an entry when the pointer
// enters them and take it off again when it leaves; the top entry is the one shown.
class InfoStrip final : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString title, text; // plain texts
        bool empty() const { return title.isEmpty() && text.isEmpty(); }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static InfoStrip& shared();

    // Ignores an entry with no title and no text; otherwise cancels a pending hide, moves the
    // entry to the top of the stack and shows it at once.
    static void enter(const Entry& entry);
    // Ignores an entry that is not on the stack; otherwise removes it and shows the new top,
    // or hides the strip after a short delay when the stack is empty.
    static void leave(const Entry& entry);

    const std::vector<Entry>& stack() const { return stack_; }
    // The entry on show, or none once the strip has hidden.
    std::optional<Entry> shown() const { return shown_; }
    bool hidePending() const { return hideTimer_.isActive(); }

    static constexpr int hideDelayMs = 350;

signals:
    void shownChanged();

private:
    InfoStrip();
    void show(std::optional<Entry> entry);

    std::vector<Entry> stack_;
    std::optional<Entry> shown_;
    QTimer hideTimer_;
};

// The tooltip of an entry: its text when the title is empty, its title when the text is
// empty, else "title: text".
QString tooltipText(const InfoStrip::Entry& entry);
// A text as an entry with an empty title.
inline InfoStrip::Entry explained(const QString& text) { return {QString(), text}; }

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
// one (its title, then its text), otherwise the hints, each its keys then its action. Painted
// in one line, right-aligned, the tail elided; it takes no clicks. Main thread only.
class InfoStripView final : public QWidget {
    Q_OBJECT
public:
    struct Hint {
        QString keys, action;
        friend bool operator==(const Hint&, const Hint&) = default;
    };
    explicit InfoStripView(std::vector<Hint> hints = {}, QWidget* parent = nullptr);
    void setHints(std::vector<Hint> hints);
    const std::vector<Hint>& hints() const { return hints_; }
    // The runs on show: (text, emphasised) in order.
    std::vector<std::pair<QString, bool>> runs() const;
    QSize sizeHint() const override { return {0, 24}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Hint> hints_;
};

// The same enter and leave calls as `Explained`, without a tooltip.
inline Explained* reportsToInfoStrip(QWidget* view, InfoStrip::Entry entry) {
    return Explained::attach(view, std::move(entry), false);
}

} // namespace quorl::studio
