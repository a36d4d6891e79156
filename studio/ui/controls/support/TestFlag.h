#pragma once

namespace quorl::studio {

// Whether this process is a test program. The controls read the session's flag only through
// this, so a control test needs no session; the pointer lock stays off in tests.
bool controlsRunningTests();

} // namespace quorl::studio
