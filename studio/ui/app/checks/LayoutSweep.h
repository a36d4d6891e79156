#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/app/checks/SweepTask.h"

class QWidget;

namespace quorl::studio {

class Session;

// The layout sweep of `--layout-sweep DIR`: every built-in device editor photographed at nine
// window sizes, one contact sheet per device, and every text cut by its space reported at the
// default sizes: each editor's window as it opens, then the studio window with each dock panel,
// the audio editor, a drum kit and each library tab. Every device it adds stays in the project;
// its windows are hidden between devices. A sheet that cannot be written, or a cut text, fails
// the run instead of passing unseen. Main thread only.
namespace LayoutSweep {

// The nine content sizes, in points, in sweeping order.
const std::vector<QSize>& sizes();

// One capture: the content size the window reached and its picture.
struct Shot {
    QSize reached;
    QImage picture;
};

// A device's sheet name from its catalogue identifier: the last non-empty part after ":",
// or "device" when there is none or it is no plain file name.
std::string targetName(const std::string& identifier);

// The contact sheet: three columns of 820 points, rows of 546 (a label band of 26 above an
// image area of 520), white labels "name W×H" on grey, each picture scaled into 804 × 512.
QImage sheet(const std::vector<Shot>& shots, const std::string& name);

// Writes the sheet as PNG to `file` through a temporary file and a rename, so a killed run
// never leaves half a picture; the reason when it could not be written.
std::optional<std::string> writeSheet(const std::vector<Shot>& shots, const std::string& name, const QString& file);

// The window's picture: on X11 taken from the screen, so that an embedded plug-in editor (an
// X11 window of its own, which a widget rendering leaves blank) shows; elsewhere the window
// renders itself. Null when neither gives one.
QImage capture(QWidget& window);

// How one device's sweep went, and the content sizes its window reached, one per shot.
enum class Outcome { swept, noWindow, notWritten, gone };
struct Swept {
    Outcome outcome = Outcome::gone;
    std::vector<QSize> reached;
    int clipped = 0; // texts cut at the window's default size
};

// Prints a "CLIPPED …" line for each text of `window` that its space cuts, each named after
// `scope`; how many.
int reportClipped(QWidget& window, const std::string& scope, SweepOutput& output);

// Sweeps the editor of a device already on a track: opens it, reports its cut texts at the
// size it opened at, resizes it through `sizes`
// (never below what the window allows, its top edge kept), captures each size and writes the
// sheet `name`.png into `folder`; prints "SWEPT", "SKIP … no window" or "FAIL … sheet not
// written (…)". `done` is always called, once, with how it went.
SweepTask sweep(Session& session, std::string processorID, std::string name, QString folder, SweepOutput& output,
                std::function<void(Swept)> done);

// The whole sweep into `folder` (absolute): every built-in device of the catalogue whose
// identifier holds QUORL_SWEEP_ONLY, then the sampler and a drum kit when the filter allows.
// Then, unless the filter names no "studio", the studio window's cut texts. `end` is given the
// exit status: 1 when the folder could not be made, a sheet was not written, a text was cut or
// nothing was swept, else 0.
SweepTask run(Session& session, QString folder, SweepOutput& output, std::function<void(int)> end);

} // namespace LayoutSweep

} // namespace quorl::studio
