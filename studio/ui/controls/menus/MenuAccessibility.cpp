/*
 * Lets assistive technology see a custom-drawn chooser as a menu button with items.
 * menuAccessibility stores the label, value, hint and items in a Representation hung under the
 * chooser, and that child's presence is what makes chooserFactory answer with a ChooserAccessible.
 * The chooser's interface and its item interfaces keep no copy of the texts: they look the
 * Representation up at each query. Its generation number tells the chooser's interface when the
 * registered item interfaces must be remade.
 */
#include "studio/ui/controls/menus/MenuAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quorl::studio {
namespace {

// The lookup depends on this name: Representation declares no Q_OBJECT, so by type alone findChild
// would match any QObject child.
constexpr const char* representationName = "quorl.menuAccessibility";

// What a chooser shows assistive technology; a child of the chooser, so it goes with it.
class Representation final : public QObject {
public:
    explicit Representation(QWidget* chooser) : QObject(chooser) { setObjectName(representationName); }
    QString label, hint;
    std::optional<QString> value;
    std::vector<MenuAccessibilityItem> items;
    // Raised at each replacement; 0 is also what syncItems assumes for a chooser without a
    // representation.
    unsigned generation = 0;
};

Representation* representationOf(QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    // Direct children only, so a chooser nested inside another widget does not lend that widget
    // its menu form.
    return object->findChild<Representation*>(representationName, Qt::FindDirectChildrenOnly);
}

class ChooserAccessible;

// One menu item of a chooser: no object of its own, alive while its chooser's interface keeps it.
class ItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(QAccessibleInterface* chooser, QPointer<QWidget> widget, int index)
        : chooser_(chooser), widget_(std::move(widget)), index_(index) {}

    bool isValid() const override { return item() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return chooser_->window(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return chooser_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto* entry = item();
        return entry != nullptr && t == QAccessible::Name ? entry->title : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return chooser_->rect(); }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (item() == nullptr) state.invalid = true;
        return state;
    }
    // The cast to the action base must come before the turn to void*: with two bases that part has
    // an address of its own, and Qt casts the pointer straight back to QAccessibleActionInterface.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction()) return;
        // The action may rebuild the chooser's items, which would free this entry: copy it.
        if (const auto* entry = item(); entry != nullptr && entry->action) {
            const auto run = entry->action;
            run();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Looks the entry up afresh, so an index the list no longer reaches gives null: index 2 in a
    // list cut to two items makes this interface invalid. The pointer holds only until the items
    // are next replaced.
    const MenuAccessibilityItem* item() const {
        const Representation* r = widget_ ? representationOf(widget_.data()) : nullptr;
        if (r == nullptr || index_ < 0 || std::size_t(index_) >= r->items.size()) return nullptr;
        return &r->items[std::size_t(index_)];
    }

    // Not owned; ~ChooserAccessible drops its items, so none outlives it.
    QAccessibleInterface* chooser_;
    QPointer<QWidget> widget_;
    int index_;
};

class ChooserAccessible final : public QAccessibleWidget {
public:
    explicit ChooserAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ButtonMenu) {}
    // Qt's registry, not this object, holds the item interfaces, so they are unregistered here;
    // left behind, they would point to a chooser that is gone.
    ~ChooserAccessible() override { dropItems(); }

    QString text(QAccessible::Text t) const override {
        const Representation* r = representationOf(object());
        if (r == nullptr) return QAccessibleWidget::text(t);
        switch (t) {
        case QAccessible::Name: return r->label;
        case QAccessible::Value: return r->value.value_or(QString());
        case QAccessible::Description: return r->hint;
        default: return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override {
        const Representation* r = representationOf(object());
        return r == nullptr ? 0 : int(r->items.size());
    }
    QAccessibleInterface* child(int index) const override {
        syncItems();
        return index >= 0 && index < int(ids_.size()) ? QAccessible::accessibleInterface(ids_[std::size_t(index)]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        syncItems();
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    // One registered interface per item, remade when the items were replaced.
    void syncItems() const {
        const Representation* r = representationOf(object());
        const unsigned generation = r == nullptr ? 0 : r->generation;
        const std::size_t count = r == nullptr ? 0 : r->items.size();
        // The count alone would miss a swap of three items for three others; the generation moves
        // from 1 to 2 and forces the rebuild.
        if (generation == generation_ && ids_.size() == count) return;
        // Frees the item interfaces handed out earlier, so a pointer from child() must not be kept
        // across a replacement.
        dropItems();
        generation_ = generation;
        auto* self = const_cast<ChooserAccessible*>(this);
        for (std::size_t i = 0; i < count; ++i)
            ids_.push_back(QAccessible::registerAccessibleInterface(new ItemAccessible(self, widget(), int(i))));
    }
    void dropItems() const {
        for (auto id : ids_) QAccessible::deleteAccessibleInterface(id);
        ids_.clear();
    }

    // Mutable because Qt's const queries fill this cache on demand.
    mutable std::vector<QAccessible::Id> ids_;
    mutable unsigned generation_ = 0;
};

QAccessibleInterface* chooserFactory(const QString&, QObject* object) {
    // A null answer leaves the object to Qt's other factories. The check also proves the object is
    // a widget, which the cast below needs.
    if (representationOf(object) == nullptr) return nullptr;
    return new ChooserAccessible(static_cast<QWidget*>(object));
}

} // namespace

void menuAccessibility(QWidget& chooser, const QString& label, std::optional<QString> value, const QString& hint,
                       std::vector<MenuAccessibilityItem> items) {
    static const bool installed = [] {
        QAccessible::installFactory(chooserFactory);
        return true;
    }();
    (void)installed;

    Representation* r = representationOf(&chooser);
    if (r == nullptr) {
        // Attached before the query below: if no interface exists yet, that query may already
        // reach chooserFactory, and the ChooserAccessible it makes is kept.
        r = new Representation(&chooser);
        // An interface made before the chooser had its menu form is dropped, so the next
        // query makes the chooser's.
        if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(&chooser);
            old != nullptr && dynamic_cast<ChooserAccessible*>(old) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    }
    r->label = label;
    r->value = std::move(value);
    r->hint = hint;
    r->items = std::move(items);
    ++r->generation;
}

} // namespace quorl::studio
