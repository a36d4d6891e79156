#pragma once

#include <QString>

class QWidget;

namespace quorl::studio {

class SamplerPanel;

// The sampler panel's own cards, in their fixed order among the arp card and the matrix.
enum class SamplerCard { zone, amp, filter, voice, filterEnvelope, lfo, modEnvelope, lfo2 };
QString samplerCardTitle(SamplerCard card);

// Each part of the panel that another part of the studio fills comes from one function here:
// a module card (a `SamplerModule` framed in the track colour) and the sample column. The panel
// makes each once and keeps it; the parts read the panel's shown patch through `onPresent` and
// edit through its `preview`, `commit` and `apply`.
QWidget* makeSamplerCard(SamplerPanel& panel, SamplerCard card);
QWidget* makeSampleColumn(SamplerPanel& panel);

} // namespace quorl::studio
