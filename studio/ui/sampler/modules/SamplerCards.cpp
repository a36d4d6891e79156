/*
 * Turns a card kind into its title and into a newly built content module inside a SamplerModule
 * frame. `makeSamplerCard` passes the host to the module, takes the accessory from the filter or
 * the first LFO, and gives both widgets to the frame, whose layout becomes responsible for placing
 * them. The returned struct holds plain pointers and deletes nothing: the frame belongs to
 * `parent`, or to the caller when that is null.
 */
#include "studio/ui/sampler/modules/SamplerCards.h"

#include "studio/ui/sampler/modules/AmpFilterModules.h"
#include "studio/ui/sampler/modules/LfoModules.h"
#include "studio/ui/sampler/modules/SamplerModule.h"
#include "studio/ui/sampler/modules/VoiceEnvelopeModules.h"
#include "studio/ui/sampler/modules/ZoneModule.h"

namespace quorl::studio {

QString samplerCardTitle(SamplerCardKind kind) {
    switch (kind) {
    case SamplerCardKind::zone: return QStringLiteral("Zone");
    case SamplerCardKind::amp: return QStringLiteral("Amp");
    case SamplerCardKind::filter: return QStringLiteral("Filter");
    case SamplerCardKind::voice: return QStringLiteral("Voice");
    case SamplerCardKind::filterEnvelope: return QStringLiteral("Filter Envelope");
    case SamplerCardKind::lfo: return QStringLiteral("LFO");
    case SamplerCardKind::modEnvelope: return QStringLiteral("Mod Envelope");
    case SamplerCardKind::lfo2: return QStringLiteral("LFO 2");
    }
    return {};
}

SamplerCard makeSamplerCard(SamplerCardKind kind, const SamplerCardHost& host, QWidget* parent) {
    // Stays null for a kind that matches no case; the frame accepts that and the returned card
    // carries the null.
    SamplerCardContent* content = nullptr;
    QWidget* accessory = nullptr;
    switch (kind) {
    case SamplerCardKind::zone: content = new ZoneModule(host); break;
    case SamplerCardKind::amp: content = new AmpModule(host); break;
    case SamplerCardKind::filter: {
        auto* filter = new FilterModule(host);
        accessory = filter->accessory();
        content = filter;
        break;
    }
    case SamplerCardKind::voice: content = new VoiceModule(host); break;
    case SamplerCardKind::filterEnvelope: content = new EnvelopeModule(EnvelopeModule::Which::filter, host); break;
    case SamplerCardKind::lfo: {
        auto* lfo = new LfoModule(LfoModule::Which::first, host);
        accessory = lfo->accessory();
        content = lfo;
        break;
    }
    case SamplerCardKind::modEnvelope: content = new EnvelopeModule(EnvelopeModule::Which::modulation, host); break;
    // No accessory is taken here, so this card's title row holds the title alone.
    case SamplerCardKind::lfo2: content = new LfoModule(LfoModule::Which::second, host); break;
    }
    auto* frame = new SamplerModule(samplerCardTitle(kind), host.color, accessory, content, parent);
    // Shown only once the frame has taken it in, because showing a widget that has no parent opens
    // it as a window.
    if (accessory) accessory->show();
    return {frame, content};
}

} // namespace quorl::studio
