#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QWidget;

namespace quorl::studio {

// Where a plug-in's own editor sits inside its window's content area, in points.
struct PluginEditorLayout {
    double contentWidth = 0.0;
    double contentHeight = 0.0;
    double editorX = 0.0;
    double editorY = 0.0;
    double editorWidth = 0.0;
    double editorHeight = 0.0;
};

// One plug-in window as the plug-in host drives it. The studio's floating panel implements it;
// the model keeps no widget of its own. A panel is hidden, never destroyed, when it closes.
class PluginPanel {
public:
    virtual ~PluginPanel() = default;

    // Where panels find the process ids of out-of-process plug-in hosts (the session installs
    // it; empty by default).
    static std::function<std::set<int>()>& hostPIDs();

    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    // Follows the studio window (attached) or floats on its own.
    virtual void setAttached(bool attached) = 0;
    virtual bool attached() const = 0;
    // Shows the panel at the floating level above the studio's other windows.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool visible() const = 0;
    // What the close button does: hides the panel and runs its close action.
    virtual void performClose() = 0;
    // What a press in the panel does: raises it and runs its focus action.
    virtual void activate() = 0;
    // The content area and the editor inside it; none without a content view.
    virtual std::optional<PluginEditorLayout> layout() const = 0;
    virtual QWidget* editor() const = 0;
    // The size a resize to `proposed` (the window's size, title row included) ends at, as the
    // panel's own resize rule has it; the proposed size where the panel has no rule.
    virtual QSize constrainedSize(QSize proposed) const { return proposed; }
};

// How the studio makes its plug-in panels; installed once at launch. Without one the host
// keeps headless panels that only record what was asked of them.
class PluginWindowFactory {
public:
    struct Setup {
        std::string title;
        std::function<void()> onClose;
        std::function<void()> onFocus;
        QWidget* accessory = nullptr;
        // The user detached plug-in windows from the studio window.
        bool detached = false;
        // Panels on show before this one, for the cascade.
        int visiblePanels = 0;
    };
    virtual ~PluginWindowFactory() = default;
    // The first of the editor's preferred, frame and fitting sizes that is wider than 40 and
    // higher than 30; none while it has none.
    virtual std::optional<QSize> editorSize(QWidget* editor) const = 0;
    // Builds, places and shows the panel around the editor, which it takes over.
    virtual std::unique_ptr<PluginPanel> present(QWidget* editor, Setup setup) = 0;
    // Closes an editor that will never be shown (its plug-in's editor included) and frees it.
    virtual void discard(QWidget* editor) = 0;
    // Whether plug-in windows are listed as detached ("detachedWindows" holds "plugin").
    virtual bool detached() const = 0;
};

// The window rules that need no window, in Qt's coordinates (y grows downwards).
namespace PluginWindowRules {
// Where a new panel's frame goes: centred on the studio window's frame less 24 points per
// panel on show, 90 points below its top, and as many further right and down.
QPoint cascadeTopLeft(const QRect& studioFrame, int frameWidth, int visiblePanels);
// The frame kept 12 points inside the screen's visible area, never larger than it less 24.
QRect keptOnScreen(const QRect& frame, const QRect& visibleArea);
// QUORL_PLUGIN_WINDOW_SIZE as "WxH": exactly two finite numbers above zero, else none.
std::optional<QSizeF> sizeOverride(const char* value);
// A remembered size as stored: "{700, 400}".
QString sizeText(QSizeF size);
// The stored text read back; anything unreadable is the zero size.
QSizeF sizeFromText(const QString& text);
} // namespace PluginWindowRules

} // namespace quorl::studio
