#include "core/interface/ProjectHandle.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "core/adapters/ProjectFile.h"
#include "core/application/Capability.h"
#include "core/interface/RenderCache.h"
#include "core/platform/SystemAudioDevice.h"

quorl_project::quorl_project() : quorl_project(std::make_unique<quorl::platform::SystemAudioDevice>()) {}

quorl_project::quorl_project(std::unique_ptr<quorl::platform::IAudioDevice> device)
    : quorl_project(FromSnapshot{}, std::nullopt, std::move(device)) {
    ledger.emplace(currentBody(), "New project", "system", quorl::interface::nowSeconds());
}

quorl_project::quorl_project(quorl::application::ProjectSnapshot snapshot)
    : quorl_project(FromSnapshot{}, std::move(snapshot), std::make_unique<quorl::platform::SystemAudioDevice>()) {}

quorl_project::quorl_project(FromSnapshot, std::optional<quorl::application::ProjectSnapshot> snapshot,
                             std::unique_ptr<quorl::platform::IAudioDevice> device)
    : authorizer(std::make_shared<quorl::adapters::InMemoryCapabilityAuthorizer>()),
      bridge(std::make_shared<quorl::adapters::TransactionalRealtimeBridge>()),
      principal("native-ui"),
      service(snapshot ? std::move(*snapshot) : quorl::application::ProjectSnapshot{}, authorizer, bridge),
      outputEngine(std::make_unique<quorl::platform::CoreAudioPreview>(audioRuntime, graphExchange, *bridge, transport,
                                                                      clipRenderer, planExchange, metronome,
                                                                      std::move(device))) {
    grantNativeUi();
    keepRenders();
}

quorl_project::~quorl_project() {
    // An export thread reads the handle's engine parts: it ends before any of them goes.
    // A finished thread that nobody collected is still joinable and is joined too.
    if (exportJob && exportJob->thread.joinable()) {
        exportJob->cancel.store(true, std::memory_order_release);
        exportJob->thread.join();
    }
}

void quorl_project::grantNativeUi() {
    using quorl::application::Capability;
    // History lives in the ledger; the service keeps no undo list of its own.
    service.setUndoHistoryLimit(0);
    for (Capability capability : {Capability::ProjectRead, Capability::ProjectStructureWrite,
                                  Capability::TrackParametersWrite, Capability::HistoryWrite})
        authorizer->grant(principal, capability, std::nullopt);
    // Commits reach the audio thread through the handle's own publication; the engine
    // switches the bridge's publishing on while it runs.
    bridge->setPublishingEnabled(false);
}

void quorl_project::keepRenders() {
    std::optional<std::string> folder = quorl::interface::renderCacheFolder(
        [](const char* name) -> const char* { return std::getenv(name); });
    if (folder) warpRenders.setCacheDirectory(*folder, kRenderCacheBudgetBytes);
}

std::vector<std::string> quorl_project::currentBody() {
    quorl::application::SnapshotAccessResult access = service.snapshot(principal);
    // Encoding a refused read's default state would record an empty project as history.
    if (!access.allowed) throw std::runtime_error(access.message);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(encodeLock);
        text = quorl::adapters::ProjectFile::encode(access.snapshot, &encodeCache);
    }
    return quorl::adapters::ProjectLedger::bodyOf(text);
}

namespace quorl::interface {

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace quorl::interface
