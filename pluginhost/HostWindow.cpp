/*
 * Shows the plug-in's editor in a tool window, below a strip with two pop-up menus, and reports
 * what the user does there through the send callback. The first showEditor opens the editor inside
 * container_; later ones reuse it, since closing only hides the window. Sizes travel both ways
 * between window and plug-in, with applying_ and lastEditorSize_ keeping one side's change from
 * echoing back. Keys arrive through the Qt filter, the X11 filter or, when no widget took them,
 * keyPressEvent. The window's geometry is stored on moves and resizes and restored at creation.
 */
#include "pluginhost/HostWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>

#include "pluginhost/WindowChecks.h"
#include "pluginhost/X11Keys.h"
#include "studio/model/input/KeyCodes.h"

namespace quorl::pluginhost {

namespace {

namespace remote = platform::remote;
namespace keys = studio::KeyCodes;
using remote::Message;

// The Lock bit of an X event state. Qt's own modifiers have no Caps Lock, so it has to come from
// the native ones.
constexpr std::uint32_t kXLockMask = 0x2;
constexpr int kMenuFontPixels = 11;

// The file is looked up on every use: QSettings keeps the configuration folder it saw first.
std::unique_ptr<QSettings> frameSettings() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::make_unique<QSettings>(folder + QStringLiteral("/Quorl/QuorlPluginHost.ini"), QSettings::IniFormat);
}

// Guards the X11 calls: on another platform a window id is not an X window id.
bool onXcb() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A plain function for the plug-in's resize callback; the context is the window that create
// registered.
void resizedThunk(void* context, std::uint32_t width, std::uint32_t height) {
    static_cast<HostWindow*>(context)->pluginResized(width, height);
}

// The modifier flags of the shared key table from Qt's modifiers (Qt's Ctrl is Command, Alt
// Option, Meta Control) and X's Caps Lock bit.
std::uint32_t flagsOf(Qt::KeyboardModifiers modifiers, std::uint32_t nativeModifiers) {
    std::uint32_t flags = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) flags |= keys::shiftFlag;
    if (modifiers.testFlag(Qt::ControlModifier)) flags |= keys::commandFlag;
    if (modifiers.testFlag(Qt::AltModifier)) flags |= keys::optionFlag;
    if (modifiers.testFlag(Qt::MetaModifier)) flags |= keys::controlFlag;
    if ((nativeModifiers & kXLockMask) != 0) flags |= keys::capsLockFlag;
    return flags;
}

// The counterpart of flagsOf for raw X events. Both must map alike (Control to command, Mod1 to
// option, Mod4 to control), so that a key means the same whichever filter sees it.
std::uint32_t flagsOfXState(std::uint32_t state) {
    std::uint32_t flags = 0;
    if ((state & x11::kShiftMask) != 0) flags |= keys::shiftFlag;
    if ((state & x11::kControlMask) != 0) flags |= keys::commandFlag;
    if ((state & x11::kMod1Mask) != 0) flags |= keys::optionFlag;
    if ((state & x11::kMod4Mask) != 0) flags |= keys::controlFlag;
    if ((state & x11::kLockMask) != 0) flags |= keys::capsLockFlag;
    return flags;
}

// Prefers the physical key over the layout's symbol. X keycodes are evdev codes plus 8, so the
// space bar's 65 becomes 57. Qt's key is the fallback when there is no scan code or the table does
// not know it.
std::uint32_t keyCodeOf(const QKeyEvent& event) {
    std::uint16_t code = keys::unknown;
    if (event.nativeScanCode() > 8) code = keys::fromEvdev(event.nativeScanCode() - 8);
    if (code == keys::unknown) code = keys::fromQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    return code;
}

// The character the key types without modifiers: Qt keys below the special range are the
// Unicode character they name (upper case for letters).
std::uint32_t characterOf(const QKeyEvent& event) {
    // Key_A is 0x41 and gives 0x61, a lower-case a. Escape is 0x01000000, the first special key,
    // and gives 0.
    const int key = event.key();
    if (key <= 0 || key >= 0x01000000) return 0;
    return QChar::toLower(static_cast<char32_t>(key));
}

// A modifier pressed alone is not sent as a key; it counts only through the flags of other keys.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_CapsLock || key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

