/*
 * Gives widgets that act as buttons, and item views that paint their lines, accessible interfaces
 * of their own. The two entry functions at the end attach a named child object, the form, which
 * holds the caller's callbacks; the factory looks for that form and chooses the interface class by
 * it. The interfaces store no content: texts, roles and actions go through the form at each query,
 * so what is read follows what the callbacks return at that moment. The form has to be in place
 * before Qt makes the interface, or an interface made earlier has to be dropped.
 */
#include "studio/ui/controls/panes/RowAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace quorl::studio {
namespace {

// Neither form class declares Q_OBJECT, so `findChild` sees both as plain QObject and the name
// alone tells them apart. The two names must stay different, and no other direct child of such a
// widget may use them.
constexpr const char* buttonFormName = "quorl.buttonAccessibility";
constexpr const char* rowsFormName = "quorl.rowAccessibility";

// What a widget shows assistive technology; a child of the widget, so it goes with it.
class ButtonForm final : public QObject {
public:
    explicit ButtonForm(QWidget* row) : QObject(row) { setObjectName(buttonFormName); }
    std::function<void()> press;
};

class RowsForm final : public QObject {
public:
    explicit RowsForm(QWidget* view) : QObject(view) { setObjectName(rowsFormName); }
    // Both callbacks are needed for a line to read: with `count` alone the list has children, but
    // each of them is invalid.
    std::function<int()> count;
    std::function<AccessibleRow(int)> row;
};

// Looks at direct children only, so a form on a nested widget does not turn the widget around it
// into a button or a list.
template <typename Form>
Form* formOf(QObject* object, const char* name) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    return object->findChild<Form*>(name, Qt::FindDirectChildrenOnly);
}

// Runs a copy: the action may rebuild the view, and with it what it was read from.
void runCopy(const std::function<void()>& action) {
    if (!action) return;
    const auto run = action;
    run();
}

class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    // One element: what the row holds is read as the row.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Replaces the base class's actions, so taking focus, for one, is not offered here.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction()) return;
        if (const ButtonForm* form = formOf<ButtonForm>(object(), buttonFormName)) runCopy(form->press);
    }
};

class ListAccessible;

// One painted line: no object of its own, alive while its list's interface keeps it.
class LineAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    LineAccessible(QAccessibleInterface* list, QPointer<QAbstractItemView> view, int index)
        : list_(list), view_(std::move(view)), index_(index) {}

    bool isValid() const override { return line().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_->window(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return list_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto entry = line();
        if (!entry) return {};
        if (t == QAccessible::Name) return entry->name;
        if (t == QAccessible::Description) return entry->description;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Takes entry `index_` to be row `index_` of the model, column 0. `visualRect` answers in
    // viewport coordinates, so the viewport, not the view, maps them to the screen.
    QRect rect() const override {
        if (!view_ || view_->model() == nullptr) return {};
        const QRect local = view_->visualRect(view_->model()->index(index_, 0));
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        const auto entry = line();
        return entry && entry->kind == AccessibleRow::Kind::button ? QAccessible::Button : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!line()) state.invalid = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast picks the action base's part of the object; a plain `this` turned into `void*`
        // would point at the wrong base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        const auto entry = line();
        return entry && entry->kind == AccessibleRow::Kind::button && entry->press ? QStringList{pressAction()}
                                                                                  : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) return;
        if (const auto entry = line(); entry && entry->kind == AccessibleRow::Kind::button) runCopy(entry->press);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Asks the callbacks anew at each call, so a name, a role and a state cost three rounds and
    // the callbacks should be cheap. The index is checked against the count first, so `row` gets
    // only indices from 0 to count - 1.
    std::optional<AccessibleRow> line() const {
        const RowsForm* form = view_ ? formOf<RowsForm>(view_.data(), rowsFormName) : nullptr;
        if (form == nullptr || !form->count || !form->row || index_ < 0 || index_ >= form->count()) return std::nullopt;
        return form->row(index_);
    }

    QAccessibleInterface* list_;
    QPointer<QAbstractItemView> view_;
    int index_;
};

class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // Lines hold a bare pointer to this list, so they have to go with it; deleting by id also
    // takes them out of Qt's registry.
    ~ListAccessible() override {
        for (auto id : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const RowsForm* form = formOf<RowsForm>(object(), rowsFormName);
        return form == nullptr || !form->count ? 0 : std::max(0, form->count());
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Lines are kept by position and read afresh each time, so they are made once each.
        auto* self = const_cast<ListAccessible*>(this);
        while (int(ids_.size()) <= index)
            ids_.push_back(QAccessible::registerAccessibleInterface(
                new LineAccessible(self, qobject_cast<QAbstractItemView*>(object()), int(ids_.size()))));
        return QAccessible::accessibleInterface(ids_[std::size_t(index)]);
    }
    // Finds only lines that `child` has already made.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        auto* view = qobject_cast<QAbstractItemView*>(object());
        if (view == nullptr) return nullptr;
        // The point comes in screen coordinates. Empty space below the lines gives an invalid
        // index and so no child.
        const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    mutable std::vector<QAccessible::Id> ids_;
};

// Qt asks this for other objects too; null leaves them to the remaining factories.
QAccessibleInterface* rowFactory(const QString&, QObject* object) {
    if (formOf<ButtonForm>(object, buttonFormName) != nullptr) return new ButtonAccessible(static_cast<QWidget*>(object));
    if (formOf<RowsForm>(object, rowsFormName) != nullptr)
        if (auto* view = qobject_cast<QAbstractItemView*>(object)) return new ListAccessible(view);
    return nullptr;
}

void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(rowFactory);
        return true;
    }();
    (void)installed;
}

// An interface Qt made before the widget had its form is dropped, so the next query makes ours.
template <typename Ours>
void dropEarlierInterface(QWidget& widget) {
    // The query makes an interface when none exists yet, so the form must already be attached: the
    // factory then returns ours and nothing is dropped.
    if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(&widget);
        old != nullptr && dynamic_cast<Ours*>(old) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
}

} // namespace

void buttonAccessibility(QWidget& row, std::function<void()> press) {
    installFactory();
    ButtonForm* form = formOf<ButtonForm>(&row, buttonFormName);
    if (form == nullptr) {
        form = new ButtonForm(&row);
        dropEarlierInterface<ButtonAccessible>(row);
    }
    // A later call only swaps the action; the existing interface looks it up at the next press.
    form->press = std::move(press);
}

// Both callbacks are kept until replaced or until the view goes, so whatever they capture must
// last as long.
void rowAccessibility(QAbstractItemView& view, std::function<int()> count, std::function<AccessibleRow(int)> row) {
    installFactory();
    RowsForm* form = formOf<RowsForm>(&view, rowsFormName);
    if (form == nullptr) {
        form = new RowsForm(&view);
        dropEarlierInterface<ListAccessible>(view);
    }
    form->count = std::move(count);
    form->row = std::move(row);
}

} // namespace quorl::studio
