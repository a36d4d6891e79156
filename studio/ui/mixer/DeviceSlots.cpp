/*
 * Shows a track's devices as a column of slot rows with an add button below them, and turns
 * clicks, menu choices and drops into calls on the session. Menus are built from plain item lists;
 * a chosen item hands its command to runDeviceCommand, the one place where such commands become
 * session calls. The rack listens to the session's stateChanged signal and matches its rows to the
 * new device list, so handlers alter the session and leave the rack to follow. Drops on a row go
 * through DeviceDrop, whose mode depends on the shared DeviceDrag::current(): set means adding,
 * unset means reordering. That shared value must therefore be read before it is reset.
 */
#include "studio/ui/mixer/DeviceSlots.h"

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace devicechain {

// Ownership depends on the path. With a replacement callback the menu is only lent and is
// destroyed when this function returns, so the callback must not keep the reference. Otherwise the
// menu is released to Qt, which deletes it when it closes or when its owner widget goes, whichever
// is first.
void popUpMenu(QWidget& owner, std::unique_ptr<QMenu> built, QPoint global,
               const std::function<void(QMenu&, QPoint)>& instead) {
    if (instead) return instead(*built, global);
    QMenu* shown = built.release();
    // The existing window flags are passed along because setParent without them would clear the
    // popup type and embed the menu in the owner as an ordinary child widget.
    shown->setParent(&owner, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(global);
}

// Menus can outlive a document swap; a chosen item must not call a session that went.
std::function<void(const DeviceCommand&)> runner(Session& session) {
    QPointer<Session> held(&session);
    return [held](const DeviceCommand& command) {
        if (held) runDeviceCommand(*held, command);
    };
}

// Gives null when no device has the id, so callers must test the result. The pointer refers to the
// project's own entry: use it before making a change to the state, and do not store it.
const Processor* findDevice(const ProjectState& state, const std::string& id) {
    for (const auto& device : state.processors.notes())
        if (device.id == id) return &device;
    return nullptr;
}

} // namespace devicechain

// The order of the tests decides what an item becomes: a divider wins over children, and children
// win over a command, so an item with both opens a submenu and its own command is not used. An
// item with neither children nor a command becomes a title line.
void fillDeviceMenu(QMenu& menu, const DeviceMenu& items, const std::function<void(const DeviceCommand&)>& run) {
    for (const DeviceMenuItem& item : items) {
        const QString title = QString::fromStdString(item.title);
        if (item.divider) {
            menu.addSeparator();
        } else if (!item.children.empty()) {
            auto* sub = new QMenu(plainMenuText(title), &menu);
            fillDeviceMenu(*sub, item.children, run);
            // Disabling goes on the action that opens the submenu, so a disabled parent keeps its
            // children from being reached whatever their own enabled state is.
            menu.addMenu(sub)->setEnabled(item.enabled);
        } else if (item.command.kind == DeviceCommand::Kind::none) {
            MenuTitleLine(menu, title);
        } else {
            // Copied because the item list is often a temporary that is gone once the menu is
            // filled, while the action fires much later. The lambda copies `run` for the same
            // reason.
            const DeviceCommand command = item.command;
            QAction* action = ActionMenuItem(menu, title, {}, Modifiers(), [run, command] { run(command); });
            // Only ticked items are made checkable. The tick shows the model's state when the menu
            // was built; the change itself comes from running the command.
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            action->setEnabled(item.enabled);
        }
    }
}

// The device is looked up by id when the command runs, not when the menu was built. If it was
// removed while the menu stood open, the two sidechain commands do nothing, while nudge and moveTo
// hand the id on to the session without this check.
void runDeviceCommand(Session& session, const DeviceCommand& command) {
    using Kind = DeviceCommand::Kind;
    const Processor* device = devicechain::findDevice(session.state(), command.processor);
    switch (command.kind) {
    case Kind::none: return;
    // `index` has no single meaning: nudgeDevice, moveDevice and toggleSidechain each receive it
    // as their own argument, so read it together with the command's kind.
    case Kind::nudge: session.devices().nudgeDevice(command.processor, command.index); return;
    case Kind::moveTo: session.devices().moveDevice(command.processor, command.index); return;
    case Kind::clearSidechain:
        if (device) session.tracks().setSidechains(*device, {});
        return;
    case Kind::toggleSource:
        if (device) session.devices().toggleSidechain(*device, command.track, static_cast<int>(command.index));
        return;
    case Kind::addPlugin:
        if (command.component) session.devices().addPlugin(*command.component, command.track, true);
        return;
    case Kind::addSampler:
        if (const auto id = session.devices().addSampler(command.track, SamplerPatch::starting(), false))
            session.devices().openPlugin(*id);
        return;
    case Kind::addDrumKit:
        if (const auto id = session.devices().addDrumKit(command.track, false)) session.devices().openPlugin(*id);
        return;
    case Kind::addTrim: session.tracks().addTrim(command.track); return;
    }
}

void DeviceOrderMenu(QMenu& menu, Session& session, const Processor& device) {
    fillDeviceMenu(menu, deviceOrderMenuModel(session.devices().stageDevices(device), device),
                   devicechain::runner(session));
}

void SidechainItems(QMenu& menu, Session& session, const Processor& device) {
    fillDeviceMenu(menu,
                   sidechainItemsModel(device, session.tracks().sidechainInputs(device.id),
                                       session.tracks().sidechainSources(device.trackID)),
                   devicechain::runner(session));
}

void SidechainMenu(QMenu& menu, Session& session, const Processor& device) {
    // Leaves before the submenu is made, so a device without a sidechain input gets no empty
    // entry.
    if (!session.tracks().acceptsSidechain(device.id)) return;
    auto* sub = new QMenu(QString::fromStdString(localized("Sidechain")), &menu);
    SidechainItems(*sub, session, device);
    menu.addMenu(sub);
}

// ---------------------------------------------------------------- drops

namespace devicechain {

// The device a drop's data would move: only from our own row drag, from inside, as named text.
std::optional<std::string> rowSource(const QMimeData& data, bool fromInside) {
    // The private type only marks the drag as a device row; the id is then read from the text.
    // Both must be present, so ordinary text dragged inside the application is not mistaken for a
    // row.
    if (!fromInside || !data.hasFormat(QString::fromLatin1(deviceRowMimeType)) || !data.hasText()) return std::nullopt;
    return deviceRowSource(data.text().toStdString());
}

} // namespace devicechain

// In add mode the target plays no part: text that parses as a payload is enough. In reorder mode
// the source must also be a device that movesWithin allows to move relative to the target.
bool DeviceDrop::proposes(Session& session, const Processor& target, const QMimeData& data, bool fromInside) {
    if (mode() == DropMode::add) return fromInside && data.hasText() && DeviceDrag::parse(data.text().toStdString());
    const auto source = devicechain::rowSource(data, fromInside);
    return source && movesWithin(session.state(), *source, target);
}

bool DeviceDrop::perform(Session& session, const Processor& target, const QMimeData& data, bool fromInside,
                         double y, double height) {
    if (!proposes(session, target, data, fromInside)) return false;
    // Read once and kept, because resetting DeviceDrag::current() further down would make mode()
    // answer reorder in the middle of an add.
    const DropMode mode = DeviceDrop::mode();
    const Placement zone = dropZone(y, height, mode);
    if (mode == DropMode::reorder) {
        // Dereferenced without a test because proposes has just returned true in this mode, which
        // requires rowSource to hold a value.
        const std::string source = *devicechain::rowSource(data, fromInside);
        // Every zone other than `after` is treated as before the target.
        return zone == Placement::after ? session.devices().moveDeviceAfter(source, target.id)
                                        : session.devices().moveDeviceBefore(source, target.id);
    }
    // The text is at hand at once: it is read here, so only a drop that names something is taken.
    const auto payload = DeviceDrag::parse(data.text().toStdString());
    // Ends the add drag before the session is changed, and does so even if the add then fails, so
    // a later row drag is not taken for an add.
    DeviceDrag::current().reset();
    if (!payload) return false;
    // Only a plug-in component uses the zone and is placed relative to the target device. Other
    // payloads are added to the target's track, wherever on the row they were dropped.
    if (const auto* component = std::get_if<PluginComponent>(&*payload))
        return session.devices().placeDevice(*component, zone, target.id);
    return session.devices().add(*payload, target.trackID);
}

std::optional<Placement> DeviceDrop::follow(Session& session, const Processor& target, QDragMoveEvent& event,
                                            double height) {
    // Qt gives a source object only for drags begun in this application, so a null source means
    // the data came from outside.
    if (!proposes(session, target, *event.mimeData(), event.source() != nullptr)) {
        event.ignore();
        return std::nullopt;
    }
    // The action must be one the drag offers: deviceDragSource offers only a move, so a reorder
    // answers with MoveAction, while an add is reported as a copy.
    event.setDropAction(mode() == DropMode::reorder ? Qt::MoveAction : Qt::CopyAction);
    event.accept();
    return dropZone(event.position().y(), height, mode());
}

void DeviceDrop::take(Session& session, const Processor& target, QDropEvent& event, double height) {
    // Saved before perform, which resets the current add drag. Asking mode() afterwards would give
    // reorder, and a finished add would be reported as a move.
    const DropMode dropMode = mode();
    if (!perform(session, target, *event.mimeData(), event.source() != nullptr, event.position().y(), height))
        return event.ignore();
    event.setDropAction(dropMode == DropMode::reorder ? Qt::MoveAction : Qt::CopyAction);
    event.accept();
}

// The same UTF-8 text is stored twice, as plain text and under the private type, which is the pair
// rowSource looks for. The caller owns the result; deviceDragSource passes it to QDrag, which
// takes it over.
QMimeData* deviceDragData(const Processor& device) {
    auto* data = new QMimeData;
    const QByteArray text = QString::fromStdString(deviceRowText(device.id)).toUtf8();
    data->setText(QString::fromUtf8(text));
    data->setData(QString::fromLatin1(deviceRowMimeType), text);
    return data;
}

Qt::DropAction deviceDragSource(QWidget& source, const Processor& device, const DeviceDrag::Exec& exec) {
    // An add drag left over from earlier would make every row treat this drag as an add, so it is
    // cleared first.
    DeviceDrag::current().reset();
    QDrag drag(&source);
    drag.setMimeData(deviceDragData(device));
    // The call returns only when the drag has ended, so drops are handled before the reset that
    // follows. The result is the action the drop reported, or an ignore action if nothing took it.
    const Qt::DropAction result = exec ? exec(drag, Qt::MoveAction) : drag.exec(Qt::MoveAction);
    DeviceDrag::current().reset();
    return result;
}

// ---------------------------------------------------------------- one slot

DeviceSlotRow::DeviceSlotRow(Session& session, Processor device, bool master, QWidget* parent)
    : QWidget(parent), session_(session), device_(std::move(device)), master_(master) {
    setAcceptDrops(true);
    setFixedHeight(17);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The label and the sidechain key depend on plug-in information in the session as well as on
    // the device, so they are worked out again when that changes even if the device itself did
    // not.
    connect(&session_, &Session::pluginGenerationChanged, this, [this] {
        refreshTexts();
        update();
    });
    refreshTexts();
}

// Lets the rack reuse a row for a changed device. The texts come after the assignment because they
// and the key flag are derived from the new value.
void DeviceSlotRow::setDevice(Processor device) {
    device_ = std::move(device);
    refreshTexts();
    update();
}

SlotLook DeviceSlotRow::look() const { return slotLabel(device_, deviceStatus(device_, session_.plugins()), master_); }

// A strip 15 pixels wide at the right edge: on a row 72 wide it runs from 57 to 72. Without a key
// the rectangle is empty and contains no point, so hit tests fail without a separate check.
QRectF DeviceSlotRow::keyArea() const { return takesKey_ ? QRectF(width() - 15, 0, 15, height()) : QRectF(); }

QString DeviceSlotRow::keyExplanation() const {
    if (device_.sidechains.empty())
        return QString::fromStdString(localized("Sidechain: choose the tracks that drive this plug-in"));
    return QString::fromStdString(localized("Sidechain from ") + session_.tracks().sidechainLabel(device_, ""));
}

void DeviceSlotRow::refreshTexts() {
    // Cached here because painting, hit testing and tooltips all read it. The session is asked
    // last, and only for a plug-in that is not on the master.
    takesKey_ = !master_ && deviceKind(device_) == DeviceKind::plugin && session_.tracks().acceptsSidechain(device_.id);
    const SlotLook shown = look();
    setAccessibleName(QString::fromStdString(shown.text));
    // Escaped because Qt tooltips render text that looks like HTML as markup, and a device name
    // could contain such characters.
    setToolTip(shown.hover.empty() ? QString() : QString::fromStdString(shown.hover).toHtmlEscaped());
}

void DeviceSlotRow::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    const SlotLook shown = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 2, 2);
    painter.fillPath(shape, paletteColor(palette.well));
    const double mid = height() / 2.0;
    const auto dot = shown.dot == SlotLook::Dot::amber ? palette.muteAmber
                     : shown.dot == SlotLook::Dot::dim ? palette.dim
                                                       : palette.accent;
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColor(dot));
    painter.drawEllipse(QRectF(5, mid - 2.5, 5, 5));
    // Only the label is faded: the status dot is already drawn, and full opacity returns before
    // the key and the drop mark.
    painter.setOpacity(shown.halfOpacity ? 0.5 : 1.0);
    painter.setFont(controlFont(9.5, QFont::Medium));
    painter.setPen(paletteColor(shown.dimmed ? palette.dim : palette.silver));
    // The label starts at 14, right of the dot, and stops 5 pixels short of the key or the edge.
    // On a row 72 wide with a key the box is 72 - 19 - 15 = 38 wide and ends at 52; without one it
    // is 53 wide and ends at 67.
    const QRectF textBox(14, 0, width() - 19 - keyArea().width(), height());
    const QString text = QFontMetricsF(painter.font()).elidedText(QString::fromStdString(shown.text), Qt::ElideRight,
                                                                  textBox.width());
    // Drawn as text runs, never markup: a device name is shown as it is.
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter.setOpacity(1.0);
    if (takesKey_) {
        painter.setFont(controlFont(7.5));
        painter.setPen(paletteColor(device_.sidechains.empty() ? palette.dim : palette.accent));
        painter.drawText(keyArea(), Qt::AlignCenter, QString::fromUtf8("\u26bf"));
    }
    if (!placement_) return;
    const QColor accent = paletteColor(palette.accent);
    if (*placement_ == Placement::replace) {
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the 1.5 pixel stroke stays within the row and is not
        // clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 2, 2);
    } else {
        // The line lies just outside the row; the parent's spacing leaves room for it.
        const double y = *placement_ == Placement::before ? 0 : height() - 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(QRectF(0, y, width(), 2), 1, 1);
    }
}

