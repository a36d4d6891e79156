#pragma once

#include "studio/ui/sampler/SamplerCardHost.h"

namespace quorl::studio {

class SamplerModule;

// The eight module cards of the sampler panel, in grid order.
enum class SamplerCardKind { zone, amp, filter, voice, filterEnvelope, lfo, modEnvelope, lfo2 };

// One card: its frame (titled, tinted, the Filter and LFO cards with their accessory beside the
// title) and the content the panel presents every shown patch to.
struct SamplerCard {
    SamplerModule* frame = nullptr;
    SamplerCardContent* content = nullptr;
};

SamplerCard makeSamplerCard(SamplerCardKind kind, const SamplerCardHost& host, QWidget* parent = nullptr);
QString samplerCardTitle(SamplerCardKind kind);

} // namespace quorl::studio
