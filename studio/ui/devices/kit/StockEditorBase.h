#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

namespace quorl::studio {

class Session;
class StockControl;

// What every built-in device editor is: a view bound to one processor through its own
// `StockControl`, titled with the device's name. An editor whose own view has not been built
// yet shows just that title. Main thread only.
class StockEditorBase : public QWidget {
    Q_OBJECT
public:
    StockEditorBase(QString title, Session& session, std::string processorID, QWidget* parent = nullptr);
    ~StockEditorBase() override;

    const QString& title() const { return title_; }
    Session& session() const { return session_; }
    const std::string& processorID() const { return processorID_; }
    StockControl& control() const { return *control_; }
    // Every parameter key the editor names; each must be in the device's table.
    virtual std::vector<std::string> keys() const { return {}; }
    QSize sizeHint() const override;
    // The built-in device's name from the engine's catalogue; the identifier when unknown.
    static QString deviceName(const std::string& identifier);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    Session& session_;
    std::string processorID_;
    StockControl* control_;
};

} // namespace quorl::studio
