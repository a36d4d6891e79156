#pragma once

#include "studio/ui/commands/StudioMenus.h"

#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <vector>

class QAction;
class QMenu;

namespace quorl::studio {

// Builds a menu bar from a menu model once; afterwards it only sets titles, enabled and check
// states, and rebuilds a list submenu when its list changed. A change of the session schedules
// one refresh behind the current event, however many changes arrive; the 60 Hz position never
// does. Main thread only.
class MenuBinder final : public QObject {
    Q_OBJECT
public:
    MenuBinder(QMenuBar& bar, std::vector<Menu> model, Session& session, Preferences& preferences);
    ~MenuBinder() override;

    // Brings every item up to date now.
    void refresh();
    // Asks for one refresh behind the current event.
    void scheduleRefresh();
    // How many refreshes ran.
    std::int64_t refreshes() const { return refreshes_; }
    // The action of the item with this id, searched through every menu; null when none.
    QAction* action(const std::string& id) const;
    QMenuBar& bar() const { return *bar_; }

private:
    struct Bound {
        const MenuEntry* entry = nullptr;
        QAction* action = nullptr;
        QMenu* submenu = nullptr; // for inlined lists: the menu the items stand in
        bool inlined = false;
        // A fixed item whose title may end in a key of key routing, shown in the key column.
        bool keyColumn = false;
        // For list submenus: the entries built now, their bindings and their titles.
        std::vector<MenuEntry> listed;
        std::vector<Bound> children;
        std::vector<QString> signature;
    };
    // Adds the entries at the end of `menu`, or before `before` when given; `listed` for the
    // entries of a list, whose titles are names and never end in a key.
    void build(QMenu& menu, const std::vector<MenuEntry>& entries, std::vector<Bound>& out, QAction* before = nullptr,
               bool listed = false);
    void update(std::vector<Bound>& bound, bool parentEnabled);
    void rebuildList(Bound& bound);
    static const Bound* find(const std::vector<Bound>& bound, const std::string& id);

    QPointer<QMenuBar> bar_;
    std::vector<Menu> model_;
    std::vector<std::vector<Bound>> menus_;
    QTimer pending_;
    std::int64_t refreshes_ = 0;
};

} // namespace quorl::studio