// One pop-up from the front of a menu payload: a count, that many titles, a selected index.
void fill(QComboBox& menu, remote::Reader& r) {
    // Rebuilding the list changes the current item, and no signal of that may leave the menu.
    const QSignalBlocker blocker(&menu);
    const std::uint32_t count = r.u32();
    menu.clear();
    for (std::uint32_t i = 0; i < count && r.good(); ++i) {
        const std::string title = r.text();
        if (!r.good()) break;
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder(QByteArrayView(title.data(), static_cast<qsizetype>(title.size())));
        // A title that is not UTF-8 is kept as an item, so the indexes still match the studio's.
        if (decoder.hasError()) text.clear();
        menu.addItem(text);
    }
    const std::int32_t selected = r.i32();
    // An index outside the list, such as -1, is ignored; the first item then stays current,
    // because Qt selects it when it is added to an empty box.
    if (selected >= 0 && selected < menu.count()) menu.setCurrentIndex(selected);
    // An empty list hides its menu, which is how a menu is switched off.
    menu.setVisible(menu.count() > 0);
    menu.adjustSize();
}

} // namespace

// Builds the frame around the editor only. The editor itself is opened by create on the first
// showing.
HostWindow::HostWindow(platform::ControllablePlugin& plugin, Arguments arguments,
                       const std::set<std::uint32_t>& musicalKeys, Send send)
    : QWidget(nullptr, Qt::Tool), plugin_(plugin), arguments_(std::move(arguments)), musicalKeys_(musicalKeys),
      send_(std::move(send)) {
    // Showing the window does not take the keyboard focus away from the window that has it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(windowSizeFor({480, 320}));

    strip_ = new QWidget(this);
    auto* row = new QHBoxLayout(strip_);
    row->setContentsMargins(0, 0, kMenuInset, 0);
    row->setSpacing(kMenuSpacing);
    row->addStretch(1);
    QFont small = font();
    small.setPixelSize(kMenuFontPixels);
    // Captured by value in each connection: 0 reports a choice in the first menu, 1 in the second.
    // fillMenus reads its payload in the same order.
    int menu = 0;
    for (QComboBox** box : {&presets_, &sidechains_}) {
        *box = new QComboBox(strip_);
        (*box)->setFont(small);
        (*box)->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        (*box)->setFocusPolicy(Qt::NoFocus);
        (*box)->hide();
        row->addWidget(*box);
        QObject::connect(*box, &QComboBox::activated, this, [this, menu](int index) {
            send_(Message::MenuChoice, remote::Writer().u32(static_cast<std::uint32_t>(menu)).i32(index));
        });
        ++menu;
    }

    // Native, so the plug-in's X11 window has a parent of its own to embed into.
    container_ = new QWidget(this);
    container_->setAttribute(Qt::WA_NativeWindow);
    // A hidden widget gets its resize event only when it is shown, so the first layout is made
    // directly.
    layoutStrip();

    // Installed on the application, because keys and clicks go to the child widgets, where a
    // filter on this window alone would not see them.
    qApp->installEventFilter(this);
    if (onXcb()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        x11::useDetectableRepeat();
    }
}

// The plug-in must lose its pointer to this window, or a later resize would call into a destroyed
// object. Removing a native filter that was never installed does nothing.
HostWindow::~HostWindow() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
    plugin_.setResizeHandler(nullptr, nullptr);
    delete checks_;
    delete transientParent_;
}

// Runs once, from the first showEditor. The handler is registered before the editor opens, so a
// size the plug-in asks for while opening is already followed.
void HostWindow::create(const QString& title) {
    setWindowTitle(title);
    plugin_.setResizeHandler(&resizedThunk, this);
    std::uint32_t width = 0, height = 0;
    // Asking for the id makes the container's native window exist before the plug-in embeds into
    // it.
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(container_->winId()));
    // A plug-in without an editor and one whose editor fails to open end the same way: a fixed
    // window with a short notice, and resizable_ left alone.
    if (!plugin_.hasEditor() || !plugin_.openEditor(parent, width, height)) {
        width = kNoEditorWidth;
        height = kNoEditorHeight;
        noEditor_ = new QLabel(QStringLiteral("This plug-in has no window of its own."), container_);
        noEditor_->setTextFormat(Qt::PlainText);
        noEditor_->setGeometry(20, 50, 320, 20);
    } else {
        resizable_ = plugin_.editorResizable();
    }
    // From here on resizeEvent may pass sizes to the plug-in and saveFrame may store.
    created_ = true;
    if (resizable_) {
        // Native and raised: the plug-in's X11 window would cover a widget drawn in the top level.
        grip_ = new QSizeGrip(this);
        grip_->setAttribute(Qt::WA_NativeWindow);
    }
    pluginResized(width, height);

    frameName_ = QStringLiteral("window.%1.%2").arg(QString::fromStdString(arguments_.format),
                                                    QString::fromStdString(arguments_.id));
    const auto saved = storedFrame(frameName_);
    // The default position is used when nothing is stored or Qt cannot read what is.
    if (!saved || !restoreGeometry(*saved)) {
        QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) move(initialTopLeft(screen->availableGeometry(), static_cast<int>(width)));
    }
    checks_ = new WindowChecks(*this);
    checks_->arrangeDragCheck();
    // Comes after the restore on purpose: while the name is empty saveFrame stores nothing, so the
    // moves and resizes made above cannot overwrite the stored frame before it is read.
    setAutosaveName(frameName_);
    checks_->applySizeOverride();
}

