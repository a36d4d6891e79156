/*
 * Recording entry points that change no state: starting does nothing and stopping returns true.
 */
#include "studio/model/session/Session.h"

namespace quorl::studio {

void Session::startRecording() {}

bool Session::stopRecording() { return true; }

} // namespace quorl::studio
