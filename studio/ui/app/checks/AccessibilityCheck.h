#pragma once

#include <QRect>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/ui/app/checks/SweepTask.h"

class QAccessibleInterface;
class QWidget;

namespace quorl::studio {

class Session;

// The accessibility sweep of `--a11y-check`: counts the controls of the studio window and of
// every other titled window, then adds and opens each built-in device's editor and fails when
// one has no control or a control without an accessible name, saying where each one sits.
// Roles print as their AX names. Main thread only.
namespace AccessibilityCheck {

// The AX roles whose elements count as controls.
const std::set<std::string>& actionable();
// Subroles never counted (title-bar buttons, scroll-bar parts): Qt exposes none, so it is empty.
const std::set<std::string>& windowButtons();

// An interface's role as its AX name: "AXButton", "AXScrollArea" for a scroll area, "Qt" + the
// role's key for what has no AX counterpart.
std::string roleText(QAccessibleInterface* element);

// One accessibility element, read afresh at every call.
class Node {
public:
    explicit Node(QAccessibleInterface* element) : element_(element) {}
    QAccessibleInterface* element() const { return element_; }

    std::optional<std::string> role() const;
    std::optional<std::string> subrole() const { return std::nullopt; }
    // Its own name, else the name of the element that labels it; blank (spaces and tabs only)
    // counts as none. Returned untrimmed.
    std::optional<std::string> name() const { return nameAs(role()); }
    // The same, for a node whose role was read already.
    std::optional<std::string> nameAs(const std::optional<std::string>& role) const;
    // A widget that declares itself no accessibility element (property "accessibilityElement" false).
    bool isIgnored() const;
    // The value of a static text.
    std::optional<std::string> textValue() const;
    // The class, help, value and children's texts, for reports.
    std::string clues() const;
    // The children on show: Qt keeps hidden pages and popups in its tree.
    std::vector<Node> children() const;
    std::optional<QRect> screenFrame() const;

private:
    QAccessibleInterface* element_;
};

struct Finding {
    std::string role;
    std::string path;
};
struct Audit {
    int count = 0;
    std::vector<Finding> unnamed;
};

// Walks a window's tree; prints the "  scroll area children: " and "  roles: " lines that
// QUORL_A11Y_ROLES asks for.
Audit audit(QWidget& window, SweepOutput& output);
// The first element of the window's tree, depth first from the window, with this role.
std::optional<Node> firstElement(QWidget& window, const std::string& role);

// The whole sweep; `end` is given the exit status.
SweepTask run(Session& session, SweepOutput& output, std::function<void(int)> end);

} // namespace AccessibilityCheck

} // namespace quorl::studio
