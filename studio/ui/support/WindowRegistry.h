#pragma once

#include <string>
#include <vector>

class QWidget;

namespace quorl::studio {

// The property that marks a plug-in panel window.
inline constexpr char pluginPanelProperty[] = "quorlPluginPanel";

// Our top-level windows in the order they were made: Qt's own list has no fixed order, and
// "the first window whose name begins with…" must always find the same one. A window leaves
// the list when it is destroyed.
class WindowRegistry {
public:
    static void add(QWidget* window);
    static std::vector<QWidget*> windows();
    // The first registered window whose objectName begins with `prefix`.
    static QWidget* firstWithPrefix(const std::string& prefix);
    static QWidget* firstVisibleNamed(const std::string& name);
};

} // namespace quorl::studio
