// The engine's model, its view records and the studio's entities are made from one field
// table each: a fresh entity of the engine reads as the studio's fresh entity, and every value
// row carries its value across, row by row. (Each row's engine type is checked against the
// model where the engine fills the records.)

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "core/interface/FieldViews.h"
#include "studio/model/engine/EngineFields.h"

namespace {

namespace domain = quorl::domain;
namespace studio = quorl::studio;
namespace engine = quorl::interface::fields;
// The studio column of the tables names the studio's types.
using studio::StretchMode;
using studio::TrackKind;

template <typename T>
std::string shown(const T& value) {
    if constexpr (std::is_same_v<T, std::string>)
        return '"' + value + '"';
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return value ? '"' + *value + '"' : "none";
    else if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<int>(value));
    else
        return std::to_string(value);
}

// Compares the rows of a table of two studio entities, naming each by its text key.
#define EXPECT_SAME_ROW(ctype, cname, dtype, dname, stype, sname, key, def) \
    EXPECT_TRUE(read.sname == fresh.sname)                                   \
        << what << " " << key << ": read " << shown(read.sname) << ", fresh " << shown(fresh.sname);
#define SAME_ROWS(Entity, list)                                                    \
    void expectSameRows(const char* what, const Entity& read, const Entity& fresh) { \
        list(EXPECT_SAME_ROW, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)            \
    }
SAME_ROWS(studio::ClipSound, QUORL_CLIP_SOUND_FIELDS)
void expectSameRows(const char* what, const studio::AudioClip& read, const studio::AudioClip& fresh) {
    QUORL_REGION_FIELDS(EXPECT_SAME_ROW, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)
    QUORL_REGION_MORE_FIELDS(EXPECT_SAME_ROW, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)
    expectSameRows(what, read.sound, fresh.sound);
}

// The engine's record of an entity: its own record for one without a size field, else a
// stamped record it fills.
template <typename Record, typename Model>
Record crossed(const Model& entity) {
    if constexpr (requires { engine::view(entity); }) {
        return engine::view(entity);
    } else {
        Record record{};
        record.size = sizeof record;
        engine::fill(entity, record);
        return record;
    }
}

// A value for a row of the engine's model that no row has as its default, and the check that
// the studio's row holds it. Kinds and modes have two or three values and cross by their own
// tables; the defaults above and the bridge's snapshot test cover them.
struct Probe {
    int row = 0;
    bool texts = true;

    void set(quorl::foundation::EntityId& id, const char* key) { id = quorl::foundation::EntityId(std::string("id-") + key); }
    void set(std::optional<quorl::foundation::EntityId>& id, const char* key) {
        id = quorl::foundation::EntityId(std::string("id-") + key);
    }
    void set(std::string& text, const char* key) { text = std::string("text-") + key; }
    void set(bool& flag, const char*) { flag = true; }
    void set(double& number, const char*) { number = 0.25 + row; }
    void set(std::uint64_t& number, const char*) { number = std::numeric_limits<std::uint64_t>::max() - row; }
    template <typename Small>
        requires std::is_integral_v<Small>
    void set(Small& number, const char*) {
        number = static_cast<Small>(7 + row);
    }

    template <typename Engine, typename Studio>
    void expectCarried(const Engine& given, const Studio& read, const char* key) const {
        if constexpr (std::is_enum_v<Studio>) {
            return;
        } else if constexpr (std::is_same_v<Engine, std::uint64_t> && std::is_same_v<Studio, std::int64_t>) {
            EXPECT_EQ(read, std::numeric_limits<std::int64_t>::max()) << key << ": held at the signed top";
        } else if constexpr (std::is_arithmetic_v<Engine>) {
            EXPECT_EQ(static_cast<double>(read), static_cast<double>(given)) << key;
        } else if (texts) {
            if constexpr (std::is_same_v<Engine, std::optional<quorl::foundation::EntityId>>)
                EXPECT_EQ(read, std::optional<std::string>(std::string(given->value()))) << key;
            else if constexpr (std::is_same_v<Engine, std::string>)
                EXPECT_EQ(read, given) << key;
            else
                EXPECT_EQ(read, given.value()) << key;
        }
    }
};

