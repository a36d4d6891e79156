#include "studio/ui/sampler/SamplerPanelParts.h"

#include "studio/model/text/Localized.h"
#include "studio/ui/sampler/SamplerModule.h"
#include "studio/ui/sampler/SamplerPanel.h"
#include "studio/ui/support/StudioViews.h"

#include <QVBoxLayout>

namespace quorl::studio {

QString samplerCardTitle(SamplerCard card) {
    const char* title = "";
    switch (card) {
    case SamplerCard::zone: title = "Zone"; break;
    case SamplerCard::amp: title = "Amp"; break;
    case SamplerCard::filter: title = "Filter"; break;
    case SamplerCard::voice: title = "Voice"; break;
    case SamplerCard::filterEnvelope: title = "Filter Envelope"; break;
    case SamplerCard::lfo: title = "LFO"; break;
    case SamplerCard::modEnvelope: title = "Mod Envelope"; break;
    case SamplerCard::lfo2: title = "LFO 2"; break;
    }
    return QString::fromStdString(localized(title));
}

// The card's frame with its title; its contents come with the module cards' own work.
QWidget* makeSamplerCard(SamplerPanel& panel, SamplerCard card) {
    auto* content = new QWidget;
    content->setMinimumHeight(60);
    auto* module = new SamplerModule(samplerCardTitle(card), panel.tint(), nullptr, content);
    panel.onPresent([module, &panel](const SamplerPatch&) { module->setTint(panel.tint()); });
    return module;
}

// A labelled stand-in until the sample column with its zone bar and waveform is built.
QWidget* makeSampleColumn(SamplerPanel&) {
    auto* column = new Placeholder(QStringLiteral("Sample"));
    column->setObjectName(QStringLiteral("sampleColumn"));
    return column;
}

} // namespace quorl::studio
