// The built-in sampler for clients: give a track one, read and replace its patch, add zones
// laid out the way the studio lays them out, and cut a zone into slices. Patches travel in
// their JSON form; each change is one step through the commit wrapper.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/instrument/QuorlKeys.h"
#include "studio/model/api/APIError.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/project/Waveform.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/devices/sampler/SliceDetector.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_sampler {

using json = nlohmann::json;
using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;

// This source name is not looked up in the session's state. addZone and slice test for it first,
// and slice takes its length from keysFrames instead of a stored source.
constexpr std::string_view keysSource = instrument::kQuorlKeysSource;
constexpr std::int64_t keysFrames = static_cast<std::int64_t>(instrument::kQuorlKeysFrames);

std::optional<std::int64_t> optionalWhole(const json& params, const char* key) {
    const auto number = APIMethods::optionalNSNumber(params, key);
    if (!number) return std::nullopt;
    return APIMethods::wholeNumber(*number, key, Rounding::towardZero);
}

// A key or root outside MIDI's range would reach the engine's per-key tables.
std::optional<int> optionalKey(const json& params, const char* key) {
    const auto whole = optionalWhole(params, key);
    if (!whole) return std::nullopt;
    // Checked while still 64 bits wide, so a huge number is refused instead of being cut down by
    // the cast to something that looks like a key.
    if (*whole < 0 || *whole > 127) refuse(Kind::invalidParams, "Keys are 0\u2013127");
    return static_cast<int>(*whole);
}

// The overview of the built-in keys tone, made once: the tone never changes.
std::shared_ptr<WaveformPyramid> keysOverview() {
    // A static local is set up once, on the first call, even with several threads. Later calls
    // share the same pyramid, so a change made by one caller would reach all of them.
    static const std::shared_ptr<WaveformPyramid> overview = [] {
        constexpr int framesPerPoint = 256;
        const std::vector<float>& tone = instrument::quorlKeysTone();
        std::vector<WavePeak> base;
        base.reserve(tone.size() / framesPerPoint + 1);
        // Each round covers 256 frames and stores their lowest and highest sample. A tone of 1000
        // frames gives 4 points, the last from 232 frames, because the end is held to the tone's
        // size. A block is never empty, so both iterators can be read.
        for (std::size_t at = 0; at < tone.size(); at += framesPerPoint) {
            const auto end = tone.begin() + static_cast<std::ptrdiff_t>(std::min(tone.size(), at + framesPerPoint));
            const auto [low, high] = std::minmax_element(tone.begin() + static_cast<std::ptrdiff_t>(at), end);
            base.push_back({*low, *high});
        }
        return std::make_shared<WaveformPyramid>(std::move(base), framesPerPoint);
    }();
    return overview;
}

json add(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const Track track = methods.track(APIMethods::string(params, "trackId"));
    if (track.kind == TrackKind::bus) refuse(Kind::invalidParams, "Buses take effects only");
    const auto given = params.find("patch");
    // Only a missing patch gives the default one; an explicit null goes to decodePatch like any
    // other value.
    const SamplerPatch patch = given != params.end() ? APIMethods::decodePatch(*given) : SamplerPatch{};
    return methods.mutate(client, params, [&] {
        const auto id = session.devices().addSampler(track.id, patch, false);
        if (!id) {
            const auto& notice = session.notice();
            refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : "Couldn't add a sampler");
        }
        return json{{"id", *id}};
    });
}

json get(APIMethods& methods, Session& session, const json& params, APIClient&) {
    const Processor device = methods.sampler(params);
    const std::string encoded = session.devices().samplerPatch(device).toJson();
    // The false turns parse exceptions off, so bad text comes back as a discarded value and is
    // refused as a failed call.
    json patch = json::parse(encoded, nullptr, false);
    if (encoded.empty() || patch.is_discarded()) refuse(Kind::failed, "Couldn't encode the patch");
    json playheads = json::array();
    for (const Engine::SamplerPlayhead& voice : session.engine().samplerPlayheads(device.trackID))
        playheads.push_back({{"zone", voice.zone}, {"position", voice.position}, {"level", voice.level}});
    return json{{"id", device.id},
                {"trackId", device.trackID},
                {"bypassed", device.bypassed},
                {"patch", std::move(patch)},
                {"playheads", std::move(playheads)}};
}

json set(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    // methods.sampler gets a fresh object holding just the id, so no other field of the call can
    // affect which device is picked.
    const Processor device = methods.sampler(json{{"id", APIMethods::string(params, "id")}});
    const auto given = params.find("patch");
    if (given == params.end()) refuse(Kind::invalidParams, "patch is required");
    const SamplerPatch patch = APIMethods::decodePatch(*given);
    return methods.mutate(client, params, [&] {
        session.devices().setSamplerPatch(device.id, patch, "Edit Sampler");
        return json{{"id", device.id}};
    });
}

