#pragma once

#include "studio/ui/app/checks/SweepTask.h"
#include "studio/ui/app/checks/WindowList.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace quorl::studio {

class PluginHost;
class Session;
class TimerService;

// The self-checks of `--plugin-window-check` and `--window-order-check`: how quickly plug-in
// windows come up, and how they stack among the studio's windows and in full screen. Both run
// as tasks on the main thread and hand their result to `done`; neither prints its result nor
// ends the process (the launcher does). Their waits are on the timer service.
namespace PluginWindowCheck {

using Lines = std::vector<std::string>;
using Results = std::map<std::string, bool>;

// What the checks work with besides the session.
struct Context {
    TimerService* timers = nullptr;
    // The monotonic clock the timings read, in seconds; the steady clock when unset.
    std::function<double()> seconds;
    // The window manager's stacking list for the order check; the system's when unset.
    WindowList* windows = nullptr;
    // Where the order check prints its own lines.
    SweepOutput* output = nullptr;
    // When it goes away (the launcher ended), the waits end and the task finishes quietly.
    QObject* guard = nullptr;
};

// Times opening and reopening every plug-in window of the project, then, given an identity,
// the addition of that plug-in and its window, and collects the host program's drag report
// (QUORL_PLUGIN_WINDOW_DRAG). Pictures of the in-application windows go to the folder in
// QUORL_PLUGIN_WINDOW_SNAPSHOT. A failure to add the plug-in is a "FAIL" line.
SweepTask run(Session& session, std::optional<std::string> identity, Context context, std::function<void(Lines)> done);

// Opens an in-application plug-in window and one of the host program, raises each above the
// other, reactivates, opens Settings and History above them and enters full screen, reading
// the stacking list after each step; the named results.
SweepTask order(Session& session, Context context, std::function<void(Results)> done);

// The window kind of a timing line: "host process", "generic view" or "own view".
std::string windowKind(const PluginHost& plugins, const std::string& processorID);

// A window of the host program: owned by its process and at a layer above 0.
bool isHostWindow(const ListedWindow& entry, std::int32_t hostPID);

// Walking the list from the front, the first entry that is the panel or a host window decides:
// the panel gives true, a host window false; none when the list holds neither.
std::optional<bool> localInFront(const std::vector<ListedWindow>& list, std::uint32_t panel, std::int32_t hostPID);

// Settings first, History second, then only plug-in windows (at least the first two).
bool orderPasses(const std::vector<std::string>& labels);
// The order list as printed: ["settings", "plugin", "history"].
std::string orderText(const std::vector<std::string>& labels);

// The host program's drag report in the file at `path`: its text split at line feeds, without
// the empty pieces; "FAIL dragCheck (the host wrote nothing)" when the file is missing or is not
// UTF-8.
Lines dragReport(const std::string& path);

// The snapshot's file name for a label: "/" and NUL become "_", a leading "." gets "_" before
// it (no hidden files, never "." or ".."), and the name with ".png" is kept within 255 bytes,
// shortened on a character boundary.
std::string snapshotFileName(const std::string& label);

// Notes, for every window, whether a widget of it has painted since the window was last shown.
// An application event filter while it exists; the check keeps one only while it runs.
class PaintTracker final : public QObject {
public:
    PaintTracker();
    ~PaintTracker() override;
    bool paintedSinceShown(const QWidget* window) const { return painted_.contains(window); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Compared, never followed: a window that went away leaves a harmless entry.
    std::set<const QWidget*> painted_;
};

} // namespace PluginWindowCheck

// A picture of one window: its screen's pixels on xcb, where a plug-in's embedded X window
// leaves `QWidget::grab` blank, else the widget's own rendering.
namespace WindowCapture {
QImage capture(QWidget& window);
// Writes the picture as PNG in one piece (`QSaveFile`); whether it was written.
bool save(const QImage& picture, const QString& file);
} // namespace WindowCapture

} // namespace quorl::studio
