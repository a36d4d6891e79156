#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

// The layout sweep of `--layout-sweep DIR`: every built-in device editor photographed at nine
// window sizes, one contact sheet per device. These are its sheet and naming parts.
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

} // namespace LayoutSweep

} // namespace quorl::studio