#define PROBE_SET(ctype, cname, dtype, dname, stype, sname, key, def)                                      \
    if constexpr (!std::is_same_v<stype, studio::TrackKind> && !std::is_same_v<stype, studio::StretchMode>) \
        probe.set(given.dname, key);                                                                      \
    ++probe.row;
#define PROBE_CHECK(ctype, cname, dtype, dname, stype, sname, key, def) probe.expectCarried(given.dname, read.sname, key);
#define PROBE_SETS(list) list(PROBE_SET, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)
#define PROBE_CHECKS(list) list(PROBE_CHECK, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)
#define PROBE(Model, Entity, list)                                                  \
    void setRows(Probe& probe, Model& given) { PROBE_SETS(list) }                   \
    void checkRows(Probe& probe, const Model& given, const Entity& read) { PROBE_CHECKS(list) }

// Each entity whose record the studio reads row by row: the record, the engine's model, the
// studio's entity.
template <typename Record, typename Model, typename Studio>
struct Entity {
    const char* what;
};
#define ENTITIES(X)                                                                                            \
    X(quorl_track_view, domain::Track, studio::Track, QUORL_TRACK_FIELDS, "track")                             \
    X(quorl_midi_note_view, domain::MidiNote, studio::MidiNote, QUORL_MIDI_NOTE_FIELDS, "note")                \
    X(quorl_pitch_edit, domain::PitchEdit, studio::PitchEdit, QUORL_PITCH_EDIT_FIELDS, "pitch edit")           \
    X(quorl_midi_clip_view, domain::MidiClip, studio::MidiClip, QUORL_MIDI_CLIP_FIELDS, "MIDI clip")           \
    X(quorl_send_view, domain::Send, studio::Send, QUORL_SEND_FIELDS, "send")                                  \
    X(quorl_source_view, domain::AudioAsset, studio::AudioSource, QUORL_SOURCE_FIELDS, "audio source")         \
    X(quorl_musical_clock_view, domain::MusicalClock, studio::fields::ClockValues, QUORL_MUSICAL_CLOCK_FIELDS, \
      "clock")                                                                                                 \
    X(quorl_tempo_change, domain::TempoChange, studio::TempoChange, QUORL_TEMPO_CHANGE_FIELDS, "tempo change") \
    X(quorl_macro_view, domain::Macro, studio::Macro, QUORL_MACRO_FIELDS, "macro")                             \
    X(quorl_macro_target_view, domain::MacroTarget, studio::Macro::Target, QUORL_MACRO_TARGET_FIELDS,          \
      "macro target")                                                                                          \
    X(quorl_processor_view, domain::ProcessorInstance, studio::Processor, QUORL_PROCESSOR_VIEW_FIELDS, "device") \
    X(quorl_midi_source_view, domain::MidiSource, studio::MidiSource, QUORL_MIDI_SOURCE_FIELDS, "MIDI source") \
    X(quorl_automation_lane_view, domain::AutomationLane, studio::AutomationLane,                              \
      QUORL_AUTOMATION_LANE_VIEW_FIELDS, "automation lane")                                                    \
    X(quorl_pitch_point, domain::PitchPoint, studio::PitchPoint, QUORL_PITCH_POINT_FIELDS, "pitch point")      \
    X(quorl_automation_point, domain::AutomationPoint, studio::AutomationPoint, QUORL_AUTOMATION_POINT_FIELDS, \
      "automation point")                                                                                      \
    X(quorl_controller_point, domain::ControllerPoint, studio::ControllerPoint, QUORL_CONTROLLER_POINT_FIELDS, \
      "controller point")                                                                                      \
    X(quorl_warp_marker, domain::WarpMarker, studio::WarpMarker, QUORL_WARP_MARKER_FIELDS, "warp marker")      \
    X(quorl_metadata_picture_view, domain::MetadataPicture, studio::SongMetadata::Picture,                     \
      QUORL_METADATA_PICTURE_FIELDS, "picture")
