#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace quorl::studio {

class Session;

// The files of one drop while they load: each load reports back once on the main thread.
struct DropFiles {
    std::vector<std::string> urls; // the audio files so far, in the order their loads reported
    int remaining = 0;
};

// One of the two buttons below the tracks: a symbol and a title in a dashed outline, silver
// while hovered, else muted; a click runs `action`.
class AddTrackButton final : public QAbstractButton {
    Q_OBJECT
public:
    AddTrackButton(QString title, QString help, QString symbol, std::function<void()> action, QWidget* parent = nullptr);
    const QString title;
    const QString help;
    const QString symbol;
    const std::function<void()> action;
    bool hovering = false;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The space below the last track: it holds its content (the add-track buttons) at the top and
// takes drops over all of itself. Audio files become one new track each at the playhead; a
// device or built-in instrument dragged from the studio makes a track that plays it. While a
// drag it takes is over it, it outlines itself and says what a drop would make.
class NewTrackDropZone final : public QWidget {
    Q_OBJECT
public:
    NewTrackDropZone(Session& session, QWidget* content, QWidget* parent = nullptr);
    Session& session;
    QWidget* content() const { return content_; }
    bool targeted = false;
    // What a drop would make, from the device drag under way.
    QString label() const;
    // The content's height with its padding; the zone is at least this tall.
    int contentHeight() const;
    // How many file drops are still loading.
    int loadingDrops() const { return loading_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static bool takes(const QMimeData& data);
    void setTargeted(bool on);
    void report(const std::shared_ptr<DropFiles>& files, const std::string& url);
    QWidget* content_;
    int loading_ = 0;
};

} // namespace quorl::studio