// Makes the editor on the first call and only renames the window on later ones, then shows it and
// reports that.
void HostWindow::showEditor(const QString& title, std::uint32_t transientFor) {
    if (!created_) create(title);
    else setWindowTitle(title);
    // An id of 0 leaves the current parent in place, and a repeated id needs no new wrapper.
    if (transientFor != 0 && transientFor != transientFor_ && onXcb()) {
        transientFor_ = transientFor;
        QWindow* previous = transientParent_;
        transientParent_ = QWindow::fromWinId(transientFor);
        // Called for its effect: windowHandle is null until the native window exists.
        winId();
        if (windowHandle() != nullptr) windowHandle()->setTransientParent(transientParent_);
        // The old wrapper goes only after the window points at the new one.
        delete previous;
    }
    present();
    sendShown(true);
    checks_->scheduleSnapshot();
}

// Shared by showEditor and the return of the application. The keys are grabbed again on each
// showing, with the set as it is then.
void HostWindow::present() {
    show();
    raise();
    if (grip_ != nullptr) grip_->raise();
    if (onXcb()) x11::grabKeys(static_cast<std::uint32_t>(winId()), musicalKeys_);
}

// Does nothing when already hidden, so the studio gets no second report of it.
void HostWindow::hideEditor() {
    if (!isVisible()) return;
    hide();
    sendShown(false);
}

// Used for Ctrl+W and the close button. The report is how the studio learns of a hide it did not
// ask for.
void HostWindow::hideByUser() {
    hide();
    sendShown(false);
}

// Hides the window along with the application and brings it back, sending no EditorShown either
// way: for the studio the editor still counts as shown. A window that was already hidden is not
// brought back.
void HostWindow::followApplication(bool active) {
    if (active) {
        if (!hiddenByDeactivation_) return;
        hiddenByDeactivation_ = false;
        present();
        return;
    }
    hiddenByDeactivation_ = isVisible();
    if (hiddenByDeactivation_) hide();
}

// A hidden window needs nothing now, since present grabs the current set on the next showing.
void HostWindow::musicalKeysChanged() {
    if (onXcb() && isVisible()) x11::grabKeys(static_cast<std::uint32_t>(winId()), musicalKeys_);
}

void HostWindow::fillMenus(const std::vector<std::uint8_t>& payload) {
    remote::Reader r(payload);
    fill(*presets_, r);
    fill(*sidechains_, r);
}

void HostWindow::sendShown(bool shown) { send_(Message::EditorShown, remote::Writer().u32(shown ? 1 : 0)); }

// The kind is 0 for a release, 1 for a press and 2 for a press that no widget took. Only the upper
// 16 bits of the flags are sent.
void HostWindow::sendKey(std::uint32_t code, std::uint32_t kind, std::uint32_t flags, std::uint32_t character) {
    send_(Message::Key, remote::Writer().u32(code).u32(kind).u32(flags & ~0xFFFFu).u32(character));
}

// Decides whether a key belongs to the studio and returns true when the editor must not see it.
// Space always qualifies, other keys only with Caps Lock on and their code in the musical set.
// Control, Alt or Meta rules a key out; Shift does not.
bool HostWindow::forwardKey(std::uint32_t code, bool press, bool repeat, std::uint32_t flags,
                            std::uint32_t character) {
    if ((flags & (keys::controlFlag | keys::optionFlag | keys::commandFlag)) != 0) return false;
    const bool capsLock = (flags & keys::capsLockFlag) != 0;
    if (code != keys::space && !(capsLock && musicalKeys_.count(code) != 0)) return false;
    // A held key is one press and one release for the studio; its repeats go nowhere.
    if (!repeat) sendKey(code, press ? 1 : 0, flags, character);
    return true;
}

