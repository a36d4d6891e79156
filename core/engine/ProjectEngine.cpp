#include "core/engine/ProjectEngine.h"

#include <utility>

namespace quorl::engine {

ProjectEngine::ProjectEngine(std::unique_ptr<platform::IAudioDevice> device)
    : bridge(std::make_shared<PreviewSlotsAndTargets>()),
      outputEngine(std::make_unique<OutputEngine>(audioRuntime, *bridge, transport, clipRenderer, metronome,
                                                  std::move(device))) {
    // Commits reach the audio thread through the engine's own publication; the output engine
    // switches the bridge's publishing on while it runs.
    bridge->setPublishingEnabled(false);
}

ProjectEngine::~ProjectEngine() {
    if (outputEngine) outputEngine->dispose();
}

instrument::InstrumentBank& ProjectEngine::instrumentBank() {
    std::call_once(instrumentBankMade, [this] {
        auto bank = std::make_unique<instrument::InstrumentBank>();
        outputEngine->setInstrumentBank(bank.get());
        madeInstrumentBank = std::move(bank);
    });
    return *madeInstrumentBank;
}

} // namespace quorl::engine
