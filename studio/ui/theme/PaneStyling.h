#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "studio/ui/theme/ThemeStore.h"

class QScrollArea;

namespace quorl::studio {

class Session;

// The root of every separately hosted view tree. Built from a factory, it throws its content
// away and builds it anew at each theme switch, so every colour inside is read again and any
// transient state (toggles, scroll positions) starts over; it gives the tree the theme's widget
// palette with the accent as highlight. Made over a fixed view (and optionally a fixed theme,
// for off-screen parts) it only re-colours.
// The property a fixed-theme `Themed` carries: the raw name of its theme.
inline constexpr const char* fixedThemeProperty = "quorlFixedTheme";

class Themed final : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;
    explicit Themed(Factory factory, QWidget* parent = nullptr);
    explicit Themed(QWidget* content, std::optional<ThemeID> theme = std::nullopt, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

private:
    void applyPalette();
    void rebuild();

    Factory factory_;
    std::optional<ThemeID> fixedTheme_;
    QPointer<QWidget> content_;
};

// Fits a pane's content to the space it gets. `fills`: the content takes all of it and is
// clipped. Otherwise the content keeps its natural height at the top (at least the pane's
// height where it grows vertically) and is put in a vertical scroll view only while that height
// does not fit; a change of the content's hints fits it again.
class FittedPane final : public QWidget {
    Q_OBJECT
public:
    FittedPane(bool fills, QWidget* content, QWidget* parent = nullptr);
    const bool fills;
    QWidget* content() const { return content_; }
    // The scroll view, while the content is taller than the pane.
    QScrollArea* scrollArea() const { return scrolls_ ? scroll_ : nullptr; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    QWidget* content_;
    QScrollArea* scroll_;
    bool scrolls_ = false;
};

// The one-point separator, in the normal or the strong hairline colour.
class Hairline final : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(bool vertical = false, bool strong = false, QWidget* parent = nullptr);
    const bool vertical;
    const bool strong;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small upper-case section label in the theme's dim colour.
class Eyebrow final : public QLabel {
    Q_OBJECT
public:
    explicit Eyebrow(const QString& text, QWidget* parent = nullptr);
    // 9.5 points, semibold, 0.9 points of letter spacing.
    static QFont font();

private:
    void applyColor();
};

// A large pane bound to its session: built once from its factory and never rebuilt by the
// parent's relayout; two panes are the same pane exactly when they hold the same session.
class SessionPane final : public QWidget {
    Q_OBJECT
public:
    static SessionPane* of(Session& session, const std::function<QWidget*()>& factory, QWidget* parent = nullptr);
    Session& session() const { return session_; }
    QWidget* content() const { return content_; }
    bool operator==(const SessionPane& other) const { return &session_ == &other.session_; }

private:
    SessionPane(Session& session, QWidget* content, QWidget* parent);
    Session& session_;
    QWidget* content_;
};

} // namespace quorl::studio