// Qt also shows the filter events for objects that are not widgets, such as the native window a
// key reaches first, and for other windows; both are turned away here.
bool HostWindow::ownsWidget(const QObject* object) const {
    return object != nullptr && object->isWidgetType() && static_cast<const QWidget*>(object)->window() == this;
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (!ownsWidget(watched)) break;
        auto* key = static_cast<QKeyEvent*>(event);
        if (isModifierKey(key->key())) break;
        const std::uint32_t flags = flagsOf(key->modifiers(), key->nativeModifiers());
        // Returning true stops the key before its widget and so also before the widget's parents;
        // a forwarded key is therefore sent once.
        if (forwardKey(keyCodeOf(*key), event->type() == QEvent::KeyPress, key->isAutoRepeat(), flags,
                       characterOf(*key)))
            return true;
        break;
    }
    case QEvent::MouseButtonPress: {
        if (!ownsWidget(watched)) break;
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button != Qt::LeftButton && button != Qt::RightButton) break;
        // Once per press: an unhandled press travels on to the parents (as a copy), through this
        // filter again.
        auto* widget = static_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (lastPressTarget_ != nullptr && widget->isAncestorOf(lastPressTarget_) &&
            mouse->timestamp() == lastPressTime_ && mouse->globalPosition() == lastPressAt_)
            break;
        lastPressTime_ = mouse->timestamp();
        lastPressAt_ = mouse->globalPosition();
        lastPressTarget_ = widget;
        // The click brings the window forward and is reported, but the press is not consumed and
        // still reaches its widget.
        raise();
        send_(Message::WindowClicked, remote::Writer());
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Catches keys that X delivers to the top window or the container, before Qt turns them into its
// own events. Returning true keeps them from Qt.
bool HostWindow::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || !isVisible()) return false;
    const auto key = x11::readKey(message);
    if (!key) return false;
    const auto top = static_cast<std::uint32_t>(winId());
    if (key->window != top && key->window != static_cast<std::uint32_t>(container_->winId())) return false;
    bool repeat = false;
    // With detectable repeat a held key sends press after press and a single release. The first
    // press inserts the keycode, later ones find it there and count as repeats, and the release
    // takes it out.
    if (key->press) repeat = !heldNative_.insert(key->keycode).second;
    else heldNative_.erase(key->keycode);
    const std::uint32_t code = key->keycode > 8 ? keys::fromEvdev(key->keycode - 8) : keys::unknown;
    // Caps Lock is left out of the mask, so Ctrl+W also works while it is on.
    const std::uint32_t held = key->state & (x11::kShiftMask | x11::kControlMask | x11::kMod1Mask | x11::kMod4Mask);
    if (code == keys::w && held == x11::kControlMask) {
        if (key->press && !repeat) hideByUser();
        // The release and the repeats are swallowed as well, so nobody sees half of the shortcut.
        return true;
    }
    return forwardKey(code, key->press, repeat, flagsOfXState(key->state), x11::characterOf(key->keycode));
}

void HostWindow::keyPressEvent(QKeyEvent* event) {
    // Reaching the window itself means no widget in it took the key.
    if (isModifierKey(event->key())) return QWidget::keyPressEvent(event);
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::ControlModifier && event->key() == Qt::Key_W) {
        hideByUser();
        event->accept();
        return;
    }
    // Keys the filter forwarded never get here: a plain Space has gone out as kind 1, while
    // Ctrl+Space, if no widget took it, is sent as kind 2.
    sendKey(keyCodeOf(*event), 2, flagsOf(event->modifiers(), event->nativeModifiers()), characterOf(*event));
    event->accept();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    // Refused: the same window and editor are shown again by the next request.
    event->ignore();
    // A close that arrives while the window is hidden is not reported again.
    if (isVisible()) hideByUser();
}

QSize HostWindow::contentSize() const { return container_->size(); }

// Gives the nearest size the plug-in accepts. The floor of 1 comes before the cast, because a
// negative width such as -5 would turn into a huge unsigned number.
QSize HostWindow::constrained(QSize content) const {
    auto width = static_cast<std::uint32_t>(std::max(1, content.width()));
    auto height = static_cast<std::uint32_t>(std::max(1, content.height()));
    if (resizable_) plugin_.constrainEditorSize(width, height);
    return {static_cast<int>(width), static_cast<int>(height)};
}

// The container gets everything below the strip, so its size is the content size. The grip sits in
// the bottom right corner: in a window 500 wide, a grip 16 wide starts at x 484.
void HostWindow::layoutStrip() {
    strip_->setGeometry(0, 0, width(), kStripHeight);
    container_->setGeometry(0, kStripHeight, width(), std::max(0, height() - kStripHeight));
    if (grip_ != nullptr) {
        const QSize hint = grip_->sizeHint();
        grip_->setGeometry(width() - hint.width(), height() - hint.height(), hint.width(), hint.height());
        grip_->raise();
    }
}

