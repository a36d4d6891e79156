#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QMenu;

namespace quorl::studio {

class Session;

// One tile of the welcome card: symbol, title and detail on a raised rounded rectangle that
// lights while the pointer is over it; a click runs `action`.
class WelcomeAction final : public QAbstractButton {
    Q_OBJECT
public:
    WelcomeAction(QString symbol, QString title, QString detail, bool prominent, std::function<void()> action,
                  QWidget* parent = nullptr);
    const QString symbol, title, detail;
    const bool prominent;
    bool hovering = false;
    QColor fill() const;
    QSize sizeHint() const override { return {136, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void()> action_;
};

// The demo tile: a menu of the demo songs shown as an accent tile.
class WelcomeDemos final : public QAbstractButton {
    Q_OBJECT
public:
    explicit WelcomeDemos(Session& session, QWidget* parent = nullptr);
    QMenu* menu() const { return menu_; }
    QSize sizeHint() const override { return {136, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Session& session_;
    QMenu* menu_;
};

// The first steps over an empty project: a demo, an instrument or audio track, importing, a
// recent project or another one.
class WelcomeCard final : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeCard(Session& session, QWidget* parent = nullptr);
    // The recent rows, in list order.
    QList<QAbstractButton*> recentRows() const;
    void rebuildRecent();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Session& session_;
    QWidget* recent_;
};

} // namespace quorl::studio
