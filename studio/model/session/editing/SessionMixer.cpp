/*
 * Builds each edit as a closure over one engine call that takes the base number, and hands it to
 * `commit` with a label and the "ui" tag. Queries skip `commit` and go straight to the engine or
 * to static functions of `Engine`.
 */
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"

#include <algorithm>

namespace quorl::studio {

// The caller's copy of the device decides the direction: one with `bypassed` true is labelled
// "Enable Device" and sends false.
void Session::toggleBypass(const Processor& device) {
    const bool bypassed = !device.bypassed;
    commit(localized(bypassed ? "Bypass Device" : "Enable Device"), "ui",
           [&](std::uint64_t base) { return engine_->setBypass(device.id, bypassed, base); });
}

void Session::removeMacro(const std::string& macroID) {
    const auto& macros = state_.macros.notes();
    const auto found = std::find_if(macros.begin(), macros.end(), [&](const Macro& m) { return m.id == macroID; });
    // An id with no macro ends here, before any commit.
    if (found == macros.end()) return;
    commit(localized("Remove ") + found->name, "ui",
           [&](std::uint64_t base) { return engine_->removeMacro(macroID, base); });
}

bool Session::setMetadata(const SongMetadata& metadata) {
    // Unchanged metadata counts as success without a commit.
    if (metadata == state_.metadata) return true;
    return commit(localized("Song Info"), "ui",
                  [&](std::uint64_t base) { return engine_->setMetadata(metadata, base); });
}

bool Session::demoCommit(const std::string& label, const DemoOperation& operation) {
    return commit(label, "ui", [&](std::uint64_t base) { return operation(*engine_, base); });
}

bool Session::outputQuiet() const { return engine_->outputQuiet(); }

const std::vector<MetadataField>& Session::metadataFields() { return Engine::metadataFields(); }

std::optional<std::string> Session::metadataProblem(const SongMetadata& metadata) {
    return Engine::metadataProblem(metadata);
}

} // namespace quorl::studio
