/*
 * Turns menu models into Qt menus and carries out the commands their items hold. Each builder at
 * the end reads the session's state into a model, which fillMixerMenu() copies into actions. A
 * chosen action goes through runner() to runMixerCommand(), which works on the session as it is by
 * then, not as it was when the menu was built.
 */
#include "studio/ui/mixer/RoutingMenuItems.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace quorl::studio {

void fillMixerMenu(QMenu& menu, const MixerMenu& items, const std::function<void(const MixerCommand&)>& run) {
    for (const MixerMenuItem& item : items) {
        if (item.divider) {
            menu.addSeparator();
            continue;
        }
        if (!item.children.empty()) {
            // The submenu is a child of `menu` and goes with it, because addMenu() takes no
            // ownership of a menu it is given.
            auto* sub = new QMenu(plainMenuText(QString::fromStdString(item.title)), &menu);
            fillMixerMenu(*sub, item.children, run);
            menu.addMenu(sub)->setEnabled(item.enabled);
            continue;
        }
        // The action holds its own copies of the command and of `run`, since the model is often a
        // temporary that is gone before an item is chosen.
        const MixerCommand command = item.command;
        QAction* action = ActionMenuItem(menu, QString::fromStdString(item.title), {}, Modifiers(),
                                         [run, command] { run(command); });
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        action->setEnabled(item.enabled);
        if (item.destructive) action->setProperty("destructive", true);
    }
}

void runMixerCommand(Session& session, const MixerCommand& command) {
    using Kind = MixerCommand::Kind;
    switch (command.kind) {
    case Kind::none:
        return;
    case Kind::setOutput:
        // The target is passed on even when it is empty, whereas addSend below does nothing
        // without one.
        session.tracks().setOutput(command.track, command.target);
        return;
    case Kind::outputToNewBus:
        // When no bus comes back, the track's output is left as it was.
        if (const auto bus = session.tracks().addTrack(NewTrack::bus)) session.tracks().setOutput(command.track, *bus);
        return;
    case Kind::addSend:
        if (command.target) session.tracks().addSend(command.track, *command.target, -6, false);
        return;
    case Kind::sendToNewBus:
        if (const auto bus = session.tracks().addTrack(NewTrack::bus, fxBusName(session.state())))
            session.tracks().addSend(command.track, *bus, -6, false);
        return;
    case Kind::group:
        // If the selection has changed since the menu opened and no longer qualifies with this
        // track, the track is grouped alone, as a list of one.
        if (groupsSelection(session.selection(), command.track))
            session.groupSelectedTracks();
        else
            session.tracks().groupIntoBus(std::vector{command.track}, std::nullopt);
        return;
    case Kind::togglePreFader:
        if (command.send) session.devices().toggleSendPreFader(*command.send);
        return;
    case Kind::resetSendLevel:
        if (command.send) session.tracks().setSendLevel(*command.send, 0);
        return;
    case Kind::removeSend:
        if (command.send) session.tracks().removeSend(*command.send);
        return;
    }
}

namespace {

// Menus live shorter than most sessions, but a menu left open over a document swap must not
// call a session that went.
std::function<void(const MixerCommand&)> runner(Session& session) {
    // QPointer turns null when the session is destroyed, and a menu item chosen after that does
    // nothing.
    QPointer<Session> held(&session);
    return [held](const MixerCommand& command) {
        if (held) runMixerCommand(*held, command);
    };
}

} // namespace

void RoutingMenuItems(QMenu& menu, Session& session, const Track& track) {
    fillMixerMenu(menu, routingMenuModel(session.state(), session.selection(), track), runner(session));
}

void OutputMenuItems(QMenu& menu, Session& session, const Track& track) {
    fillMixerMenu(menu, outputMenuModel(session.state(), track), runner(session));
}

void SendMenuItems(QMenu& menu, Session& session, const Track& track, const std::vector<Send>& sends) {
    fillMixerMenu(menu, sendMenuModel(session.state(), track, sends), runner(session));
}

} // namespace quorl::studio
