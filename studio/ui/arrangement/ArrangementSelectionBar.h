#pragma once

#include <QWidget>

#include <QPoint>

#include "studio/model/project/Selection.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QHBoxLayout;

namespace quorl::studio {

class Session;

// The floating bars that act on what is selected: one over the bottom centre of the
// arrangement (the tools, and the clip actions while clips are selected), one over the top
// right of the piano roll (the note actions while notes are selected). They keep no state:
// every change of the session's selection, content or tool rebuilds them, and each button
// runs one session command. Main thread only.
class SelectionBar : public QWidget {
    Q_OBJECT
public:
    // The buttons in row order (tools, then actions), for tests and assistive technology.
    std::vector<QAbstractButton*> buttons() const;
    // The count text, empty while nothing is counted.
    QString countText() const;
    QSize sizeHint() const override;

protected:
    SelectionBar(Session& session, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    void clear();
    void addIcon(const QString& symbol, bool active, const QString& help, std::function<void()> action);
    void addAction(const QString& title, const QString& help, std::function<void()> action);
    void addDivider();
    void addCount(const QString& text);
    // Keeps the bar's anchor (bottom centre or top right) while its width follows its content.
    virtual void fit() = 0;

    Session& session_;
    QHBoxLayout* row_;
    QHBoxLayout* tools_ = nullptr;
};

class ArrangementSelectionBar final : public SelectionBar {
    Q_OBJECT
public:
    explicit ArrangementSelectionBar(Session& session, QWidget* parent = nullptr);
    void rebuild();
    // The point of its parent the bar's bottom edge is centred on. The bar holds it whatever
    // its content, and its layout, make of its size, and whenever that size changes.
    void setAnchor(QPoint bottomCentre);
    std::optional<QPoint> anchor() const { return anchor_; }

protected:
    void fit() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the bar shows: the tool, the selected clips and whether any of them plays.
    struct Shown {
        ArrangementTool tool{};
        std::vector<std::string> clipIDs;
        bool anyPlaying = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown shownNow() const;
    void follow();
    std::optional<QPoint> anchor_;
    std::optional<Shown> shown_;
};

class NoteSelectionBar final : public SelectionBar {
    Q_OBJECT
public:
    explicit NoteSelectionBar(Session& session, QWidget* parent = nullptr);
    void rebuild();

protected:
    void fit() override;
};

} // namespace quorl::studio
