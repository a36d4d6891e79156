#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorl::studio {

class APIServer;
class Explained;

// The popover of the connections button: what the live API is, the server's failure, one row
// per client with its access, requests and "Revoke", and the socket path with "Copy".
class ConnectionsPopover final : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionsPopover(APIServer& api, QWidget* parent = nullptr);
    // The rows' name labels, in the server's order.
    QList<QLabel*> rowNames() const;
    QLabel* socketLabel() const { return socket_; }
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    APIServer& api_;
    QVBoxLayout* column_;
    QLabel* socket_ = nullptr;
};

// The status bar's badge: a dot and "API off", "API" or "API · n"; a click opens the popover.
class ConnectionsButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConnectionsButton(APIServer& api, QWidget* parent = nullptr);
    QString label() const;
    bool showing() const { return popover_ && popover_->isVisible(); }
    ConnectionsPopover* popover() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();
    APIServer& api_;
    QPointer<QWidget> popover_;
};

} // namespace quorl::studio
