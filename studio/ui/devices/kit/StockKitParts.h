#pragma once

#include <QAbstractButton>
#include <QString>

#include <cstdint>
#include <functional>

#include "studio/ui/devices/kit/StockLiveView.h"

namespace quorl::studio {

// The painted buttons inside the kit's cells. Each paints in design points on a painter scaled
// by the editor's metrics and sizes itself through them.

// The switch's capsule 34 × 18 with its sliding circle; speaks as a toggle. A change of state
// slides the circle over 0.12 s, easing out, on the display ticker's clock.
class StockSwitchPill final : public QAbstractButton, public DisplayTicker::Subscriber {
    Q_OBJECT
public:
    // `name`, `value` and `hint` are read whenever assistive technology asks.
    StockSwitchPill(std::function<QString()> name, std::function<QString()> value, std::function<QString()> hint,
                    QWidget* parent = nullptr);
    ~StockSwitchPill() override;
    // Shows the state; `animate` slides the circle there, else it jumps.
    void present(bool on, bool animate);
    // Where the circle is: 0 at the left (off), 1 at the right (on).
    double position() const { return position_; }
    bool animating() const { return animationStart_ >= 0; }

protected:
    // The state follows the parameter, never the click itself.
    void nextCheckState() override {}

public:
    void displayTick(std::int64_t nowNanoseconds) override;
    static constexpr std::int64_t slideNanoseconds = 120'000'000;
    QSize sizeHint() const override;
    QString spokenName() const { return name_(); }
    QString spokenValue() const { return value_(); }
    QString hint() const { return hint_(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QString()> name_, value_, hint_;
    double position_ = 0, from_ = 0;
    std::int64_t animationStart_ = -1;
};

// The choice's label: the selected name on a rounded well, 72 × 22; the whole of it opens the menu.
class StockChoiceLabel final : public QAbstractButton {
    Q_OBJECT
public:
    explicit StockChoiceLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One segment: its symbol or its name, filled with the accent when selected.
class StockSegmentButton final : public QAbstractButton {
    Q_OBJECT
public:
    StockSegmentButton(QString name, QString symbol, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool selected_ = false;
};

} // namespace quorl::studio
