/*
 * Passes on the session's test flag, asked afresh each call.
 */
#include "studio/ui/controls/support/TestFlag.h"

#include "studio/model/session/Session.h"

namespace quorl::studio {

bool controlsRunningTests() { return Session::runningTests(); }

} // namespace quorl::studio
