#pragma once

// Project packages damaged the ways a disk, a careless tool or a hostile sender damages them,
// each derived from one healthy package the engine writes itself: the loader must open each
// or refuse it with a sentence, and never stall or crash on one.

#include <filesystem>
#include <string>
#include <vector>

namespace quorl::testing::damaged {

struct DamagedPackage {
    std::string name;           // a short name for messages
    std::filesystem::path path; // the package folder (or, for a few, the file) to open
};

// A package of two tracks (an audio track playing a WAV copied into its media folder, an
// instrument track with a MIDI clip of notes), a few history steps and a setting, written by
// the engine to `folder`/"Healthy.quorl". Empty when the engine refused.
std::filesystem::path writeHealthy(const std::filesystem::path& folder);

// The damaged set, each a variant of the healthy package written beside it in `folder`.
std::vector<DamagedPackage> writeDamaged(const std::filesystem::path& folder);

} // namespace quorl::testing::damaged