std::unique_ptr<QMenu> DeviceSlotRow::menu() const {
    auto built = std::make_unique<QMenu>();
    Session& session = session_;
    // The actions may fire after this row has been changed or deleted, so they capture copies of
    // the device's data and a guarded session pointer, never the row itself.
    const Processor device = device_;
    const DeviceKind kind = deviceKind(device);
    const bool missing = session.plugins().missing.contains(device.id);
    QPointer<Session> held(&session);
    const auto open = [held, id = device.id] {
        if (held) held->devices().openPlugin(id);
    };
    // A sampler on an ordinary track can also be edited in the dock. On the master it is offered
    // the same items as a plug-in: Open, disabled while the device is missing, and the sidechain
    // submenu if it takes one. Other kinds get neither set.
    if (kind == DeviceKind::sampler && !master_) {
        ActionMenuItem(*built, QString::fromStdString(localized("Open")), {}, Modifiers(), open);
        ActionMenuItem(*built, QString::fromStdString(localized("Edit in the Dock")), {}, Modifiers(),
                       [held, track = device.trackID] {
                           if (!held) return;
                           held->selectTrack(track, false, false);
                           held->setLowerPanel(LowerPanel::instrument);
                       });
    } else if (kind == DeviceKind::plugin || (master_ && kind == DeviceKind::sampler)) {
        ActionMenuItem(*built, QString::fromStdString(localized("Open")), {}, Modifiers(), open)->setEnabled(!missing);
        SidechainMenu(*built, session, device);
    }
    if (!master_ && device.isInstrument() && session.tracks().outputPairs(device.id) >= 1)
        ActionMenuItem(*built, QString::fromStdString(localized("Add Output Channels")), {}, Modifiers(),
                       [held, device] {
                           if (held) held->tracks().createOutputChannels(device);
                       });
    // The wording reflects the bypass state when the menu was built, and the action passes on the
    // device as it was then.
    ActionMenuItem(*built, QString::fromStdString(localized(device.bypassed ? "Enable" : "Bypass")), {}, Modifiers(),
                   [held, device] {
                       if (held) held->toggleBypass(device);
                   });
    DeviceOrderMenu(*built, session, device);
    ActionMenuItem(*built, QString::fromStdString(localized("Remove")), {}, Modifiers(), [held, device] {
        if (held) held->devices().removeProcessor(device, true);
    })->setProperty("destructive", true);
    return built;
}

