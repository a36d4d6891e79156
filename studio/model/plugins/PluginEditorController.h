#pragma once

#include <QSize>
#include <QWidget>

#include <cstdint>
#include <string>

namespace quorl::studio {

class Engine;

// The native view in which the engine opens an engine-hosted plug-in's own editor: its X11
// window id is the parent the plug-in embeds into. While attached, the engine's resize
// handler points at it; destroying it while attached removes the handler and closes the
// editor first, so no plug-in window is left inside a destroyed window and no handler is left
// pointing at freed memory. Main thread only.
class PluginEditorController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialWidth = 480;
    static constexpr int initialHeight = 320;

    PluginEditorController(const Engine& engine, std::string processorID, QWidget* parent = nullptr);
    ~PluginEditorController() override;

    // Opens the engine's editor in this view and installs the resize handler; false when it
    // did not open.
    bool attach();
    // Removes the handler and closes the engine's editor; nothing when not attached.
    void detach();
    bool attached() const { return attached_; }
    const std::string& processorID() const { return processorID_; }
    // The size the plug-in last asked for (or opened at).
    QSize preferredContentSize() const { return preferred_; }
    QSize sizeHint() const override;

    // The engine's callback. [any-thread] Never works where it is called: the new size is
    // queued to the main thread behind a guard, so a controller gone by then is not touched.
    static void resizeHandler(void* context, std::uint32_t width, std::uint32_t height);

private:
    void applySize(QSize size);
    // This view's size, and every direct child's at the origin.
    void fit(QSize size);

    const Engine& engine_;
    const std::string processorID_;
    bool attached_ = false;
    QSize preferred_;
};

} // namespace quorl::studio
