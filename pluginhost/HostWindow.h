#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/platform/plugins/ControllablePlugin.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"
#include "pluginhost/Arguments.h"

class QComboBox;
class QLabel;
class QSizeGrip;
class QWindow;

namespace quorl::pluginhost {

class WindowChecks;

// The plug-in's editor in a floating tool window of this program: a 22-pixel strip with the
// preset and sidechain pop-ups that the application fills, and below it `editorContainer`, a
// native child window the plug-in's own X11 window is embedded in. Made on the first request
// to show the editor, then only hidden and shown; never destroyed before the process ends.
//
// It is a Qt::Tool window made transient for the studio's window, never one that stays on
// top: a window on top would float over the studio's other windows and panels.
//
// Keys: the application's transport (space) and musical-typing keys go back to the studio
// while this window is in front. Qt sees keys over its own widgets; keys over the plug-in's
// X11 child come from the X server directly, so those are grabbed on the top level.
//
// Sizes: "content size" is the container's size; the window is the strip plus the content.
// X11 has no hook before a resize, so a user's resize is constrained after the fact and the
// window resized back when the plug-in's size differs.
//
// [main-thread] Everything.
class HostWindow final : public QWidget, private QAbstractNativeEventFilter {
public:
    using Send = std::function<void(platform::remote::Message, const platform::remote::Writer&)>;

    static constexpr int kStripHeight = 22;
    static constexpr int kMenuSpacing = 8;
    static constexpr int kMenuInset = 8;
    static constexpr int kNoEditorWidth = 360;
    static constexpr int kNoEditorHeight = 120;
    static constexpr int kPlacementDrop = 90;

    // `musicalKeys` is the host's set, read on each key; it outlives the window.
    HostWindow(platform::ControllablePlugin& plugin, Arguments arguments, const std::set<std::uint32_t>& musicalKeys,
               Send send);
    ~HostWindow() override;

    // Message 29: the first call opens the editor, sizes and places the window; every call
    // sets the title, shows the window without activating it and sends message 8 with 1.
    // `transientFor` is the studio window's X id (0: none).
    void showEditor(const QString& title, std::uint32_t transientFor);
    // Message 30: hides a visible window and sends message 8 with 0.
    void hideEditor();
    // Message 31: fills the preset and then the sidechain pop-up from one payload.
    void fillMenus(const std::vector<std::uint8_t>& payload);
    // Message 32: follows the application's activation without sending message 8.
    void followApplication(bool active);
    // Message 34 changed the musical keys: the grabs follow.
    void musicalKeysChanged();

    QWidget* editorContainer() const noexcept { return container_; }
    QComboBox* presetMenu() const noexcept { return presets_; }
    QComboBox* sidechainMenu() const noexcept { return sidechains_; }
    QSizeGrip* sizeGrip() const noexcept { return grip_; }
    bool editorResizable() const noexcept { return resizable_; }
    bool hiddenByDeactivation() const noexcept { return hiddenByDeactivation_; }
    const QString& frameName() const noexcept { return frameName_; }
    const Arguments& arguments() const noexcept { return arguments_; }

    // The window size that holds a content size, and back.
    static QSize windowSizeFor(QSize content) { return {content.width(), content.height() + kStripHeight}; }
    QSize contentSize() const;
    // The resize rule: each side at least 1, then the plug-in's constraint when its editor is
    // resizable; a fixed editor keeps the proposal.
    QSize constrained(QSize content) const;
    // Sets the content size as if the user had resized the window to it (the size override).
    void resizeContentTo(QSize content);
    // The size of the editor view (a Qt child or the plug-in's X11 child); none without one.
    std::optional<QSize> editorViewSize() const;
    // The plug-in asked for this content size (its resize handler, and once after opening).
    void pluginResized(std::uint32_t width, std::uint32_t height);

    // Where a window without a saved frame goes: its top-left at the area's horizontal middle
    // less half the editor's width, 90 below the area's top.
    static QPoint initialTopLeft(QRect availableArea, int editorWidth);
    // The settings key of the frame name: "/" would make QSettings read a group.
    static QString settingsKey(const QString& frameName);
    // The geometry stored under a frame name, and storing or (none) removing it.
    static std::optional<QByteArray> storedFrame(const QString& frameName);
    static void storeFrame(const QString& frameName, const std::optional<QByteArray>& frame);
    // Saves the geometry under the frame name from now on (empty: stop saving).
    void setAutosaveName(const QString& name);

    // Counts each resize the window gets (the drag check reads it).
    std::function<void()> onResized;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    void create(const QString& title);
    void layoutStrip();
    void followContent(QSize content);
    void hideByUser();
    void present();
    void saveFrame();
    bool ownsWidget(const QObject* object) const;
    // The decision shared by Qt's keys and the X server's: true when the key went to the studio.
    bool forwardKey(std::uint32_t code, bool press, bool repeat, std::uint32_t flags, std::uint32_t character);
    void sendKey(std::uint32_t code, std::uint32_t kind, std::uint32_t flags, std::uint32_t character);
    void sendShown(bool shown);

    platform::ControllablePlugin& plugin_;
    Arguments arguments_;
    const std::set<std::uint32_t>& musicalKeys_;
    Send send_;
    QWidget* strip_ = nullptr;
    QWidget* container_ = nullptr;
    QComboBox* presets_ = nullptr;
    QComboBox* sidechains_ = nullptr;
    QLabel* noEditor_ = nullptr;
    QSizeGrip* grip_ = nullptr;
    QWindow* transientParent_ = nullptr;
    std::uint32_t transientFor_ = 0;
    bool created_ = false;
    bool resizable_ = false;
    bool hiddenByDeactivation_ = false;
    // Set while the window follows the plug-in's size, so that size is not sent back to it.
    bool applying_ = false;
    std::optional<QSize> lastEditorSize_;
    QString frameName_;
    QString autosaveName_;
    // X keycodes held down as the X server reports them, to drop its repeats.
    std::set<std::uint32_t> heldNative_;
    WindowChecks* checks_ = nullptr;
    QPointer<QWidget> lastPressTarget_;
    quint64 lastPressTime_ = 0;
    QPointF lastPressAt_;
};

} // namespace quorl::pluginhost
