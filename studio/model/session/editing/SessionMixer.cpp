#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"

#include <algorithm>

namespace quorl::studio {

void Session::setGain(const std::string& trackID, double gainDB) {
    if (automation().automationReleased(trackID, AutomationParameter::gain())) return;
    const Track* track = state_.track(trackID);
    if (track != nullptr && track->gainDB == gainDB) return;
    commit(localized("Volume"), "ui", [&](std::uint64_t base) { return engine_->setGain(trackID, gainDB, base); });
}

void Session::setMasterGain(double gainDB) {
    if (automation().automationReleased(std::string(masterID), AutomationParameter::master())) return;
    if (state_.masterGainDB == gainDB) return;
    commit(localized("Master Volume"), "ui", [&](std::uint64_t base) { return engine_->setMasterGain(gainDB, base); });
}

void Session::toggleMute(const std::string& trackID) {
    const Track* track = state_.track(trackID);
    if (track == nullptr) return;
    const bool muted = !track->muted;
    commit(localized(muted ? "Mute" : "Unmute"), "ui",
           [&](std::uint64_t base) { return engine_->setMute(trackID, muted, base); });
}

void Session::toggleSolo(const std::string& trackID) {
    const Track* track = state_.track(trackID);
    if (track == nullptr) return;
    const bool soloed = !track->soloed;
    commit(localized(soloed ? "Solo" : "Unsolo"), "ui",
           [&](std::uint64_t base) { return engine_->setSolo(trackID, soloed, base); });
}

void Session::addTrim(const std::string& trackID) {
    commit(localized("Add Trim"), "ui", [&](std::uint64_t base) { return engine_->addTrim(trackID, base); });
}

void Session::setTrim(const Processor& device, double value) {
    if (device.value == value) return;
    commit(localized("Trim"), "ui",
           [&](std::uint64_t base) { return engine_->setTrim(device.id, device.parameterID, value, base); });
}

void Session::toggleBypass(const Processor& device) {
    const bool bypassed = !device.bypassed;
    commit(localized(bypassed ? "Bypass Device" : "Enable Device"), "ui",
           [&](std::uint64_t base) { return engine_->setBypass(device.id, bypassed, base); });
}

void Session::removeMacro(const std::string& macroID) {
    const auto& macros = state_.macros.notes();
    const auto found = std::find_if(macros.begin(), macros.end(), [&](const Macro& m) { return m.id == macroID; });
    if (found == macros.end()) return;
    commit(localized("Remove ") + found->name, "ui",
           [&](std::uint64_t base) { return engine_->removeMacro(macroID, base); });
}

void Session::setTempoChanges(const std::vector<TempoChange>& changes, const std::string& label) {
    if (changes == state_.clock.tempoChanges()) return;
    commit(label, "ui", [&](std::uint64_t base) { return engine_->setTempoChanges(changes, base); });
}

void Session::setMeter(int numerator, int denominator) {
    if (numerator == state_.clock.numerator() && denominator == state_.clock.denominator()) return;
    commit(localized("Time Signature"), "ui",
           [&](std::uint64_t base) { return engine_->setMeter(numerator, denominator, base); });
}

bool Session::setMetadata(const SongMetadata& metadata) {
    if (metadata == state_.metadata) return true;
    return commit(localized("Song Info"), "ui",
                  [&](std::uint64_t base) { return engine_->setMetadata(metadata, base); });
}

void Session::unwarpClip(const std::string& clipID) {
    commit(localized("Unwarp"), "ui", [&](std::uint64_t base) { return engine_->setWarp(clipID, {}, base); });
}

bool Session::setWarpMarkers(const std::string& clipID, const std::vector<WarpMarker>& markers,
                             const std::string& label) {
    return commit(label, "ui", [&](std::uint64_t base) { return engine_->setWarp(clipID, markers, base); });
}

bool Session::demoCommit(const std::string& label, const DemoOperation& operation) {
    return commit(label, "ui", [&](std::uint64_t base) { return operation(*engine_, base); });
}

void Session::previewGain(const std::string& trackID, double gainDB) const { engine_->previewGain(trackID, gainDB); }

void Session::previewPan(const std::string& trackID, double pan) const { engine_->previewPan(trackID, pan); }

void Session::previewMasterGain(double gainDB) const {
    quorl_result result{};
    quorl_project_preview_master_gain(engine_->handle(), gainDB, &result);
}

std::optional<double> Session::trackDSPLoad(const std::string& trackID) const { return engine_->trackDSPLoad(trackID); }

std::uint32_t Session::renderThreads() const { return engine_->renderThreads(); }

bool Session::outputQuiet() const { return engine_->outputQuiet(); }

const std::vector<MetadataField>& Session::metadataFields() { return Engine::metadataFields(); }

std::optional<std::string> Session::metadataProblem(const SongMetadata& metadata) {
    return Engine::metadataProblem(metadata);
}

} // namespace quorl::studio
