#pragma once

#include <QObject>
#include <QWidget>

namespace quorl::studio {

// The first view of class T in a view tree, depth first and pre-order: the view itself, else
// each child in order, recursively. None for no view.
template <class T> T* findView(QWidget* view) {
    if (view == nullptr) return nullptr;
    if (auto* found = dynamic_cast<T*>(view)) return found;
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            if (T* found = findView<T>(widget)) return found;
    return nullptr;
}

} // namespace quorl::studio