json addZone(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const Processor device = methods.sampler(json{{"id", APIMethods::string(params, "id")}});
    const std::string sourceID = APIMethods::string(params, "sourceId");
    if (sourceID != keysSource && session.state().source(sourceID) == nullptr)
        refuse(Kind::notFound, "Unknown audio source " + sourceID);
    const auto low = optionalKey(params, "low");
    const auto high = optionalKey(params, "high");
    std::optional<std::pair<int, int>> keys;
    // A range needs both ends; one alone leaves keys empty. Their order doesn't matter: low 72
    // with high 60 gives 60 to 72.
    if (low && high) keys = std::pair{std::min(*low, *high), std::max(*low, *high)};
    // Tested before mutate, so a full sampler is refused without entering the wrapper. The message
    // spells out 16, so it has to change along with maxZones.
    if (session.devices().samplerPatch(device).zones.size() >= SamplerPatch::maxZones)
        refuse(Kind::conflict, "The sampler is full: it holds up to 16 zones");
    const auto root = optionalKey(params, "root");
    return methods.mutate(client, params, [&] {
        session.devices().addSamplerZone(device.id, sourceID, std::nullopt, keys, root);
        std::size_t zones = 0;
        // The device is fetched again because the copy taken above predates the new zone. If the
        // track's sampler is no longer this device, the count stays 0.
        if (const auto now = session.tracks().sampler(device.trackID); now && now->id == device.id)
            zones = session.devices().samplerPatch(*now).zones.size();
        return json{{"zones", zones}};
    });
}

json slice(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const Processor device = methods.sampler(json{{"id", APIMethods::string(params, "id")}});
    // A working copy: the edits below reach the session only through setSamplerPatch. zone refers
    // into its list, so zones must not be added or removed while that reference is in use.
    SamplerPatch patch = session.devices().samplerPatch(device);
    const std::int64_t index = optionalWhole(params, "zone").value_or(0);
    if (index < 0 || index >= static_cast<std::int64_t>(patch.zones.size()))
        refuse(Kind::notFound, "No zone " + std::to_string(index));
    SamplerPatch::Zone& zone = patch.zones[static_cast<std::size_t>(index)];

    const bool keys = zone.source == keysSource;
    const AudioSource* source = keys ? nullptr : session.state().source(zone.source);
    const std::int64_t start = zone.start;
    std::int64_t end = zone.end;
    // An end below 1 stands for the end of the source: keysFrames for the built-in tone,
    // frameCount for a stored source, and 0 when the source can't be found.
    if (end < 1) end = keys ? keysFrames : source != nullptr ? source->frameCount : 0;

    std::vector<std::int64_t> starts;
    if (const auto count = optionalWhole(params, "count")) {
        // Held to 1 to 64 before narrowing: 0 becomes 1 and 100 becomes 64. A given count also
        // settles the method, as sensitivity is read only without one.
        const auto held = static_cast<int>(std::clamp<std::int64_t>(*count, 1, 64));
        starts = SliceDetector::equal(start, end, held);
    } else {
        const auto given = APIMethods::optionalNSNumber(params, "sensitivity");
        const double sensitivity = given ? APIMethods::number(params, "sensitivity") : 0.5;
        const auto overview = keys ? keysOverview() : session.clips().overviewPyramid(zone.source);
        starts = SliceDetector::transients(overview, start, end, sensitivity, 64);
    }
    // A single start would cut nothing, so it is dropped. The empty list is still stored below, so
    // such a result clears earlier slices, and the loop goes off either way.
    if (starts.size() < 2) starts.clear();
    zone.slices = starts;
    zone.loop = SamplerPatch::LoopMode::off;
    // Slices take one key each from the root up, so the top key is raised to reach the last. Root
    // 60 with 8 slices needs 67; root 120 with 16 would need 135 and stops at 127. A top key
    // already higher stays.
    if (!starts.empty())
        zone.high = std::max(zone.high, std::min(127, zone.root + static_cast<int>(starts.size()) - 1));
    const int firstKey = zone.root;
    return methods.mutate(client, params, [&] {
        session.devices().setSamplerPatch(device.id, patch, "Slice");
        return json{{"slices", starts}, {"firstKey", firstKey}};
    });
}

} // namespace api_sampler

void APIMethods::registerSamplerMethods() {
    using Operation = nlohmann::json (*)(APIMethods&, Session&, const nlohmann::json&, APIClient&);
    const std::pair<const char*, Operation> operations[]{
        {"sampler.add", api_sampler::add},         {"sampler.get", api_sampler::get},
        {"sampler.set", api_sampler::set},         {"sampler.addZone", api_sampler::addZone},
        {"sampler.slice", api_sampler::slice},
    };
    // The array is gone once this function returns, so each handler keeps its own copy of the
    // function pointer. Unlike [], at adds no missing name, so the table must already hold these
    // names.
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const nlohmann::json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
}

} // namespace quorl::studio
