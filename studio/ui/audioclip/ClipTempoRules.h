#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/model/project/ProjectState.h"
#include "studio/model/document/SessionTypes.h"

// The audio clip editor's tempo field as plain rules: what counts as a tempo, how a tempo is
// scaled, how warp markers are re-timed from a new recorded tempo and what the detect button
// says. No widgets; the toolbar applies them.
namespace quorl::studio::cliptempo {

inline constexpr double lowest = 20.0;
inline constexpr double highest = 400.0;

// The whole text as a floating-point number (no surrounding spaces, locale-free), or none.
// Only finite values count: "nan" and "inf" parse but are no tempo, and a NaN would pass every
// range test written with < and >.
std::optional<double> number(std::string_view text) noexcept;
// 20 ... 400, both ends included; written so that NaN is outside.
bool inRange(double tempo) noexcept;
// A number in range, or none: what Return, the warp chip and Warp Selection accept.
std::optional<double> accepted(std::string_view text) noexcept;

// The factor times the tempo held to 20 ... 400 (the value stored as the known tempo), and the
// text the field then shows: rounded to hundredths, halves away from zero.
double scaled(double tempo, double factor) noexcept;
std::string scaledText(double tempo, double factor);

// The markers re-timed so that the clip's recorded tempo becomes `to` instead of `from`: each
// keeps its source frame and takes the tick A + (tick − A) × to / from, A being the clip's start
// in marker ticks.
std::vector<WarpMarker> rescaled(const std::vector<WarpMarker>& markers, double startTick, double to, double from);

// The detect button's help: what was found and how sure, or what it does.
std::string detectHelp(const std::optional<ClipTempo>& known);

} // namespace quorl::studio::cliptempo
