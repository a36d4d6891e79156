#pragma once

#include <string>

class QImage;
class QWidget;

namespace quorl::studio {

class Preferences;
class Session;
struct LaunchOptions;

// Pictures of the studio's windows as PNG files, for snapshot launches and the sweeps.
namespace Snapshot {
// Writes the window the options ask for (else the first visible one that is not a plug-in
// window) to `path`, and the visible plug-in windows beside it. Returns whether the main
// image was written.
bool write(const std::string& path, const LaunchOptions& options);
// Writes the transport bar, track headers and library pane, each alone, beside `path`.
void writeParts(Session& session, Preferences& preferences, const std::string& path);
// Writes the window's image as PNG; false when there is no image or the file could not be written.
bool render(QWidget& window, const std::string& path);
// The window's client area at its device-pixel ratio; null when it has none.
QImage image(QWidget& window);
// One line per widget below and including `widget`, on standard error, to depth 7.
void dump(QWidget& widget, int depth);
// The path without its extension, to which the plug-in and part suffixes are added.
std::string base(const std::string& path);
} // namespace Snapshot

} // namespace quorl::studio
