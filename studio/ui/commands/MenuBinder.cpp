#include "studio/ui/commands/MenuBinder.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/input/KeyCodes.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Modifiers.h"
#include "studio/ui/keys/KeyRouter.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace quorl::studio {
namespace {

// Names from projects and clients are shown as they are: "&" is not a mnemonic.
QString plain(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

// A title that ends in three blanks and a key name ("Solo Selected Tracks   S") names a key of
// key routing, which owns it: no shortcut is set, but the key stands in the key column, where Qt
// draws the text after a tab, like every other item's.
QString shownTitle(const QString& title, bool keyColumn) {
    QString shown = plain(title);
    if (!keyColumn) return shown;
    const qsizetype at = shown.lastIndexOf(QStringLiteral("   "));
    if (at <= 0) return shown;
    const QString key = shown.mid(at + 3);
    if (key.isEmpty() || key.contains(u' ')) return shown;
    return shown.left(at) + u'\t' + shortcutText(key);
}

// The title of an item with a key of its own. Qt writes a key with Meta as "Meta+Ctrl+F"; the
// studio writes every key with Ctrl first ("Ctrl+Meta+F"), so such a key stands in the title's
// key column in that form.
QString keyedTitle(const QString& title, const QString& glyphs) {
    if (glyphs.isEmpty()) return title;
    const QString ours = StudioMenus::shortcutOf(glyphs);
    if (QKeySequence(ours).toString(QKeySequence::NativeText) == ours) return title;
    return title + u'\t' + ours;
}

// The declared glyphs as the key text and modifier flags key routing matches.
void setEquivalent(QAction& action, const QString& glyphs) {
    std::uint32_t flags = 0;
    bool shift = false;
    QString key;
    for (QChar c : glyphs) {
        switch (c.unicode()) {
        case 0x2318: flags |= KeyCodes::commandFlag; break; // ⌘
        case 0x2325: flags |= KeyCodes::optionFlag; break;  // ⌥
        case 0x21E7: shift = true; break;                   // ⇧
        case 0x2303: flags |= KeyCodes::controlFlag; break; // ⌃
        default: key += c;
        }
    }
    // Shift on a letter is the capital letter; on other keys it is a flag.
    if (shift && key.toUpper() != key.toLower()) key = key.toUpper();
    else if (shift) flags |= KeyCodes::shiftFlag;
    KeyRouter::setKeyEquivalent(action, key, flags);
}

} // namespace

MenuBinder::MenuBinder(QMenuBar& bar, std::vector<Menu> model, Session& session, Preferences& preferences)
    : QObject(&bar), bar_(&bar), model_(std::move(model)) {
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &MenuBinder::refresh);
    menus_.resize(model_.size());
    for (std::size_t i = 0; i < model_.size(); ++i) {
        QMenu* menu = bar.addMenu(plain(model_[i].title));
        menu->setObjectName(QString::fromStdString(model_[i].id));
        // Showing refreshes too, for what has no signal (the window list); keys never rely on it.
        connect(menu, &QMenu::aboutToShow, this, &MenuBinder::refresh);
        build(*menu, model_[i].items, menus_[i]);
    }
    // Everything the titles, enabled and check states read; the position is not among them.
    for (auto signal : {&Session::engineChanged, &Session::stateChanged, &Session::documentURLChanged,
                        &Session::historyChanged, &Session::historyHeadChanged, &Session::redoTargetIDChanged,
                        &Session::checkpointsChanged, &Session::recentProjectsChanged, &Session::selectionChanged,
                        &Session::focusChanged, &Session::documentGenerationChanged, &Session::lowerPanelChanged,
                        &Session::showsLibraryChanged, &Session::showsInspectorChanged,
                        &Session::showsCommandPaletteChanged, &Session::isFullScreenChanged,
                        &Session::showsExportChanged, &Session::exportFilesChanged, &Session::followPlayheadChanged,
                        &Session::visibleAutomationChanged, &Session::visiblePluginWindowsChanged})
        connect(&session, signal, this, &MenuBinder::scheduleRefresh);
    for (auto signal : {&Transport::loopRangeChanged, &Transport::isRecordingChanged, &Transport::loopEnabledChanged,
                        &Transport::metronomeEnabledChanged, &Transport::returnToStartOnStopChanged,
                        &Transport::recordStandbyChanged})
        connect(&session.transport(), signal, this, &MenuBinder::scheduleRefresh);
    connect(&session.clips(), &Clips::freezingTrackIDChanged, this, &MenuBinder::scheduleRefresh);
    connect(&session.transportClock(), &TransportClock::isPlayingChanged, this, &MenuBinder::scheduleRefresh);
    connect(&TrackpadPads::of(session), &TrackpadPads::isActiveChanged, this, &MenuBinder::scheduleRefresh);
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, &MenuBinder::scheduleRefresh);
    connect(&preferences, &Preferences::changed, this, &MenuBinder::scheduleRefresh);
    // Cut, Copy and Paste follow the focused text widget.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, &MenuBinder::scheduleRefresh);
    refresh();
}

MenuBinder::~MenuBinder() = default;

void MenuBinder::scheduleRefresh() {
    if (!pending_.isActive()) pending_.start();
}

