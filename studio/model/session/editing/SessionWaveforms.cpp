/*
 * Fetches a source's pyramid from the session's waveforms, passing the document generation and a
 * callback into the session's engine. The callback holds a bare pointer and does not keep that
 * engine alive.
 */
#include "studio/model/session/editing/SessionWaveforms.h"

#include "studio/model/engine/Engine.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

std::shared_ptr<WaveformPyramid> overviewPyramid(Session& session, const std::string& sourceID) {
    WaveformEngine engine;
    engine.document = static_cast<std::uint64_t>(session.documentGeneration());
    Engine* bridge = &session.engine();
    engine.waveform = [bridge](const std::string& id) { return bridge->waveform(id); };
    return session.waveforms().pyramid(sourceID, engine);
}

} // namespace quorl::studio