void DeviceSlotRow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    devicechain::popUpMenu(*this, menu(), event->globalPos(), showMenu);
}

void DeviceSlotRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    // The key reacts on press and returns without setting press_, so the same press can start
    // neither a click nor a drag.
    if (keyArea().contains(event->position())) {
        auto built = std::make_unique<QMenu>();
        SidechainItems(*built, session_, device_);
        devicechain::popUpMenu(*this, std::move(built), mapToGlobal(QPoint(width() - 15, height())), showMenu);
        return;
    }
    press_ = event->position().toPoint();
}

void DeviceSlotRow::mouseMoveEvent(QMouseEvent* event) {
    if (!press_ || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is horizontal plus vertical travel. With a start distance of 10, moving 6
    // across and 3 down is still a click; one pixel more begins the drag.
    if ((event->position().toPoint() - *press_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the drag starts, so a release that arrives afterwards does not count as a
    // click.
    press_.reset();
    // A copy: the row may be rebuilt while the drag loop runs.
    const Processor dragged = device_;
    deviceDragSource(*this, dragged, dragExec);
}

bool DeviceSlotRow::event(QEvent* event) {
    // Over the key its own explanation is shown. Elsewhere the event goes to QWidget, which shows
    // the tooltip set by refreshTexts.
    if (event->type() == QEvent::ToolTip && takesKey_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (keyArea().contains(help->pos())) {
            QToolTip::showText(help->globalPos(), keyExplanation().toHtmlEscaped(), this);
            return true;
        }
    }
    return QWidget::event(event);
}

void DeviceSlotRow::mouseReleaseEvent(QMouseEvent* event) {
    // press_ is set only if the left button went down on the row outside the key and no drag has
    // begun since, so this is what tells a click from the end of a drag.
    if (event->button() != Qt::LeftButton || !press_) return;
    press_.reset();
    event->accept();
    clicked();
}

// On the master a click only toggles the device's window. On other tracks it first selects the
// track; a trim then shows the inspector if it is hidden, and any other device toggles its window.
void DeviceSlotRow::clicked() {
    if (master_) return session_.devices().togglePluginWindow(device_.id);
    session_.selectTrack(device_.trackID, false, false);
    if (deviceKind(device_) == DeviceKind::trim) {
        if (!session_.showsInspector()) session_.setShowsInspector(true);
    } else {
        session_.devices().togglePluginWindow(device_.id);
    }
}

// A drag-enter event is also a drag-move event, so one handler answers both. The enter must be
// accepted here or Qt sends this row no moves and no drop.
void DeviceSlotRow::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void DeviceSlotRow::dragMoveEvent(QDragMoveEvent* event) {
    // A refused drag yields no placement, which also wipes a mark left by an earlier position.
    placement_ = DeviceDrop::follow(session_, device_, *event, height());
    update();
}

void DeviceSlotRow::dragLeaveEvent(QDragLeaveEvent*) {
    placement_.reset();
    update();
}

void DeviceSlotRow::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the mark has to be cleared here.
    placement_.reset();
    update();
    DeviceDrop::take(session_, device_, *event, height());
}

// ---------------------------------------------------------------- add button

AddDeviceContext addDeviceContext(Session& session, const std::string& trackID) {
    AddDeviceContext context;
    context.state = &session.state();
    if (trackID != "@master") {
        context.instrument = session.devices().instrument(trackID);
        if (const auto sampler = session.tracks().sampler(trackID))
            context.hasDrumKit = session.devices().samplerPatch(*sampler).kit.value_or(false);
    }
    context.instruments = PluginCatalog::instruments();
    context.noteEffects = PluginCatalog::noteEffects();
    context.effects = PluginCatalog::effects();
    return context;
}

AddDeviceMenu::AddDeviceMenu(Session& session, std::string trackID, QWidget* parent)
    : QWidget(parent), session_(session), trackID_(std::move(trackID)) {
    setFixedHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(localized("Add a device")));
    setToolTip(QString::fromStdString(localized("Add a device")));
}

void AddDeviceMenu::setCompact(bool compact) {
    if (compact_ == compact) return;
    compact_ = compact;
    update();
}

// Built anew on each call, so the items match the session's state at that moment. The model is
// made from a temporary context and read within one statement.
std::unique_ptr<QMenu> AddDeviceMenu::menu() const {
    auto built = std::make_unique<QMenu>();
    fillDeviceMenu(*built, addDeviceMenuModel(addDeviceContext(session_, trackID_), trackID_),
                   devicechain::runner(session_));
    return built;
}

void AddDeviceMenu::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    const QColor line = hovering_ ? paletteColor(palette.accent, 0.7)
                                  : paletteColor(palette.hairlineBase, ThemeStore::shared().isDark() ? 0.13 : 0.16);
    const QColor ink = paletteColor(hovering_ ? palette.silver : palette.muted);
    const QString text = compact_ ? QStringLiteral("+") : QStringLiteral("+ ") + QString::fromStdString(localized("Device"));
    const QFont font = controlFont(9.5, QFont::Medium);
    const qreal ratio = devicePixelRatioF();
    // Every strip shows one and repaints it whenever the mixer moves; a dashed, antialiased
    // outline is costly to stroke, so each look is drawn once and copied after that.
    const QString key = QStringLiteral("addDevice|%1x%2|%3|%4|%5|%6|%7")
                            .arg(QString::number(width()), QString::number(height()), QString::number(ratio),
                                 QString::number(line.rgba64()), QString::number(ink.rgba64()), text, font.key());
    QPixmap face;
    if (!QPixmapCache::find(key, &face)) {
        // Allocated in device pixels and then given the ratio, so the drawing below can use widget
        // coordinates. A 72 by 18 button at ratio 2 gets a 144 by 36 pixmap and stays sharp.
        face = QPixmap(size() * ratio);
        face.setDevicePixelRatio(ratio);
        face.fill(Qt::transparent);
        QPainter painter(&face);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen dashed(line, 1);
        dashed.setDashPattern({3, 2});
        painter.setPen(dashed);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.setPen(ink);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, text);
        // Painting must be finished before the pixmap is shared with the cache.
        painter.end();
        QPixmapCache::insert(key, face);
    }
    QPainter(this).drawPixmap(0, 0, face);
}

