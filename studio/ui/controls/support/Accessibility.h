#pragma once

class QAccessibleInterface;
class QObject;

namespace quorl::studio {

// Makes the accessible interface of one control kind for an object of that kind.
using AccessibleMaker = QAccessibleInterface* (*)(QObject* object);

// Registers the interface of one control kind, by its class name (`staticMetaObject`'s
// `className()`). All kinds share one factory installed with `QAccessible::installFactory` on
// the first registration; registering a name again replaces its maker. Main thread only.
void registerAccessible(const char* className, AccessibleMaker make);

} // namespace quorl::studio
