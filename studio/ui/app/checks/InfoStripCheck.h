#pragma once

#include <functional>

#include "studio/model/seams/Clocks.h"
#include "studio/ui/app/checks/PointerPort.h"
#include "studio/ui/app/checks/SweepTask.h"

namespace quorl::studio {

class Session;

// The info strip check of `--info-check`: puts the built-in reverb on the first track that is
// no bus, opens its editor and proves that the status bar's strip explains a knob at once,
// goes back to the card when the knob is left, bridges a short gap and clears afterwards.
// Where the window system lets programs move the pointer it then moves the real pointer onto
// a knob and times how long the strip takes to name it. Prints "INFO", "SKIP", then one
// "PASS" or "FAIL" line per check in name order; an early "FAIL" line ends the run alone.
// The reverb stays in the project. Main thread only.
namespace InfoStripCheck {

// The whole check; `end` is given the exit status: 0 when every check passed, else 1. Times
// are read from `clocks`' monotonic clock.
SweepTask run(Session& session, SweepOutput& output, std::function<void(int)> end,
              PointerPort& pointer = PointerPort::system(), const Clocks& clocks = SystemClocks::shared());

} // namespace InfoStripCheck

} // namespace quorl::studio
