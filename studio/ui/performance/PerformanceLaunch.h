#pragma once

#include <functional>
#include <map>
#include <string>

namespace quorl::studio {

class Session;
class TrackpadPadCapture;

// What the performance launch flags do once the studio has started.
namespace PerformanceLaunch {

// "--keys": selects a track that plays notes and shows the typing overlay without caps lock,
// with the pitches 60, 64, 67 and 70 lit.
void showKeys(Session& session);
// "--pads": six pads on without capturing the trackpad, the second one struck at velocity 100
// on the live target and lit.
void showPads(Session& session);
// "--pads-check": runs the capture's self-check, prints "PASS " or "FAIL " and each result's
// name in name order, and calls `exit` with 0 when every result passed, else 1.
void runPadsCheck(TrackpadPadCapture& capture, Session& session, std::function<void(int)> exit);
// The printed report and its status.
int report(const std::map<std::string, bool>& results, std::string& text);

} // namespace PerformanceLaunch

} // namespace quorl::studio
