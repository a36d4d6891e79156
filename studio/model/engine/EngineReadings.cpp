/*
 * Copies the engine's transport, meter, load and take figures into the studio's own types, starts
 * and stops recordings, and sends previews and auditions. The calls share a pattern: texts are
 * copied so they end in a NUL, the C struct is zeroed and given its size where it has such a
 * field, and the engine is called through the project handle. Readings that check a status turn a
 * failure into nullopt or false, while previews and auditions drop theirs. Starting a recording
 * reports success or an error, and stopping one goes through run and yields a number. Pointers
 * handed to the engine lead into locals, which must outlive the call.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineConversions.h"

namespace quorl::studio {

namespace {

// Divides the lost frames of takeReport into seconds: 24000 frames become 0.5.
constexpr double framesPerSecond = 48000.0;

using conversions::atLeast;
using conversions::clampTo;

} // namespace

// The two unsigned counts are capped at the largest int before the cast, since a bigger one would
// come out negative: 3000000000 is stored as 2147483647.
Engine::DSPLoad Engine::DSPLoad::from(const quorl_dsp_load& load) noexcept {
    return {load.average,
            load.peak,
            load.overloads,
            static_cast<int>(std::min<std::uint32_t>(load.latency_frames, std::numeric_limits<int>::max())),
            static_cast<int>(std::min<std::uint32_t>(load.chains_at_rest, std::numeric_limits<int>::max())),
            load.invalid_blocks};
}

std::optional<TransportReading> Engine::readTransport() const {
    quorl_transport_reading reading{};
    // Must be set before the call: the engine gets only a pointer, so this field is how it learns
    // the size of the struct.
    reading.size = sizeof reading;
    if (quorl_project_read_latest_transport(handle(), &reading) != QUORL_STATUS_OK)
        return std::nullopt;
    TransportReading out;
    out.position = static_cast<std::int64_t>(reading.position_frames);
    // Exactly 1 counts as playing; another non-zero value would read as stopped.
    out.playing = reading.playing == 1;
    out.countIn = static_cast<std::int64_t>(reading.count_in_remaining);
    // An empty or reversed range means no loop: 0 and 0 leave it unset, 0 and 48000 set it.
    if (reading.loop_start < reading.loop_end)
        out.loop = FrameRange{static_cast<std::int64_t>(reading.loop_start), static_cast<std::int64_t>(reading.loop_end)};
    out.epoch = reading.discontinuities;
    return out;
}

// The list has one level per requested track, however many the engine reports. With 5 requested
// and 3 reported, the last two stay at 0; a negative count gives an empty list.
std::optional<MeterReading> Engine::readMeters(std::int64_t trackCount) const {
    quorl_meter_reading reading{};
    reading.size = sizeof reading;
    if (quorl_project_read_latest_meter(handle(), &reading) != QUORL_STATUS_OK)
        return std::nullopt;
    MeterReading out;
    out.levels.assign(static_cast<std::size_t>(std::max<std::int64_t>(trackCount, 0)), 0.0f);
    // The reported count may exceed the fixed array in the record, so it is capped at the array's
    // size before it serves as a loop bound.
    const std::size_t reported = std::min<std::size_t>(reading.track_count, std::size(reading.tracks));
    const std::size_t filled = std::min(out.levels.size(), reported);
    for (std::size_t i = 0; i < filled; ++i)
        out.levels[i] = reading.tracks[i].peak;
    out.master = {reading.master_peak_left, reading.master_peak_right};
    out.clippedSamples = reading.clipped_samples;
    return out;
}

// Refills a reading the caller keeps: assign reuses the storage of the levels, so repeated calls
// with the same track count need not allocate. On false, the caller's reading is left as it was.
bool Engine::readMeters(std::size_t trackCount, MeterReading& into) const {
    quorl_meter_reading reading{};
    reading.size = sizeof reading;
    if (quorl_project_read_latest_meter(handle(), &reading) != QUORL_STATUS_OK) return false;
    into.levels.assign(trackCount, 0.0f);
    // One minimum covers both ends: no read past the record's array and no write past the caller's
    // levels.
    const std::size_t reported = std::min<std::size_t>({reading.track_count, std::size(reading.tracks), trackCount});
    for (std::size_t i = 0; i < reported; ++i) into.levels[i] = reading.tracks[i].peak;
    into.master = {reading.master_peak_left, reading.master_peak_right};
    into.clippedSamples = reading.clipped_samples;
    return true;
}

std::optional<Engine::DSPLoad> Engine::dspLoad() const {
    quorl_dsp_load raw{};
    if (quorl_project_dsp_load(handle(), &raw) != QUORL_STATUS_OK) return std::nullopt;
    return DSPLoad::from(raw);
}

quorl_engine_limits Engine::limits() const {
    // Zeroed, so a field the engine does not write reads as 0.
    quorl_engine_limits limits{};
    quorl_project_engine_limits(handle(), &limits);
    return limits;
}

// Asks the project passed in, not this engine's handle. A length of 0 means there is no such
// processor and gives nullopt.
std::optional<std::string> Engine::invalidProcessorOf(quorl_project* project) {
    char buffer[256] = {};
    const std::uint64_t length = quorl_project_invalid_processor(project, buffer, sizeof buffer);
    if (length == 0) return std::nullopt;
    // An id longer than the buffer is read again whole, so the lookup by id still matches.
    if (length >= sizeof buffer) {
        // One byte is added for the closing NUL. An id of 255 bytes still fits the 256-byte buffer
        // with its NUL; one of 256 bytes comes here and gets 257.
        std::string whole(std::size_t(length) + 1, '\0');
        const std::uint64_t again = quorl_project_invalid_processor(project, whole.data(), whole.size());
        // The second call reports its own length, which may differ from the first. The smaller one
        // counts, so a shorter id loses its padding and a longer one cannot grow the string past
        // what was read.
        whole.resize(std::size_t(std::min<std::uint64_t>(again, length)));
        return decodeUTF8(whole);
    }
    return decodeUTF8(std::string_view(buffer, std::size_t(length)));
}

std::uint32_t Engine::renderThreads() const { return quorl_project_render_threads(handle()); }

std::uint32_t Engine::setRenderThreads(std::uint32_t count) const {
    return quorl_project_set_render_threads(handle(), count);
}

std::optional<double> Engine::trackDSPLoad(std::string_view trackID) const {
    const std::string id(trackID);
    const float load = quorl_project_track_dsp_load(handle(), id.c_str());
    // A negative load stands for no reading, while 0 is a real value and is returned.
    if (load < 0.0f)
        return std::nullopt;
    return static_cast<double>(load);
}

Engine::TakeReport Engine::takeReport() const {
    std::vector<char> buffer(4096, '\0');
    std::uint64_t lost = 0;
    std::uint8_t failed = 0;
    quorl_project_take_report(handle(), &lost, &failed, buffer.data(), buffer.size());
    // Forces an end inside the buffer, so the strlen below stops even when the text fills all 4096
    // bytes.
    buffer.back() = '\0';
    TakeReport report;
    report.lostSeconds = static_cast<double>(lost) / framesPerSecond;
    report.writeFailed = failed != 0;
    const std::string text = decodeUTF8(std::string_view(buffer.data(), std::strlen(buffer.data())));
    if (!text.empty())
        report.unplaced = text;
    return report;
}

EngineResult<void> Engine::beginRecording(const std::optional<std::filesystem::path>& interface,
                                          const std::vector<RoutedTake>& routed, std::int64_t at,
                                          std::int64_t countIn) const {
    // The two lists are filled in step: entry i of each belongs to the same take, and the single
    // routed_count covers both.
    std::vector<std::string> ids, paths;
    for (const auto& take : routed) {
        ids.push_back(take.trackID);
        paths.push_back(take.url.string());
    }
    // Kept as a named local because take_path points into it during the call; the temporary from
    // string() would be gone by then.
    const std::string interfacePath = interface ? interface->string() : std::string();
    // The pointer arrays are used only inside these callbacks, so the engine call sits in the
    // innermost one, where both are at hand.
    return withCStrings(ids, [&](const char* const* idArray) {
        return withCStrings(paths, [&](const char* const* pathArray) -> EngineResult<void> {
            quorl_record_options options{};
            options.size = sizeof options;
            // Without an interface take the engine gets a null pointer, not an empty path.
            options.take_path = interface ? interfacePath.c_str() : nullptr;
            options.start_frame = atLeast(at, 0);
            options.count_in_frames = atLeast(countIn, 0);
            options.track_ids = idArray;
            options.take_paths = pathArray;
            options.routed_count = routed.size();
            quorl_result result{};
            const quorl_status status = quorl_project_record_begin(handle(), &options, &result);
            if (status != QUORL_STATUS_OK)
                return error(status, result);
            return {};
        });
    });
}

namespace {

// The engine's records of one take's notes, and every text and array they point at.
struct NotesRecords {
    std::vector<std::string> texts; // reserved up front: the records point into it
    std::vector<std::vector<quorl_midi_note_input>> notes;
    std::vector<std::vector<quorl_controller_point>> points;
    std::vector<std::vector<quorl_controller_lane_input>> lanes;
    // These records point into the other members, so a copy of this object would still lead to the
    // original's memory. Build it once and leave it in place.
    std::vector<quorl_recorded_notes> records;

    // Works in two passes: the first counts, the second fills storage reserved from those counts.
    // One take with 4 notes and 2 controllers needs 7 texts and 2 point lists.
    explicit NotesRecords(const std::vector<RecordedNotes>& recorded) {
        std::size_t textCount = 0, laneCount = 0;
        for (const auto& take : recorded) {
            // The 3 covers the track, clip and source ids, and each note adds its own id. Every
            // further call of keep needs a place in this count.
            textCount += 3 + take.notes.size();
            laneCount += take.controllers.size();
        }
        // Short strings often hold their characters inside the string object, so a reallocation
        // would move them and leave the pointers already handed out dangling.
        texts.reserve(textCount);
        records.reserve(std::max<std::size_t>(recorded.size(), 1)); // a valid pointer for no takes
        notes.reserve(recorded.size());
        lanes.reserve(recorded.size());
        points.reserve(laneCount);
        for (const auto& take : recorded) {
            quorl_recorded_notes record{};
            record.track_id = keep(take.trackID);
            record.clip_id = keep(take.clipID);
            record.source_id = keep(take.sourceID);
            record.start_ticks = atLeast(take.startTicks, 0);
            record.length_ticks = atLeast(take.lengthTicks, 1);
            auto& noteInputs = notes.emplace_back();
            // Room for at least one, so data() points at real storage even when the take has no
            // notes.
            noteInputs.reserve(std::max<std::size_t>(take.notes.size(), 1));
            for (const auto& note : take.notes) {
                noteInputs.push_back(conversions::noteInput(note, keep(note.id)));
            }
            auto& laneInputs = lanes.emplace_back();
            laneInputs.reserve(std::max<std::size_t>(take.controllers.size(), 1));
            for (const auto& [controller, curve] : take.controllers) {
                auto& lanePoints = points.emplace_back();
                lanePoints.reserve(std::max<std::size_t>(curve.size(), 1));
                for (const auto& point : curve)
                    lanePoints.push_back(conversions::controllerPoint(point));
                laneInputs.push_back({clampTo<std::uint16_t>(controller), lanePoints.data(), lanePoints.size()});
            }
            // Pointers and counts are taken once both lists are complete, as the record stores
            // plain addresses and does not follow later growth.
            record.notes = noteInputs.data();
            record.note_count = noteInputs.size();
            record.lanes = laneInputs.data();
            record.lane_count = laneInputs.size();
            records.push_back(record);
        }
    }

    // Stores a copy and returns a pointer into it, valid as long as this object lives and texts
    // stays within its reserved size.
    const char* keep(const std::string& text) { return texts.emplace_back(text).c_str(); }
};

} // namespace

EngineResult<std::uint64_t> Engine::stopRecording(const std::vector<std::string>& onto,
                                                  const std::vector<RecordedNotes>& notes,
                                                  std::uint64_t base) const {
    // Declared outside both callbacks, so the notes and texts are still alive when the engine
    // reads them through the records.
    const NotesRecords records(notes);
    return withCStrings(onto, [&](const char* const* armed) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_record_stop_with_notes(handle(), base, armed, onto.size(), records.records.data(),
                                                        records.records.size(), key, result);
        });
    });
}

void Engine::audition(std::string_view trackID, int pitch, int velocity, bool on, int channel) const {
    const std::string id(trackID);
    // Limits to a byte's range, not to 127: 300 becomes 255 and -5 becomes 0. A bare cast would
    // turn 300 into 44.
    const auto byte = [](int value) { return std::uint8_t(std::clamp(value, 0, 255)); };
    // The call requires a result record, but neither it nor the status is read, so a failed
    // audition passes in silence.
    quorl_result result{};
    (void)quorl_project_audition_note_on_channel(handle(), id.c_str(), byte(channel), byte(pitch), byte(velocity), on,
                                                 &result);
}

// Returns nothing and drops the status, as do the pan, send and trim previews below; a caller
// cannot tell whether the engine took the value.
void Engine::previewGain(std::string_view trackID, double gainDB) const {
    const std::string id(trackID);
    quorl_result result{};
    (void)quorl_project_preview_track_gain(handle(), id.c_str(), gainDB, &result);
}

void Engine::previewPan(std::string_view trackID, double pan) const {
    const std::string id(trackID);
    quorl_result result{};
    (void)quorl_project_preview_track_pan(handle(), id.c_str(), pan, &result);
}

void Engine::previewSend(std::string_view sendID, double gainDB) const {
    const std::string id(sendID);
    quorl_result result{};
    (void)quorl_project_preview_send(handle(), id.c_str(), gainDB, &result);
}

void Engine::previewTrim(std::string_view processorID, std::string_view parameterID, double value) const {
    const std::string processor(processorID), parameter(parameterID);
    quorl_result result{};
    (void)quorl_project_preview_processor_parameter(handle(), processor.c_str(), parameter.c_str(), value, &result);
}

void Engine::previewTempo(const std::optional<MusicalClock>& clock) const {
    quorl_result result{};
    // No clock is sent as a null list with a count and tempo of 0, and returns before the clock is
    // dereferenced.
    if (!clock) {
        (void)quorl_project_preview_tempo(handle(), nullptr, 0, 0.0, &result);
        return;
    }
    // Holds the converted changes until the call returns. The clock's own tempo is not among them
    // and travels as a separate argument.
    std::vector<quorl_tempo_change> changes;
    changes.reserve(clock->tempoChanges().size());
    for (const auto& change : clock->tempoChanges())
        changes.push_back({atLeast(change.tick, 1), change.tempo, static_cast<std::uint8_t>(change.ramp ? 1 : 0)});
    (void)quorl_project_preview_tempo(handle(), changes.data(), changes.size(), clock->tempo(), &result);
}

void Engine::previewClipSound(const std::optional<std::string>& clipID, const ClipSound& sound) const {
    // No clip goes out as a null id with zero fades and gain; the sound argument is then ignored.
    if (!clipID) {
        (void)quorl_project_preview_region_sound(handle(), nullptr, 0, 0, 0.0);
        return;
    }
    (void)quorl_project_preview_region_sound(handle(), clipID->c_str(), atLeast(sound.fadeIn, 0),
                                             atLeast(sound.fadeOut, 0), sound.gainDB);
}

// The engine takes these in another order: channel, controller, key, value. All four are the same
// integer type here, so a swap would compile unnoticed.
void Engine::auditionController(std::string_view trackID, std::int64_t controller, std::int64_t value,
                                std::int64_t channel, std::int64_t key) const {
    const std::string id(trackID);
    quorl_result result{};
    (void)quorl_project_audition_controller_on_channel(handle(), id.c_str(), clampTo<std::uint8_t>(channel),
                                                       clampTo<std::uint16_t>(controller), clampTo<std::uint8_t>(key),
                                                       clampTo<std::uint16_t>(value), &result);
}

} // namespace quorl::studio
