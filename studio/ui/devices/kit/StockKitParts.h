#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

namespace quorl::studio {

// The painted buttons inside the kit's cells. Each paints in design points on a painter scaled
// by the editor's metrics and sizes itself through them.

// The switch's capsule 34 × 18 with its sliding circle; speaks as a toggle.
class StockSwitchPill final : public QAbstractButton {
    Q_OBJECT
public:
    // `name`, `value` and `hint` are read whenever assistive technology asks.
    StockSwitchPill(std::function<QString()> name, std::function<QString()> value, std::function<QString()> hint,
                    QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QString spokenName() const { return name_(); }
    QString spokenValue() const { return value_(); }
    QString hint() const { return hint_(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QString()> name_, value_, hint_;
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
