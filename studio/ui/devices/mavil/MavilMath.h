#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/model/session/Session.h"

// The synthesiser editor's arithmetic, kept free of widgets so it can be checked by itself.
namespace quorl::studio::mavil {

// The scale of the whole interface for a window of W × H points, the display row's height and
// the explore column's width (divided by the scale).
struct Layout {
    double z = 1;
    double top = 0;
    double pad = 0;
};
Layout layoutFor(double width, double height);
// The window size an interface size asks for; halves round away from zero.
QSize windowSizeFor(double zoom);

// The state the editor reads back from the device; a reply that does not parse keeps it.
struct DeviceState {
    std::array<QPointF, 6> layout{QPointF(0.62, 0.25), QPointF(0.36, 0.25), QPointF(0.62, 0.53),
                                  QPointF(0.62, 0.82), QPointF(0.36, 0.82), QPointF(0.12, 0.82)};
    QPointF explore{0.5, 0.5};
    std::vector<std::string> cornerNames{"Glass", "Bell", "Felt", "Wood"};
    std::vector<std::string> macroNames = std::vector<std::string>(8);
    bool canUndo = false;
    bool canRedo = false;
    std::string compare = "a";
    friend bool operator==(const DeviceState&, const DeviceState&) = default;
};
// A whole text as a finite number; anything else (trailing text, "nan", "inf") is none.
std::optional<double> wholeNumber(std::string_view text);
void readLayout(DeviceState& state, std::string_view reply);
void readExplore(DeviceState& state, std::string_view reply);
void readCornerNames(DeviceState& state, std::string_view reply);
void readMacroNames(DeviceState& state, std::string_view reply);
void readHistory(DeviceState& state, std::string_view reply);
void readCompare(DeviceState& state, std::string_view reply);

using StockRow = Devices::StockParameter;
// Rounds halves away from zero.
double roundAway(double value);
// A position 0..1 (clamped) as a plain value by the parameter's scale.
double positionToValue(const StockRow& definition, double position);
// The field's drag: the start position moved by the travel since the drag began.
double dragPosition(double start, double dx, double dy, double zoom, bool fine);
// The knob counts vertical travel only.
double knobPosition(double start, double dy, double zoom, bool fine);
// One arrow step from the current plain value, direction ±1.
double nudgeValue(const StockRow& definition, double current, int direction, bool fine);
// The entry's text when typing begins.
std::string startText(double value);
// What a typed entry writes, or none.
std::optional<double> readTyped(std::string_view typed);
// The menu's options: the whole numbers between the bounds, each truncated towards zero; none
// for bounds that are not finite whole-number ranges.
std::vector<int> choiceOptions(const StockRow& definition);
// A switch reads its rounded value; a value that is not a number is off.
bool switchOn(double value);

// The wrapping flow: rows of subview indexes by ideal size, no horizontal gap.
struct RowEntry {
    int index = 0;
    QSizeF size;
};
using Rows = std::vector<std::vector<RowEntry>>;
Rows rows(const std::vector<QSizeF>& items, double width);
// The flow's size for a proposed width (none or infinite: everything on one row).
QSizeF flowSize(const std::vector<QSizeF>& items, std::optional<double> width, double rowSpacing);
struct Placed {
    int index = 0;
    QRectF frame;
};
std::vector<Placed> flowPlacement(const std::vector<QSizeF>& items, QRectF bounds, double rowSpacing);

// The knob's arcs in degrees (clockwise on screen, from the positive x axis).
struct KnobGeometry {
    QPointF centre;
    double radius = 0;
    double valueSweep = 0;   // from 135°
    double pointerAngle = 0; // degrees
    double pointerLength = 0;
};
KnobGeometry knobGeometry(QSizeF canvas, double position);

} // namespace quorl::studio::mavil