void MenuBinder::build(QMenu& menu, const std::vector<MenuEntry>& entries, std::vector<Bound>& out, QAction* before,
                       bool listed) {
    out.reserve(entries.size());
    auto place = [&](QAction* action) {
        menu.insertAction(before, action); // at the end when `before` is null
        return action;
    };
    for (const MenuEntry& entry : entries) {
        Bound bound;
        bound.entry = &entry;
        if (entry.kind == MenuEntry::Kind::separator) {
            auto* line = place(new QAction(&menu));
            line->setSeparator(true);
            bound.action = line;
        } else if (entry.kind == MenuEntry::Kind::submenu && entry.inlined) {
            // An invisible mark where the list's items go.
            bound.inlined = true;
            bound.submenu = &menu;
            bound.action = place(new QAction(&menu));
            bound.action->setSeparator(true);
            bound.action->setVisible(false);
        } else if (entry.kind == MenuEntry::Kind::submenu) {
            bound.submenu = new QMenu(entry.title ? plain(entry.title()) : QString(), &menu);
            place(bound.submenu->menuAction());
            bound.submenu->setObjectName(QString::fromStdString(entry.id));
            bound.action = bound.submenu->menuAction();
            if (!entry.list) build(*bound.submenu, entry.items, bound.children);
        } else {
            bound.keyColumn = !listed && entry.key.isEmpty();
            bound.action = place(new QAction(
                entry.title ? keyedTitle(shownTitle(entry.title(), bound.keyColumn), entry.key) : QString(), &menu));
            bound.action->setCheckable(entry.kind == MenuEntry::Kind::toggle);
            // Keys work from every window of the studio, secondary windows included.
            bound.action->setShortcutContext(Qt::ApplicationShortcut);
            if (!entry.key.isEmpty()) {
                setEquivalent(*bound.action, entry.key);
                bound.action->setShortcut(QKeySequence(StudioMenus::shortcutOf(entry.key)));
            }
            const MenuEntry* e = &entry;
            QPointer<MenuBinder> guard(this);
            connect(bound.action, &QAction::triggered, this, [e, guard] {
                if (e->action) e->action();
                // A toggle Qt ticked on its own shows the model's state again, changed or not.
                if (guard) guard->scheduleRefresh();
            });
        }
        bound.action->setObjectName(QString::fromStdString(entry.id));
        out.push_back(std::move(bound));
    }
}

void MenuBinder::rebuildList(Bound& bound) {
    std::vector<MenuEntry> listed = bound.entry->list();
    std::vector<QString> signature;
    signature.reserve(listed.size());
    for (const MenuEntry& entry : listed) signature.push_back(entry.title ? entry.title() : QString());
    if (signature == bound.signature && !bound.children.empty() == !listed.empty()) {
        // The same list: the entries built before still act on the same values, with fresh
        // states read from the new entries' functions.
        for (std::size_t i = 0; i < listed.size(); ++i) {
            bound.listed[i].enabled = std::move(listed[i].enabled);
            bound.listed[i].checked = std::move(listed[i].checked);
            bound.listed[i].action = std::move(listed[i].action);
        }
        return;
    }
    if (bound.inlined) {
        for (Bound& child : bound.children) delete child.action;
    } else {
        bound.submenu->clear();
    }
    bound.children.clear();
    bound.listed = std::move(listed);
    bound.signature = std::move(signature);
    build(*bound.submenu, bound.listed, bound.children, bound.inlined ? bound.action : nullptr, true);
}

void MenuBinder::update(std::vector<Bound>& bound, bool parentEnabled) {
    for (Bound& b : bound) {
        const MenuEntry& entry = *b.entry;
        if (entry.kind == MenuEntry::Kind::separator) continue;
        if (b.inlined) {
            rebuildList(b);
            update(b.children, parentEnabled);
            continue;
        }
        if (entry.title) {
            const QString title = keyedTitle(shownTitle(entry.title(), b.keyColumn), entry.key);
            if (b.action->text() != title) b.action->setText(title);
        }
        // A disabled submenu disables its items too, so their keys do nothing.
        const bool enabled = parentEnabled && (!entry.enabled || entry.enabled());
        if (b.action->isEnabled() != enabled) b.action->setEnabled(enabled);
        if (entry.kind == MenuEntry::Kind::toggle && entry.checked) {
            const bool on = entry.checked();
            if (b.action->isChecked() != on) b.action->setChecked(on);
        }
        if (entry.kind == MenuEntry::Kind::submenu) {
            if (entry.list) rebuildList(b);
            update(b.children, enabled);
        }
    }
}

void MenuBinder::refresh() {
    pending_.stop();
    ++refreshes_;
    for (auto& menu : menus_) update(menu, true);
}

const MenuBinder::Bound* MenuBinder::find(const std::vector<Bound>& bound, const std::string& id) {
    for (const Bound& b : bound) {
        if (b.entry->id == id) return &b;
        if (const Bound* inner = find(b.children, id)) return inner;
    }
    return nullptr;
}

QAction* MenuBinder::action(const std::string& id) const {
    for (const auto& menu : menus_)
        if (const Bound* b = find(menu, id)) return b->action;
    return nullptr;
}

} // namespace quorl::studio
