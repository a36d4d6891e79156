#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QMenu;

namespace quorl::studio {

class Session;

// The sidechain chooser of a plug-in window's accessory bar: a key symbol and the text naming
// the device's key sources ("No sidechain" without any), in the accent colour while keyed; a
// click opens the sidechain items. Hidden for a device that is gone or takes no key. Follows
// the session. Main thread only.
class PluginWindowSidechain final : public QWidget {
    Q_OBJECT
public:
    PluginWindowSidechain(Session& session, std::string processorID, QWidget* parent = nullptr);
    const std::string processorID;
    // The label as shown now, and whether it is in the accent colour.
    QString text() const { return text_; }
    bool keyed() const { return keyed_; }
    std::unique_ptr<QMenu> menu() const;
    std::function<void(QMenu&, QPoint)> showMenu;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    Session& session_;
    QString text_;
    bool keyed_ = false;
};

} // namespace quorl::studio