void AddDeviceMenu::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) devicechain::popUpMenu(*this, menu(), QCursor::pos(), showMenu);
}

void AddDeviceMenu::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void AddDeviceMenu::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

// ---------------------------------------------------------------- the rack

DeviceSlots::DeviceSlots(Session& session, std::string trackID, QWidget* parent)
    : QWidget(parent), session_(session), trackID_(std::move(trackID)) {
    stack_ = new QVBoxLayout(this);
    const int side = trackID_ == "@master" ? 6 : 0;
    stack_->setContentsMargins(side, 0, side, 0);
    stack_->setSpacing(3);
    add_ = new AddDeviceMenu(session_, trackID_, this);
    // The button enters the layout first, and rebuild inserts rows from index 0, so it stays last.
    stack_->addWidget(add_);
    // Only the master's rack takes drops on its own area; on other tracks the individual rows
    // handle them.
    setAcceptDrops(trackID_ == "@master");
    connect(&session_, &Session::stateChanged, this, &DeviceSlots::rebuild);
    // Fills the rack at once rather than waiting for the first signal. It must come after the
    // layout and the button exist, since rebuild uses both.
    rebuild();
}

void DeviceSlots::rebuild() {
    std::vector<Processor> devices = session_.state().devicesOn(trackID_);
    // stateChanged carries no detail about what changed, so most of the work is skipped if this
    // track's devices are the same as before.
    if (devices == devices_ && rows_.size() == devices.size()) return;
    devices_ = std::move(devices);
    std::vector<DeviceSlotRow*> kept;
    // A working copy: each row matched to a device is taken out, so what remains at the end
    // belongs to devices that are gone. Removing matches also keeps one row from being used twice.
    std::vector<DeviceSlotRow*> old = rows_;
    for (const auto& device : devices_) {
        auto found = std::find_if(old.begin(), old.end(), [&](DeviceSlotRow* row) { return row->device().id == device.id; });
        if (found != old.end()) {
            // Rows are matched by id, so a device that moved or changed keeps its widget, along
            // with any press or drag in progress on it.
            if ((*found)->device() != device) (*found)->setDevice(device);
            kept.push_back(*found);
            old.erase(found);
        } else {
            kept.push_back(new DeviceSlotRow(session_, device, trackID_ == "@master", this));
        }
    }
    // Hidden at once but deleted later, because this can run from inside an event handler of the
    // very row being removed, for example during a drop or a drag.
    for (DeviceSlotRow* row : old) {
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
    int index = 0;
    for (DeviceSlotRow* row : rows_) {
        // Taking each row out and putting it back at its index sorts the layout. With A, B, C and
        // the new order C, A, B, C moves to 0, and A and B then land on 1 and 2. For a new row the
        // removal does nothing.
        stack_->removeWidget(row);
        stack_->insertWidget(index++, row);
        row->show();
    }
    add_->setCompact(!rows_.empty());
}

void DeviceSlots::paintEvent(QPaintEvent*) {
    if (!dropTargeted_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(paletteColor(ThemeStore::shared().palette().accent), 1.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
}

void DeviceSlots::dragEnterEvent(QDragEnterEvent* event) {
    // Only an add-device drag of ours: the master takes no moves and no foreign text.
    if (!DeviceDrag::current() || event->source() == nullptr || !event->mimeData()->hasText()) return event->ignore();
    dropTargeted_ = true;
    update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DeviceSlots::dragLeaveEvent(QDragLeaveEvent*) {
    dropTargeted_ = false;
    update();
}

void DeviceSlots::dropEvent(QDropEvent* event) {
    dropTargeted_ = false;
    update();
    if (!DeviceDrag::current() || event->source() == nullptr || !event->mimeData()->hasText()) return event->ignore();
    const auto payload = DeviceDrag::parse(event->mimeData()->text().toStdString());
    // Reset once the text has been parsed, whether or not the add succeeds, so the add mode does
    // not outlast the drop.
    DeviceDrag::current().reset();
    // The add runs only if the text could be parsed. If the session declines it, the drop is
    // ignored and the drag's source is not told that it was taken.
    if (!payload || !session_.devices().add(*payload, trackID_)) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace quorl::studio
