/*
 * Turns short text IDs into tracks, assets, regions and processors with just enough fields set for
 * a test to put them into a ProjectState. The make functions return values and touch no shared
 * state, and nothing here checks that an ID is unique or that a track or asset it names exists.
 * After a command has run, trackOf and processorOrder read the state back in a form that is easy
 * to compare.
 */
#pragma once

// Small builders for fixture states of the clip, device and routing tests: entities are
// pushed straight into the state's lists so each test sees only the handler under test.

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/domain/CommandHandlers.h"

namespace quorl::domain::testing {

// Numbers every range check must refuse.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Positive only; a test that needs the lower side writes -kInf.
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline EntityId id(std::string_view text) { return EntityId{text}; }

// The type of the second argument picks the overload: a string goes to the one below as the name,
// a std::uint8_t kind comes here. A bare literal 0 would fit both equally well and not compile.
inline Track makeTrack(const char* trackId, std::uint8_t kind = kTrackKindTrack) {
    Track track;
    track.id = EntityId{trackId};
    track.name = std::string("Name of ") + trackId;
    track.kind = kind;
    return track;
}

inline Track makeTrack(const char* trackId, const char* name, std::uint8_t kind = kTrackKindTrack) {
    Track track;
    track.id = EntityId{trackId};
    track.name = name;
    track.kind = kind;
    return track;
}

// The path is built from the ID, so "a" gives "/media/a.wav" and assets with different IDs get
// different paths.
inline AudioAsset makeAsset(const char* assetId, std::uint64_t frames = 96000) {
    return AudioAsset{EntityId{assetId}, std::string("/media/") + assetId + ".wav", 48000, 2, frames};
}

// Members not set here keep AudioRegion's own defaults. The IDs are only stored, so a test can
// also build a region whose track or asset is absent.
inline AudioRegion makeRegion(const char* regionId, const char* trackId, const char* assetId,
                              std::uint64_t length = 48000) {
    AudioRegion region;
    region.id = EntityId{regionId};
    region.trackId = EntityId{trackId};
    region.assetId = EntityId{assetId};
    region.length = length;
    return region;
}

inline ProcessorInstance makePlugin(const char* processorId, const char* trackId, std::string plugin) {
    ProcessorInstance processor;
    processor.id = EntityId{processorId};
    processor.trackId = EntityId{trackId};
    processor.kind = kProcessorKindPlugin;
    processor.name = "Device";
    processor.plugin = std::move(plugin);
    return processor;
}

inline ProcessorInstance makeTrim(const char* processorId, const char* trackId, double gainDb,
                                  const char* parameterId = nullptr) {
    ProcessorInstance processor;
    processor.id = EntityId{processorId};
    processor.trackId = EntityId{trackId};
    processor.kind = kProcessorKindTrim;
    processor.name = "Trim";
    // Only a null pointer asks for the derived ID: processor "p" then gets the parameter "p-gain",
    // which keeps parameter IDs apart as long as processor IDs differ.
    const std::string parameter = parameterId ? parameterId : std::string(processorId) + "-gain";
    processor.parameters.push_back(ProcessorParameter{EntityId{parameter}, "gain_db", gainDb});
    return processor;
}

inline ProcessorInstance makeSampler(const char* processorId, const char* trackId, std::string patch = {}) {
    ProcessorInstance processor;
    processor.id = EntityId{processorId};
    processor.trackId = EntityId{trackId};
    processor.kind = kProcessorKindSampler;
    processor.name = "Sampler";
    processor.state = std::move(patch);
    return processor;
}

// Returns a reference into state.tracks, so it must not be used after the state is gone or after a
// command that changes the track list.
inline const Track& trackOf(const ProjectState& state, const char* trackId) {
    for (const Track& track : state.tracks)
        if (track.id.value() == trackId) return track;
    // An ID that matches nothing is a mistake in the test itself, and throwing ends that test
    // there, since there is no track to refer to.
    throw std::logic_error("fixture has no such track");
}

inline std::string processorOrder(const ProjectState& state) {
    std::string order;
    for (const ProcessorInstance& processor : state.processors) {
        // The space goes in before every ID but the first, so processors a, b and c give "a b c"
        // and no list leaves a trailing space. IDs that contain spaces would make the result
        // ambiguous.
        if (!order.empty()) order += ' ';
        order += processor.id.value();
    }
    return order;
}

} // namespace quorl::domain::testing
