#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "studio/model/plugins/PluginPanel.h"

class QSizeGrip;

namespace quorl::studio {

class Preferences;
class TimerService;
class WindowCloseObserver;

// An editor controller that can be resized and remembers its size under a key.
class ResizableEditor {
public:
    virtual ~ResizableEditor() = default;
    virtual QSize minimumEditorSize() const = 0;
    virtual std::string editorSizeKey() const = 0;
};

// Hosts a view (the generic parameter panel, a built-in editor) as a resizable editor. Its size
// is the one remembered under "pluginWindowSize." + key when there is one (never below the
// minimum), else the size given.
class FittingEditorController final : public QWidget, public ResizableEditor {
    Q_OBJECT
public:
    FittingEditorController(QWidget* content, QSize size, QSize minimum, std::string sizeKey);
    QSize minimumEditorSize() const override { return minimum_; }
    std::string editorSizeKey() const override { return sizeKey; }
    QWidget* content() const { return content_; }
    QSize sizeHint() const override { return initial_; }
    const std::string sizeKey;

    // The remembered sizes live in these preferences; set at launch.
    static void setPreferences(Preferences* preferences);
    static Preferences* preferences();
    static std::string preferenceKey(const std::string& sizeKey) { return "pluginWindowSize." + sizeKey; }

private:
    QWidget* content_;
    QSize minimum_;
    QSize initial_;
};

// A plug-in's floating window: a tool window that follows the studio window unless the user
// detached plug-in windows, floats at the plug-in level without staying on top of other
// programs, and hides (never goes away) when closed. A press anywhere in it raises it and
// runs its focus action.
class FloatingPluginPanel final : public QWidget, public PluginPanel {
    Q_OBJECT
public:
    FloatingPluginPanel(QWidget* editor, PluginWindowFactory::Setup setup, TimerService* timers);
    ~FloatingPluginPanel() override;

    std::string title() const override;
    void setTitle(const std::string& title) override;
    void setAttached(bool attached) override;
    bool attached() const override;
    void orderFront() override;
    void orderOut() override;
    bool visible() const override { return isVisible(); }
    void performClose() override;
    void activate() override;
    std::optional<PluginEditorLayout> layout() const override;
    QWidget* editor() const override { return editor_; }
    // Never below the minimum its observer holds (a resizable editor's, title row included).
    QSize constrainedSize(QSize proposed) const override;

    WindowCloseObserver* observer() const { return observer_; }
    // The frontmost host program window above this panel: the window list exists on no
    // platform here, so there is none and a press only raises the panel.
    static std::optional<unsigned long> frontmostHostWindow(unsigned long above);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> editor_;
    std::function<void()> onActivate_;
    WindowCloseObserver* observer_ = nullptr;
    QSizeGrip* grip_ = nullptr;
    std::optional<quint64> lastPressTime_;
    bool applying_ = false;
};

// The studio's plug-in windows: measures editors, builds the panels, places, sizes and keeps
// them on screen, and closes editors that are never shown.
class StudioPluginWindows final : public PluginWindowFactory {
public:
    explicit StudioPluginWindows(TimerService* timers) : timers_(timers) {}
    std::optional<QSize> editorSize(QWidget* editor) const override;
    std::unique_ptr<PluginPanel> present(QWidget* editor, Setup setup) override;
    void discard(QWidget* editor) override;
    bool detached() const override;

    // The title row the pin sits in above the editor.
    static constexpr int titleRowHeight = 28;
    static constexpr QSize fallbackSize{420, 260};

private:
    TimerService* timers_;
};

} // namespace quorl::studio
