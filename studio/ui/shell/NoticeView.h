#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>

class QAbstractButton;
class QHBoxLayout;

namespace quorl::studio {

class Session;

// One notice's message in 12-point medium text: at its natural width up to 520 points, else
// wrapped at 520 and cut after the third line. Always plain text.
class NoticeText final : public QLabel {
    Q_OBJECT
public:
    explicit NoticeText(const QString& text, QWidget* parent = nullptr);
    bool wraps() const { return wordWrap(); }
};

// The session's notice as a floating card: tone symbol, message, Undo while the step can still
// be undone, "Show in File Manager" for a file, and a dismiss button. Empty (hidden) without a
// notice; a new notice replaces the card's content. The clearing timers are the session's.
class NoticeView final : public QWidget {
    Q_OBJECT
public:
    explicit NoticeView(Session& session, QWidget* parent = nullptr);
    // The id of the notice on show; empty when none.
    const std::string& shownID() const { return shownID_; }
    QAbstractButton* undoButton() const;
    QAbstractButton* revealButton() const;
    QAbstractButton* dismissButton() const;
    NoticeText* text() const;
    // Opens a folder in the file manager; tests replace it.
    static inline std::function<void(const QString&)> openFolder;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void updateUndo();
    Session& session_;
    std::string shownID_;
    QHBoxLayout* row_;
};

} // namespace quorl::studio