#define ENTITY_ROWS(Record, Model, Studio, list, what) SAME_ROWS(Studio, list) PROBE(Model, Studio, list)
ENTITIES(ENTITY_ROWS)
#define ENTITY_CASE(Record, Model, Studio, list, what) Entity<Record, Model, Studio>{what},
constexpr std::tuple entities{ENTITIES(ENTITY_CASE)};

template <typename Each>
void forEachEntity(Each each) {
    std::apply([&](auto... entity) { (each(entity), ...); }, entities);
}

void setRows(Probe& probe, domain::AudioRegion& given) {
    PROBE_SETS(QUORL_REGION_FIELDS)
    PROBE_SETS(QUORL_CLIP_SOUND_FIELDS)
    PROBE_SETS(QUORL_REGION_MORE_FIELDS)
}
void checkRows(Probe& probe, const domain::AudioRegion& given, const studio::ClipSound& read) {
    PROBE_CHECKS(QUORL_CLIP_SOUND_FIELDS)
}
void checkRows(Probe& probe, const domain::AudioRegion& given, const studio::AudioClip& read) {
    PROBE_CHECKS(QUORL_REGION_FIELDS)
    checkRows(probe, given, read.sound);
    PROBE_CHECKS(QUORL_REGION_MORE_FIELDS)
}

// A fresh entity of the engine through its record into a studio entity that holds other
// values in every row it can, so that a row the read skips shows.
TEST(FieldTables, AFreshEngineEntityReadsAsTheStudiosFreshOne) {
    Probe probe;
    forEachEntity([&]<typename Record, typename Model, typename Studio>(Entity<Record, Model, Studio> entity) {
        Model probed;
        setRows(probe, probed);
        Studio read;
        studio::fields::read(crossed<Record>(probed), read);
        studio::fields::read(crossed<Record>(Model{}), read);
        expectSameRows(entity.what, read, Studio{});
    });

    // The studio's clock is made from these values; a fresh one is the engine's fresh clock.
    const auto clock = studio::fields::readEntity<studio::fields::ClockValues>(
        crossed<quorl_musical_clock_view>(domain::MusicalClock{}));
    const studio::MusicalClock freshClock;
    EXPECT_EQ(clock.tempo, freshClock.tempo());
    EXPECT_EQ(clock.numerator, freshClock.numerator());
    EXPECT_EQ(clock.denominator, freshClock.denominator());

    quorl_region_view region{};
    region.size = sizeof region;
    engine::fillNumbers(domain::AudioRegion{}, region);
    studio::AudioClip readClip;
    readClip.take = -1;
    readClip.sound.stretchMode = studio::StretchMode::tonal;
    readClip.muted = true;
    studio::fields::read(region, readClip);
    studio::fields::readLater(region, readClip);
    expectSameRows("audio clip", readClip, studio::AudioClip{});
}

TEST(FieldTables, EveryValueRowCarriesItsValueIntoTheStudio) {
    Probe probe;
    forEachEntity([&]<typename Record, typename Model, typename Studio>(Entity<Record, Model, Studio>) {
        Model given;
        setRows(probe, given);
        Studio read;
        studio::fields::read(crossed<Record>(given), read);
        checkRows(probe, given, read);
    });

    // A clip's texts cross from the region cache's own copies, not from these rows.
    domain::AudioRegion region;
    setRows(probe, region);
    quorl_region_view regionView{};
    regionView.size = sizeof regionView;
    engine::fillNumbers(region, regionView);
    studio::AudioClip readClip;
    studio::fields::read(regionView, readClip);
    studio::fields::readLater(regionView, readClip);
    probe.texts = false;
    checkRows(probe, region, readClip);
}

} // namespace
