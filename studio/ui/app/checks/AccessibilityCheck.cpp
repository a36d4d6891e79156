/*
 * Walks the accessibility tree of open windows and of built-in plug-in editors, counts the
 * controls and reports those without a name. run() is the coroutine that drives it: it turns
 * accessibility on, audits the studio and other titled windows for information, then opens stock
 * plug-ins one by one and judges their editors. For each window audit() sends an AuditWalk down
 * through Node::children(), and roleText() turns Qt roles into the AX names in which actionable()
 * is written. Only the editor audits decide the number handed to `end`.
 */
#include "studio/ui/app/checks/AccessibilityCheck.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QMetaEnum>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/app/Opening.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"

namespace quorl::studio {
namespace {

// Depth starts at 0 for the window itself, so at most 80 levels are read. This bounds the
// recursion of both the audit and the search.
constexpr int deepestLevel = 79;
using AccessibilityCheck::Audit;

// An empty text is blank too. Only spaces and tabs are passed over, so a lone line break counts as
// a name.
bool blank(const QString& text) {
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return false;
    return true;
}

// Cuts everything up to the last "::", so "quorl::studio::ExportSheet" gives "ExportSheet". An
// interface without an object gets the fixed text.
std::string className(QObject* object) {
    if (object == nullptr) return "QAccessibleInterface";
    std::string name = object->metaObject()->className();
    const auto colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

// The state of one walk over one window. `roles` holds the text of QUORL_A11Y_ROLES, `audit`
// gathers the counted controls and findings, and `table` tallies the role of each visited node,
// counted as a control or not.
struct AuditWalk {
    SweepOutput& output;
    std::string roles;
    Audit audit;
    std::map<std::string, int> table;

    // `name` is the node's own name, read once by its parent; `siblings` are the names of the
    // parent's children, for the position text of a finding.
    void visit(const AccessibilityCheck::Node& node, const std::optional<std::string>& nodeRole,
               const std::optional<std::string>& name, std::vector<std::string>& path, int depth,
               const std::vector<std::optional<std::string>>* siblings, std::size_t index) {
        if (depth > deepestLevel) return;
        const std::string role = nodeRole.value_or("?");
        ++table[role];
        const auto children = node.children();
        // Only the setting "classes" asks for this extra line, which shows what kinds of object
        // sit directly inside each scroll area.
        if (roles == "classes" && role == "AXScrollArea") {
            std::string list;
            for (const auto& child : children) {
                if (!list.empty()) list += ", ";
                list += className(child.element()->object()) + ":" + child.role().value_or("?");
            }
            output.line("  scroll area children: " + list);
        }
        // Being ignored takes only the node itself out of the count; its children are still
        // visited below. windowButtons() is empty here, so a subrole excludes nothing.
        const bool counted = AccessibilityCheck::actionable().count(role) > 0 && !node.isIgnored() &&
                             (!node.subrole() || AccessibilityCheck::windowButtons().count(*node.subrole()) == 0);
        if (counted) {
            ++audit.count;
            if (!name) {
                std::string where;
                // `path` holds the ancestors, as the node is pushed only later. The last four are
                // shown: with six entries `from` is 2 and entries 2 to 5 are joined.
                const std::size_t from = path.size() > 4 ? path.size() - 4 : 0;
                for (std::size_t i = from; i < path.size(); ++i) where += (i > from ? " › " : "") + path[i];
                std::string beside;
                // Neighbours help to find a control that has no name of its own. A missing or
                // unnamed neighbour shows as empty quotes, and the root, which has no sibling
                // list, gets no such text.
                if (siblings != nullptr) {
                    const std::string before = index > 0 ? (*siblings)[index - 1].value_or("") : "";
                    const std::string after = index + 1 < siblings->size() ? (*siblings)[index + 1].value_or("") : "";
                    beside = " between \u201C" + before + "\u201D and \u201C" + after + "\u201D";
                }
                audit.unnamed.push_back({role, where + " (" + node.clues() + ")" + beside});
            }
        }
        if (children.empty() || depth + 1 > deepestLevel) return;
        // Roles and names of all the children are read before the first one is visited, because a
        // finding quotes the name of the sibling after it as well. The vectors stay alive through
        // the loop, so the pointer passed down remains valid.
        std::vector<std::optional<std::string>> roles, names;
        roles.reserve(children.size());
        names.reserve(children.size());
        for (const auto& child : children) {
            roles.push_back(child.role());
            names.push_back(child.nameAs(roles.back()));
        }
        // Pushed for the descendants and popped after the loop, which leaves the shared path as
        // the caller had it. An unnamed node appears by its role.
        path.push_back(name.value_or(role));
        for (std::size_t i = 0; i < children.size(); ++i)
            visit(children[i], roles[i], names[i], path, depth + 1, &names, i);
        path.pop_back();
    }
};

// Depth first, parent before children, so the result is the first match in tree order and may be
// the starting node. An invalid node has no role and matches nothing.
std::optional<AccessibilityCheck::Node> search(const AccessibilityCheck::Node& node, const std::string& role, int depth) {
    if (depth > deepestLevel) return std::nullopt;
    if (node.role() == role) return node;
    for (const auto& child : node.children())
        if (auto found = search(child, role, depth + 1)) return found;
    return std::nullopt;
}

// Without `all` at most 12 findings are printed: 30 give 12 lines, 5 give 5. The summary line
// still carries the full number.
void printFindings(SweepOutput& output, const Audit& audit, bool all) {
    const std::size_t shown = all ? audit.unnamed.size() : std::min<std::size_t>(12, audit.unnamed.size());
    for (std::size_t i = 0; i < shown; ++i) output.line("  " + audit.unnamed[i].role + " at " + audit.unnamed[i].path);
}

std::string summary(const Audit& audit) {
    return decimalText(audit.count) + " controls, " + decimalText(std::int64_t(audit.unnamed.size())) + " without a name";
}

} // namespace

// The spellings must equal what roleText() returns; a role missing here is walked and tallied but
// never counted as a control.
const std::set<std::string>& AccessibilityCheck::actionable() {
    static const std::set<std::string> roles{"AXButton",      "AXCheckBox",    "AXRadioButton",        "AXSlider",
                                             "AXPopUpButton", "AXMenuButton",  "AXIncrementor",        "AXTextField",
                                             "AXComboBox",    "AXDisclosureTriangle", "AXColorWell", "AXLevelIndicator"};
    return roles;
}

const std::set<std::string>& AccessibilityCheck::windowButtons() {
    static const std::set<std::string> none;
    return none;
}

// The scroll area and window tests come before the switch, which would otherwise turn any Client
// or Pane into "AXGroup". A scroll area that is itself a top-level window is reported as a scroll
// area.
std::string AccessibilityCheck::roleText(QAccessibleInterface* element) {
    if (element == nullptr) return "?";
    QObject* object = element->object();
    const QAccessible::Role role = element->role();
    if (role == QAccessible::Client || role == QAccessible::Pane) {
        if (qobject_cast<QAbstractScrollArea*>(object) != nullptr) return "AXScrollArea";
        // Qt calls a top-level widget a client area; it is the window.
        if (auto* widget = qobject_cast<QWidget*>(object); widget != nullptr && widget->isWindow()) return "AXWindow";
    }
    switch (role) {
    case QAccessible::Button:
        // The panes' disclosure control says it is a button.
        if (object != nullptr && std::strstr(object->metaObject()->className(), "Disclosure") != nullptr)
            return "AXDisclosureTriangle";
        return "AXButton";
    case QAccessible::CheckBox: return "AXCheckBox";
    case QAccessible::RadioButton: return "AXRadioButton";
    case QAccessible::Slider:
    case QAccessible::Dial: return "AXSlider";
    // An editable combo box takes typed text, so it gets a role apart from the one that only
    // offers a list.
    case QAccessible::ComboBox: return element->state().editable ? "AXComboBox" : "AXPopUpButton";
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown: return "AXMenuButton";
    case QAccessible::SpinBox: return "AXIncrementor";
    case QAccessible::EditableText: return "AXTextField";
    case QAccessible::ColorChooser: return "AXColorWell";
    case QAccessible::ProgressBar: return "AXLevelIndicator";
    case QAccessible::StaticText: return "AXStaticText";
    case QAccessible::Window: return "AXWindow";
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::LayeredPane: return "AXGroup";
    default: break;
    }
    // Any other role keeps its Qt key behind "Qt", so PageTab becomes "QtPageTab". No such text is
    // in actionable(), so these elements are not counted as controls.
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = roles.valueToKey(role);
    return std::string("Qt") + (key != nullptr ? key : "Unknown");
}

std::optional<std::string> AccessibilityCheck::Node::role() const {
    if (element_ == nullptr || !element_->isValid()) return std::nullopt;
    return roleText(element_);
}

// The caller passes the role it has already read, which saves working it out again. The element's
// own name wins, then the first label with a name that isn't blank; the text is returned
// untrimmed.
std::optional<std::string> AccessibilityCheck::Node::nameAs(const std::optional<std::string>& role) const {
    if (element_ == nullptr || !element_->isValid()) return std::nullopt;
    const QString own = element_->text(QAccessible::Name);
    if (!blank(own)) return own.toStdString();
    // Labels name controls (a QLabel's buddy); looking for one walks every sibling, so other
    // elements are not asked.
    if (!role || AccessibilityCheck::actionable().count(*role) == 0) return std::nullopt;
    for (const auto& [label, relation] : element_->relations(QAccessible::Labelled)) {
        if (label == nullptr) continue;
        const QString text = label->text(QAccessible::Name);
        if (!blank(text)) return text.toStdString();
    }
    return std::nullopt;
}

// Only a widget whose "accessibilityElement" property is a real bool set to false is ignored. An
// unset property gives an invalid QVariant, and a string "false" has another type, so neither
// hides the widget.
bool AccessibilityCheck::Node::isIgnored() const {
    QObject* object = element_ != nullptr ? element_->object() : nullptr;
    if (object == nullptr || !object->isWidgetType()) return false;
    const QVariant flag = object->property("accessibilityElement");
    return flag.typeId() == QMetaType::Bool && !flag.toBool();
}

// The role test also covers a null or invalid element, whose role is none, so the reads below are
// reached only with a usable one. An empty value falls back to the name.
std::optional<std::string> AccessibilityCheck::Node::textValue() const {
    if (role() != "AXStaticText") return std::nullopt;
    const QString value = element_->text(QAccessible::Value);
    return (value.isEmpty() ? element_->text(QAccessible::Name) : value).toStdString();
}

// Describes an unnamed control by its class, help, value and the texts of its direct children. A
// child gives its name, else its value, and is left out when it has neither, as in "Dial; help: ;
// value: 50; texts: Cutoff|Hz".
std::string AccessibilityCheck::Node::clues() const {
    std::string texts;
    for (const Node& child : children()) {
        std::optional<std::string> text = child.name();
        if (!text) {
            const QString value = child.element()->text(QAccessible::Value);
            if (!value.isEmpty()) text = value.toStdString();
        }
        if (!text) continue;
        if (!texts.empty()) texts += "|";
        texts += *text;
    }
    return className(element_ != nullptr ? element_->object() : nullptr) + "; help: " +
           (element_ != nullptr ? element_->text(QAccessible::Help).toStdString() : std::string()) +
           "; value: " + (element_ != nullptr ? element_->text(QAccessible::Value).toStdString() : std::string()) +
           "; texts: " + texts;
}

// Null, invalid and hidden children are dropped together with everything below them. Positions in
// the result therefore can differ from the interface's own child indexes.
std::vector<AccessibilityCheck::Node> AccessibilityCheck::Node::children() const {
    std::vector<Node> out;
    if (element_ == nullptr || !element_->isValid()) return out;
    const int count = element_->childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = element_->child(i);
        if (child == nullptr || !child->isValid()) continue;
        // A widget's visibility is what its interface's state reports, read without the rest.
        QObject* object = child->object();
        const bool hidden = object != nullptr && object->isWidgetType() ? !static_cast<QWidget*>(object)->isVisible()
                                                                        : bool(child->state().invisible);
        if (hidden) continue;
        out.emplace_back(child);
    }
    return out;
}

// None also stands for an element with an empty rectangle, so a returned frame has a width and
// height above zero.
std::optional<QRect> AccessibilityCheck::Node::screenFrame() const {
    if (element_ == nullptr || !element_->isValid()) return std::nullopt;
    const QRect frame = element_->rect();
    if (frame.isEmpty()) return std::nullopt;
    return frame;
}

// Setting QUORL_A11Y_ROLES to anything, even an empty text, prints the role table. A window
// without an accessible interface becomes a null node, which tallies one "?" and yields zero
// controls.
AccessibilityCheck::Audit AccessibilityCheck::audit(QWidget& window, SweepOutput& output) {
    const char* roles = std::getenv("QUORL_A11Y_ROLES");
    AuditWalk walk{output, roles != nullptr ? roles : "", {}, {}};
    const Node root(QAccessible::queryAccessibleInterface(&window));
    std::vector<std::string> path;
    const auto rootRole = root.role();
    walk.visit(root, rootRole, root.nameAs(rootRole), path, 0, nullptr, 0);
    if (roles != nullptr) {
        std::vector<std::pair<std::string, int>> entries(walk.table.begin(), walk.table.end());
        // The entries arrive from the map sorted by name, and the stable sort keeps that order
        // among equal counts: AXButton 5 stays ahead of AXSlider 5.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::string line;
        for (const auto& [role, number] : entries) line += (line.empty() ? "" : ", ") + role + " " + decimalText(number);
        output.line("  roles: " + line);
    }
    return walk.audit;
}

std::optional<AccessibilityCheck::Node> AccessibilityCheck::firstElement(QWidget& window, const std::string& role) {
    return search(Node(QAccessible::queryAccessibleInterface(&window)), role, 0);
}

// `session` and `output` are references held across suspensions, so `output` must outlive the
// task, while the session is watched through `alive`. When the session goes, the task returns
// without calling `end`. The run changes the session it is given, since it adds plug-ins to its
// tracks.
SweepTask AccessibilityCheck::run(Session& session, SweepOutput& output, std::function<void(int)> end) {
    using namespace std::chrono_literals;
    QPointer<Session> alive(&session);
    QObject* guard = &session;
    TimerService& timers = session.timers();
    const bool verbose = std::getenv("QUORL_A11Y_VERBOSE") != nullptr;
    co_await wait(timers, 1500ms, guard);
    // What assistive technology switches on when it starts reading the application.
    QAccessible::setActive(true);
    co_await wait(timers, 500ms, guard);
    // The session may be destroyed during any wait, so this test follows the waits before the
    // session is used again.
    if (!alive) co_return;

    if (QWidget* studio = WindowRegistry::firstWithPrefix("studio")) {
        const Audit found = audit(*studio, output);
        output.line("INFO studio: " + summary(found));
        if (verbose) printFindings(output, found, true);
    }
    // Leaves out the studio audited above, plug-in panels, the opening window, and hidden or
    // untitled windows. Unnamed controls found here are printed but don't touch `passed`.
    for (QWidget* window : WindowRegistry::windows()) {
        if (window == nullptr || !window->isVisible() || window->objectName().startsWith(QLatin1String("studio")) ||
            isPluginPanel(*window) || qobject_cast<OpeningWindow*>(window) != nullptr || window->windowTitle().isEmpty())
            continue;
        const Audit found = audit(*window, output);
        output.line("INFO " + window->windowTitle().toStdString() + ": " + summary(found));
        printFindings(output, found, verbose);
    }

    bool passed = true;
    int audited = 0;
    // A copy: the catalogue may be published afresh while the sweep waits for an editor, which
    // would leave a loop over the store's own list reading freed entries.
    const std::vector<PluginComponent> components = PluginCatalogStore::shared().components();
    for (const PluginComponent& component : components) {
        if (!alive) co_return;
        if (component.format != PluginFormat::stock) continue;
        std::optional<std::string> trackID;
        // Takes the first track that suits the component: an effect goes on any track but a bus,
        // other roles need a track with note input. If none fits, the component is passed over
        // without a line.
        for (const Track& track : session.state().tracks.notes()) {
            const bool fits = component.role != PluginRole::effect ? track.input.notes : track.kind != TrackKind::bus;
            if (fits) {
                trackID = track.id;
                break;
            }
        }
        if (!trackID) continue;
        const auto id = session.devices().addPlugin(component, *trackID, false);
        if (!id) continue;
        const std::string processor = *id;
        // A named awaiter: GCC 12 destroys a lambda's captures twice inside a co_await expression.
        SweepUntil loaded = until(
            timers, [&session, processor] { return session.plugins().instances.count(processor) > 0; }, 20ms, 10s, &session);
        co_await loaded;
        if (!alive) co_return;
        session.devices().openPlugin(*id);
        co_await wait(timers, 700ms, guard);
        if (!alive) co_return;
        PluginPanel* panel = session.plugins().window(*id);
        // A panel may be a widget itself or only hold an editor, in which case the editor's
        // top-level window is audited. A null panel ends in the SKIP below, which neither fails
        // the run nor counts as audited.
        QWidget* editor = dynamic_cast<QWidget*>(panel);
        if (editor == nullptr && panel != nullptr && panel->editor() != nullptr) editor = panel->editor()->window();
        if (editor == nullptr) {
            output.line("SKIP " + component.name + ": no window");
            continue;
        }
        const Audit found = audit(*editor, output);
        // At least one control is required, since an editor exposing none would also have no
        // unnamed ones. So 8 controls with 1 unnamed fail, and so do 0 controls.
        const bool ok = found.count >= 1 && found.unnamed.empty();
        ++audited;
        output.line(std::string(ok ? "PASS " : "FAIL ") + component.name + ": " + summary(found));
        printFindings(output, found, verbose);
        session.plugins().hideWindow(*id);
        // One failed editor keeps the result false, while the loop goes on to report the rest.
        passed = passed && ok;
    }
    // A run that audited no editor proved nothing.
    if (audited == 0) {
        output.line("FAIL no built-in editor audited");
        passed = false;
    }
    // `end` may be empty. It gets 0 when each audited editor passed and there was at least one,
    // otherwise 1.
    if (end) end(passed ? 0 : 1);
}

} // namespace quorl::studio
