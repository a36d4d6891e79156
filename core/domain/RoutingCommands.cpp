/*
 * Applies edits to a project's audio paths: track outputs, sends, sidechain keys, buses that play
 * an instrument's extra outputs, frozen audio and recording inputs. Each handler makes its checks
 * first and writes to the state only once they pass, so a refusal returns a message and changes
 * nothing, while an empty string means the edit was made. Setting a bus source and freezing a
 * track exclude each other, so the tests in those two handlers must stay in step.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

#include "core/domain/CommandHandlers.h"
#include "core/domain/PluginIdentity.h"

namespace quorl::domain::detail {

namespace {

constexpr std::size_t kMaxSends = 128;
constexpr std::size_t kMaxSidechainSources = 8;
// Key inputs count from 0, so the valid ones are 0 to 3.
constexpr std::uint8_t kKeyInputs = 4;
constexpr std::uint32_t kLastExtraPair = 15;
constexpr std::uint8_t kAudioInputKinds = 3; // none, the interface input, what is routed here

// The pointer leads into the state's own list, so use it before that list changes. Null means that
// no processor has the id.
const ProcessorInstance* findRoutedProcessor(const ProjectState& state, const EntityId& id) {
    for (const ProcessorInstance& processor : state.processors)
        if (processor.id == id) return &processor;
    return nullptr;
}

// An instrument whose extra output pairs a bus may play.
bool isInstrumentPlugin(const ProcessorInstance& processor) {
    const std::string_view identity = processor.plugin;
    return processor.kind == kProcessorKindPlugin &&
           (identity.starts_with("aumu:") || identity.find(":instrument:") != std::string_view::npos);
}

// Relies on playsNotes rather than on isInstrumentPlugin, so a plug-in that fails one test need
// not pass the other.
bool isPluginEffect(const ProcessorInstance& processor) {
    return processor.kind == kProcessorKindPlugin && !playsNotes(processor.plugin);
}

} // namespace

std::string handle(ProjectState& state, const SetTrackOutput& command) {
    Track* track = findTrack(state, command.trackId);
    if (track == nullptr) return "Track does not exist";
    // An absent output skips both checks and is stored as it is: that is the route to the master,
    // which has no track to look up.
    if (command.output) {
        if (*command.output == command.trackId) return "A track can't feed itself";
        if (findTrack(state, *command.output) == nullptr) return "Tracks go to a track, a bus or the master";
    }
    // Loops through other tracks are refused once the whole list has been applied.
    track->output = command.output;
    return {};
}

std::string handle(ProjectState& state, const SetSend& command) {
    const Send& send = command.send;
    if (findTrack(state, send.trackId) == nullptr) return "Send track does not exist";
    if (findTrack(state, send.busId) == nullptr) return "Sends go to a track or a bus";
    if (send.busId == send.trackId) return "A track can't send to itself";
    // The finite test is needed because NaN compares false with both bounds and would pass the
    // range test.
    if (!std::isfinite(send.gainDB) || send.gainDB < -144.0 || send.gainDB > 24.0)
        return "Send level must be finite and between -144 and +24 dB";
    // The send with the same id is skipped; otherwise changing the level of an existing send from
    // -6 to -3 dB would be refused as a duplicate of itself.
    for (const Send& other : state.sends)
        if (other.id != send.id && other.trackId == send.trackId && other.busId == send.busId)
            return "That track already sends there";
    auto stored = std::find_if(state.sends.begin(), state.sends.end(), [&](const Send& s) { return s.id == send.id; });
    if (stored == state.sends.end()) {
        // The limit is tested only when adding, so a project that already holds 128 sends can
        // still edit them.
        if (state.sends.size() >= kMaxSends) return "A project holds at most 128 sends";
        state.sends.push_back(send);
        return {};
    }
    if (stored->trackId != send.trackId) return "A send can't move to another track";
    *stored = send;
    return {};
}

std::string handle(ProjectState& state, const RemoveSend& command) {
    auto stored =
        std::find_if(state.sends.begin(), state.sends.end(), [&](const Send& s) { return s.id == command.sendId; });
    if (stored == state.sends.end()) return "Send does not exist";
    state.sends.erase(stored);
    // Automation lanes that move this send go with it, or they would name a send that no longer
    // exists. Lanes without a send id stay.
    foundation::erase_if(state.automation,
                  [&](const AutomationLane& lane) { return lane.sendId && *lane.sendId == command.sendId; });
    return {};
}

std::string handle(ProjectState& state, const SetProcessorSidechain& command) {
    const std::size_t at = state.processors.indexOf(command.processorId);
    if (at == state.processors.npos) return "Processor does not exist";
    const ProcessorInstance* device = &std::as_const(state.processors)[at];
    // Clearing comes before the effect test, so an empty list is accepted for whatever kind of
    // processor has the id.
    if (command.sources.empty()) {
        state.processors[at].sidechains.clear();
        return {};
    }
    if (!isPluginEffect(*device)) return "Only plug-in effects take a sidechain";
    if (command.sources.size() > kMaxSidechainSources) return "A sidechain sums at most 8 sources";
    for (std::size_t i = 0; i < command.sources.size(); ++i) {
        const SidechainSource& source = command.sources[i];
        if (findTrack(state, source.trackId) == nullptr) return "Sidechain track does not exist";
        if (source.trackId == device->trackId) return "A track can't key its own effect";
        if (source.input >= kKeyInputs) return "A plug-in has at most 4 key inputs";
        // Compares each source with those before it, at most 28 comparisons for 8 sources. Nothing
        // is stored until the whole list has passed.
        for (std::size_t j = 0; j < i; ++j)
            if (command.sources[j] == source) return "A key input names each source once";
    }
    state.processors[at].sidechains = command.sources;
    return {};
}

std::string handle(ProjectState& state, const SetBusSource& command) {
    Track* bus = findTrack(state, command.busId);
    if (bus == nullptr || bus->kind != kTrackKindBus) return "Only buses play an instrument's outputs";
    // Clearing looks up no instrument, so a bus can let go of a source whose processor is gone.
    if (!command.source) {
        bus->source.reset();
        return {};
    }
    const InstrumentOutput& source = *command.source;
    const ProcessorInstance* instrument = findRoutedProcessor(state, source.processorId);
    if (instrument == nullptr) return "Instrument does not exist";
    if (!isInstrumentPlugin(*instrument)) return "Only plug-in instruments have extra outputs";
    // A frozen track plays its render instead of its devices, so its instrument has no
    // outputs to give; freezing refuses the same pairing from the other side.
    if (const Track* owner = findTrack(state, instrument->trackId); owner != nullptr && owner->frozen)
        return "A frozen track's instrument can't feed output channels";
    if (source.pair < 1 || source.pair > kLastExtraPair) return "Extra outputs are pairs 1 to 15";
    // An output pair goes to one bus: if a bus plays pair 3 of an instrument, another can take
    // pair 4 but not 3. The bus itself is skipped, so setting its present source again succeeds.
    for (const Track& other : std::as_const(state.tracks))
        if (other.id != bus->id && other.source && other.source->processorId == source.processorId &&
            other.source->pair == source.pair)
            return "Another bus already plays that output";
    bus->source = source;
    return {};
}

std::string handle(ProjectState& state, const FreezeTrack& command) {
    Track* track = findTrack(state, command.trackId);
    if (track == nullptr) return "Track does not exist";
    if (track->kind == kTrackKindBus) return "Buses can't be frozen";
    const AudioAsset* asset = state.assets.peek(command.assetId);
    if (asset == nullptr) return "The frozen audio does not exist";
    // At least one frame must remain after the offset: an asset of 48000 frames takes offsets up
    // to 47999, and an empty asset takes none.
    if (command.offset >= asset->frameCount) return "The frozen audio is too short";
    // The other half of the rule in SetBusSource. Sources whose instrument can't be found don't
    // block freezing.
    for (const Track& bus : std::as_const(state.tracks)) {
        if (!bus.source) continue;
        const ProcessorInstance* instrument = findRoutedProcessor(state, bus.source->processorId);
        if (instrument != nullptr && instrument->trackId == command.trackId)
            return "A track whose instrument feeds output channels can't be frozen";
    }
    // A track that is already frozen is accepted too, and its old frozen audio is replaced.
    track->frozen = FrozenAudio{command.assetId, command.offset};
    return {};
}

std::string handle(ProjectState& state, const UnfreezeTrack& command) {
    Track* track = findTrack(state, command.trackId);
    if (track == nullptr) return "Track does not exist";
    if (!track->frozen) return "The track isn't frozen";
    // The rendered asset stays: it may be removed on its own once nothing plays it.
    track->frozen.reset();
    return {};
}

std::string handle(ProjectState& state, const SetTrackInput& command) {
    Track* track = findTrack(state, command.trackId);
    if (track == nullptr) return "Track does not exist";
    if (command.audioInput >= kAudioInputKinds) return "Audio input is unsupported";
    // A bus still accepts the command when it asks for no audio and no notes, so resetting the
    // inputs works on every kind of track.
    if (track->kind == kTrackKindBus && (command.audioInput != 0 || command.notesInput)) return "Buses record nothing";
    track->audioInput = command.audioInput;
    track->notesInput = command.notesInput;
    return {};
}

} // namespace quorl::domain::detail
