#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "core/adapters/ProjectLoadResult.h"
#include "core/domain/ProjectState.h"

namespace quorl::adapters::testing {

// A fixed seed unless QUORL_TEST_SEED gives another; printed so a failure can be rerun.
inline std::uint64_t testSeed(std::string_view what) {
    std::uint64_t seed = 20261217;
    if (const char* text = std::getenv("QUORL_TEST_SEED")) seed = std::strtoull(text, nullptr, 10);
    std::cout << what << " seed " << seed << " (set QUORL_TEST_SEED to repeat)\n";
    return seed;
}

// Command handlers still being written answer with this sentence; tests that need them
// skip rather than fail until they land.
inline bool isPendingHandler(std::string_view message) {
    return message.find("This version of Quorl cannot apply") != std::string_view::npos;
}

inline bool isFreshState(const domain::ProjectState& s) {
    return s.clock == domain::MusicalClock{} && s.masterGainDB == 0.0 && s.tracks.empty() && s.assets.empty() &&
           s.regions.empty() && s.midiSources.empty() && s.midiClips.empty() && s.processors.empty() &&
           s.automation.empty() && s.sends.empty() && s.macros.empty() && s.metadata == domain::SongMetadata{};
}

} // namespace quorl::adapters::testing

#define QUORL_SKIP_IF_PENDING(result)                                                   \
    do {                                                                                \
        if (::quorl::adapters::testing::isPendingHandler((result).message))             \
            GTEST_SKIP() << "waits on a command handler: " << (result).message;         \
    } while (0)
