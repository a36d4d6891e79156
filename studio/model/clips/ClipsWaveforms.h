#pragma once

#include "studio/model/project/Waveform.h"

#include <memory>
#include <string>

namespace quorl::studio {

class Document;

// [main] The overview pyramid of a source of the session's open document: from the
// document's waveform cache, else made from the engine's stored overview (no finer peaks
// are fetched here).
std::shared_ptr<WaveformPyramid> overviewPyramid(Document& session, const std::string& sourceID);

} // namespace quorl::studio
