#pragma once

#include <QWidget>

namespace quorl::studio {

class MeterLayerView;
class TransportClock;

// The thin meter of the audio input: an `input` meter 3 points high reading the clock's input
// level, explained as "Input level". The explanation needs the pointer, which the meter view
// never takes, so the view sits in this host: the host sees the pointer come and go and passes
// clicks on to its parent.
class InputMeter final : public QWidget {
    Q_OBJECT
public:
    explicit InputMeter(TransportClock& transport, QWidget* parent = nullptr);
    TransportClock& transport;
    MeterLayerView& view() const { return *view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MeterLayerView* view_;
};

} // namespace quorl::studio
