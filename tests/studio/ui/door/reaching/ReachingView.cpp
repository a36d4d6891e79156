// Not built: the door check's own fixture, a view that reaches past the session each way the
// check refuses.
#include "quorl/quorl.h"
#include "studio/model/engine/Engine.h"

void reach(quorl::studio::Session& session) {
    session.engine().previewGain("track-1", -6.0);
    const auto shared = session.sharedEngine();
}
