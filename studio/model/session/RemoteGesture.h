#pragma once

#include <QObject>

#include <optional>

namespace quorl::studio {

// The live value of one remote-controlled parameter while a gesture holds it, shared by the
// view and the local API handler that ask for the same control key. Main thread only.
class RemoteGesture final : public QObject {
    Q_OBJECT
public:
    const std::optional<double>& value() const { return value_; }
    void setValue(std::optional<double> value) {
        if (value == value_) return;
        value_ = value;
        emit valueChanged();
    }

signals:
    void valueChanged();

private:
    std::optional<double> value_;
};

} // namespace quorl::studio
