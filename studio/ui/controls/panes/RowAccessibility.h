#pragma once

#include <QString>

#include <functional>

class QAbstractItemView;
class QWidget;

namespace quorl::studio {

// Gives a custom row widget the accessible form of a button: one element that combines its
// children, named as the widget's accessible name (its title), whose press action, the default
// action of assistive technology, runs `press`. The row looks and works as before for the
// pointer. Applying it again replaces the action. Main thread only.
void buttonAccessibility(QWidget& row, std::function<void()> press);

// One line of a painted list as assistive technology sees it.
struct AccessibleRow {
    enum class Kind { button, text };
    Kind kind = Kind::text;
    QString name;
    QString description;
    std::function<void()> press; // a button's default action
};

// Gives a list view whose lines are painted by a delegate one accessible child per line, read
// through `row` each time it is asked (so a rebuilt list needs no call): buttons carry the press
// action, other lines are static text. `count` gives the number of lines. Main thread only.
void rowAccessibility(QAbstractItemView& view, std::function<int()> count, std::function<AccessibleRow(int)> row);

} // namespace quorl::studio
