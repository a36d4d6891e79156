#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>

namespace quorl::studio {

// The lettered on/off button of track headers and channel strips ("R", "M", "S", "A", "T").
// It shows the state it is given and reports clicks: the caller changes its model in `action`
// and sets the new state. `size` points wide and two points less high. Screen readers hear the
// function the letter stands for and "On" or "Off". Colours come from the theme at every paint.
// Main thread only.
class StateToggle final : public QAbstractButton {
    Q_OBJECT
public:
    StateToggle(QString title, bool isOn, QColor activeColor, double size, std::function<void()> action,
                QWidget* parent = nullptr);

    const QString title; // shown as given, never translated
    bool isOn;
    QColor activeColor;
    const double size;
    const std::function<void()> action;

    void setOn(bool on);
    void setActiveColor(const QColor& color);

    // The spoken name of a title: "Record arm", "Mute", "Solo", "Automation", "Takes"; any other
    // title is spoken as it is.
    static QString spokenName(const QString& title);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorl::studio
