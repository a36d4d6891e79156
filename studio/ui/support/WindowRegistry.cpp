/*
 * Keeps a process-wide list of guarded pointers to windows, in order of registration. A destroyed
 * window's pointer turns null; readers skip it and the next add() erases it. Both lookups walk the
 * copy that windows() returns.
 */
#include "studio/ui/support/WindowRegistry.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace quorl::studio {

namespace {
std::vector<QPointer<QWidget>>& list() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}
} // namespace

void WindowRegistry::add(QWidget* window) {
    if (window == nullptr) return;
    auto& windows = list();
    std::erase_if(windows, [](const QPointer<QWidget>& w) { return w.isNull(); });
    // Adding a window again keeps its first position.
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.emplace_back(window);
}

std::vector<QWidget*> WindowRegistry::windows() {
    std::vector<QWidget*> result;
    for (const auto& w : list())
        if (!w.isNull()) result.push_back(w.data());
    return result;
}

// Searching backwards from position 0 can match only at the start; an empty prefix finds the first
// live window.
QWidget* WindowRegistry::firstWithPrefix(const std::string& prefix) {
    for (QWidget* w : windows())
        if (w->objectName().toStdString().rfind(prefix, 0) == 0) return w;
    return nullptr;
}

QWidget* WindowRegistry::firstVisibleNamed(const std::string& name) {
    for (QWidget* w : windows())
        if (w->isVisible() && w->objectName().toStdString() == name) return w;
    return nullptr;
}

} // namespace quorl::studio
