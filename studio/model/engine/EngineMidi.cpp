#include <string>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineConversions.h"

namespace quorl::studio {

using conversions::atLeast;
using conversions::clampTo;

EngineResult<std::uint64_t> Engine::createMidiClip(std::string_view trackID, std::string_view clipID,
                                                   std::string_view sourceID, std::int64_t startTicks,
                                                   std::int64_t lengthTicks, std::uint64_t base) const {
    const std::string track(trackID), clip(clipID), source(sourceID);
    // Negative ticks are raised to 0; a length of 0 is the engine's to refuse.
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_create_midi_clip(handle(), base, track.c_str(), clip.c_str(), source.c_str(),
                                              atLeast(startTicks, 0), atLeast(lengthTicks, 0), key, result);
    });
}

EngineResult<std::uint64_t> Engine::createMidiClip(std::string_view trackID, std::string_view clipID,
                                                   std::string_view sourceID, std::int64_t startTicks,
                                                   std::int64_t lengthTicks, const std::vector<NoteWrite>& notes,
                                                   const std::map<int, std::vector<ControllerPoint>>& controllers,
                                                   std::uint64_t base) const {
    const std::string track(trackID), clip(clipID), source(sourceID);
    std::vector<std::string> ids;
    ids.reserve(notes.size());
    std::vector<quorl_midi_note_input> inputs;
    inputs.reserve(std::max<std::size_t>(notes.size(), 1));
    for (const auto& note : notes)
        inputs.push_back(conversions::noteInput(note, ids.emplace_back(note.id).c_str()));
    // The map keeps its lanes in ascending controller order, the order they are sent in.
    std::vector<std::vector<quorl_controller_point>> points;
    points.reserve(controllers.size());
    std::vector<quorl_controller_lane_input> lanes;
    lanes.reserve(std::max<std::size_t>(controllers.size(), 1));
    for (const auto& [controller, curve] : controllers) {
        auto& records = points.emplace_back();
        records.reserve(std::max<std::size_t>(curve.size(), 1)); // a valid pointer for an empty lane
        for (const auto& point : curve)
            records.push_back(conversions::controllerPoint(point));
        lanes.push_back({clampTo<std::uint16_t>(controller), records.data(), records.size()});
    }
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_create_midi_clip_with_take(handle(), base, track.c_str(), clip.c_str(), source.c_str(),
                                                        atLeast(startTicks, 0), atLeast(lengthTicks, 0),
                                                        inputs.data(), inputs.size(), lanes.data(), lanes.size(), key,
                                                        result);
    });
}

EngineResult<std::uint64_t> Engine::updateMidiClip(std::string_view clipID, std::string_view trackID,
                                                   std::int64_t startTicks, std::int64_t offsetTicks,
                                                   std::int64_t lengthTicks, std::uint64_t base) const {
    const std::string clip(clipID), track(trackID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_update_midi_clip(handle(), base, clip.c_str(), track.c_str(), atLeast(startTicks, 0),
                                              atLeast(offsetTicks, 0), atLeast(lengthTicks, 0), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setMidiController(std::string_view sourceID, int controller,
                                                      const std::vector<ControllerPoint>& points,
                                                      std::uint64_t base) const {
    const std::string source(sourceID);
    std::vector<quorl_controller_point> records;
    records.reserve(std::max<std::size_t>(points.size(), 1));
    for (const auto& point : points)
        records.push_back(conversions::controllerPoint(point));
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_midi_controller(handle(), base, source.c_str(), clampTo<std::uint16_t>(controller),
                                                 records.data(), records.size(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::writeNotes(std::string_view sourceID, const std::vector<NoteWrite>& upserts,
                                               const std::vector<std::string>& removals, std::uint64_t base) const {
    const std::string source(sourceID);
    std::vector<std::string> ids;
    ids.reserve(upserts.size());
    std::vector<quorl_midi_note_input> inputs;
    inputs.reserve(std::max<std::size_t>(upserts.size(), 1));
    std::vector<std::vector<quorl_pitch_point>> bends;
    bends.reserve(upserts.size());
    std::vector<quorl_note_slide> slides;
    slides.reserve(std::max<std::size_t>(upserts.size(), 1));
    for (const auto& note : upserts) {
        inputs.push_back(conversions::noteInput(note, ids.emplace_back(note.id).c_str()));
        auto& points = bends.emplace_back();
        if (note.bend) {
            points.reserve(note.bend->size());
            for (const auto& point : *note.bend)
                points.push_back({atLeast(point.tick, 0), point.semitones, point.curve});
        }
        // An absent bend keeps the note's slide; a present one, even empty, replaces it.
        slides.push_back({points.empty() ? nullptr : points.data(), points.size(),
                          static_cast<std::uint8_t>(note.bend ? 1 : 0)});
    }
    return withCStrings(removals, [&](const char* const* removed) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_write_midi_notes_with_slides(handle(), base, source.c_str(), inputs.data(),
                                                              slides.data(), inputs.size(), removed, removals.size(),
                                                              key, result);
        });
    });
}

} // namespace quorl::studio