// Fits an editor made of Qt widgets to the content area. A foreign X11 window is not a child
// object of the container, so the loop does not touch it. The notice label keeps its own place.
void HostWindow::followContent(QSize content) {
    for (QObject* child : container_->children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (view == nullptr || view == noEditor_) continue;
        if (view->geometry() != QRect(QPoint(0, 0), content)) view->setGeometry(QRect(QPoint(0, 0), content));
    }
}

// If the user drags the content to 500 x 300 and the plug-in allows 480 x 300, the window is
// resized again with applying_ set. The nested event then skips the plug-in, and setEditorSize is
// called once, with 480 x 300.
void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Must come first: contentSize reads the container, which has its new size only after the
    // layout.
    layoutStrip();
    if (onResized) onResized();
    QSize content = contentSize();
    if (created_ && resizable_ && !applying_) {
        const QSize wanted = constrained(content);
        // No hook comes before a resize here: a size the plug-in refuses is undone after it.
        if (wanted != content) {
            applying_ = true;
            resize(windowSizeFor(wanted));
            applying_ = false;
            content = wanted;
        }
        if (lastEditorSize_ != content) {
            lastEditorSize_ = content;
            plugin_.setEditorSize(static_cast<std::uint32_t>(content.width()),
                                  static_cast<std::uint32_t>(content.height()));
        }
    }
    followContent(content);
    saveFrame();
}

void HostWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    saveFrame();
}

// Follows a size that the plug-in reports. Each side is held between 1 and 32768, so 0 becomes 1
// and 70000 becomes 32768, and the casts to int cannot overflow.
void HostWindow::pluginResized(std::uint32_t width, std::uint32_t height) {
    const QSize content(static_cast<int>(std::clamp<std::uint32_t>(width, 1, 1u << 15)),
                        static_cast<int>(std::clamp<std::uint32_t>(height, 1, 1u << 15)));
    applying_ = true;
    // The plug-in has this size already: the resize it causes is not sent back to it.
    lastEditorSize_ = content;
    if (resizable_) {
        // A call made before resizable_ was known may have fixed the size; these limits release
        // it.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(windowSizeFor(content));
    } else {
        setFixedSize(windowSizeFor(content));
    }
    applying_ = false;
    // Called directly as well, because a resize to the same size brings no resize event.
    followContent(content);
}

// Constrained beforehand, so that resizeEvent has nothing to correct.
void HostWindow::resizeContentTo(QSize content) { resize(windowSizeFor(constrained(content))); }

// Looks for a Qt child first and then for the first X11 child window. The notice does not count as
// an editor, so with it alone the result can be empty.
std::optional<QSize> HostWindow::editorViewSize() const {
    for (QObject* child : container_->children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (view != nullptr && view != noEditor_) return view->size();
    }
    if (onXcb())
        if (const auto size = x11::firstChildSize(static_cast<std::uint32_t>(container_->winId())))
            return QSize(size->first, size->second);
    return std::nullopt;
}

// Centres the editor across the area: 1920 wide from x 0 with a 480 wide editor gives 960 - 240 =
// 720.
QPoint HostWindow::initialTopLeft(QRect area, int editorWidth) {
    return {area.x() + area.width() / 2 - editorWidth / 2, area.top() + kPlacementDrop};
}

// QSettings reads a slash as a group separator, and plug-in ids are free text. The key
// window.vst3.a/b becomes window.vst3.a-b.
QString HostWindow::settingsKey(const QString& frameName) {
    QString key = frameName;
    key.replace(QLatin1Char('/'), QLatin1Char('-'));
    return key;
}

std::optional<QByteArray> HostWindow::storedFrame(const QString& frameName) {
    const QVariant value = frameSettings()->value(settingsKey(frameName));
    if (!value.isValid()) return std::nullopt;
    return value.toByteArray();
}

void HostWindow::storeFrame(const QString& frameName, const std::optional<QByteArray>& frame) {
    // The settings object lives only for this call; its destructor writes out what changed.
    const auto settings = frameSettings();
    if (frame) settings->setValue(settingsKey(frameName), *frame);
    else settings->remove(settingsKey(frameName));
}

// Stores the current frame at once, so a window that is never moved has one too. An empty name
// turns storing off.
void HostWindow::setAutosaveName(const QString& name) {
    autosaveName_ = name;
    saveFrame();
}

void HostWindow::saveFrame() {
    if (autosaveName_.isEmpty() || !created_) return;
    frameSettings()->setValue(settingsKey(autosaveName_), saveGeometry());
}

} // namespace quorl::pluginhost
