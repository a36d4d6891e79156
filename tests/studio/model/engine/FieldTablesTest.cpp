// The engine's model, its view records and the studio's entities are made from one field
// table each: a fresh entity of the engine reads as the studio's fresh entity, and every value
// row carries its value across, row by row. (Each row's engine type is checked against the
// model where the engine fills the records.)

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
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
SAME_ROWS(studio::Track, QUORL_TRACK_FIELDS)
SAME_ROWS(studio::MidiNote, QUORL_MIDI_NOTE_FIELDS)
SAME_ROWS(studio::PitchEdit, QUORL_PITCH_EDIT_FIELDS)
SAME_ROWS(studio::ClipSound, QUORL_CLIP_SOUND_FIELDS)
SAME_ROWS(studio::MidiClip, QUORL_MIDI_CLIP_FIELDS)
SAME_ROWS(studio::Send, QUORL_SEND_FIELDS)
void expectSameRows(const char* what, const studio::AudioClip& read, const studio::AudioClip& fresh) {
    QUORL_REGION_FIELDS(EXPECT_SAME_ROW, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)
    QUORL_REGION_MORE_FIELDS(EXPECT_SAME_ROW, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)
    expectSameRows(what, read.sound, fresh.sound);
}

// A fresh entity of the engine through its record into a studio entity that starts unlike
// the fresh one, so that a row the read skips shows.
template <typename Record, typename Model, typename Studio, typename Unlike>
void expectFreshReads(const char* what, Unlike unlike) {
    Record record{};
    engine::fill(Model{}, record);
    Studio read;
    unlike(read);
    studio::fields::read(record, read);
    expectSameRows(what, read, Studio{});
}

TEST(FieldTables, AFreshEngineEntityReadsAsTheStudiosFreshOne) {
    expectFreshReads<quorl_track_view, domain::Track, studio::Track>("track",
                                                                     [](studio::Track& t) { t.name = "not fresh"; });
    expectFreshReads<quorl_midi_note_view, domain::MidiNote, studio::MidiNote>("note",
                                                                               [](studio::MidiNote& n) { n.pitch = -1; });
    expectFreshReads<quorl_midi_clip_view, domain::MidiClip, studio::MidiClip>(
        "MIDI clip", [](studio::MidiClip& c) { c.muted = true; });
    expectFreshReads<quorl_send_view, domain::Send, studio::Send>("send", [](studio::Send& s) { s.gainDB = -1.0; });

    studio::PitchEdit readEdit;
    readEdit.centre = -1.0;
    studio::fields::read(engine::view(domain::PitchEdit{}), readEdit);
    expectSameRows("pitch edit", readEdit, studio::PitchEdit{});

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
PROBE(domain::Track, studio::Track, QUORL_TRACK_FIELDS)
PROBE(domain::MidiNote, studio::MidiNote, QUORL_MIDI_NOTE_FIELDS)
PROBE(domain::PitchEdit, studio::PitchEdit, QUORL_PITCH_EDIT_FIELDS)
PROBE(domain::MidiClip, studio::MidiClip, QUORL_MIDI_CLIP_FIELDS)
PROBE(domain::Send, studio::Send, QUORL_SEND_FIELDS)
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

template <typename Record, typename Model, typename Studio>
void expectCarried(Probe& probe) {
    Model given;
    setRows(probe, given);
    Record record{};
    engine::fill(given, record);
    Studio read;
    studio::fields::read(record, read);
    checkRows(probe, given, read);
}

TEST(FieldTables, EveryValueRowCarriesItsValueIntoTheStudio) {
    Probe probe;
    expectCarried<quorl_track_view, domain::Track, studio::Track>(probe);
    expectCarried<quorl_midi_note_view, domain::MidiNote, studio::MidiNote>(probe);
    expectCarried<quorl_midi_clip_view, domain::MidiClip, studio::MidiClip>(probe);
    expectCarried<quorl_send_view, domain::Send, studio::Send>(probe);

    domain::PitchEdit edit;
    setRows(probe, edit);
    studio::PitchEdit readEdit;
    studio::fields::read(engine::view(edit), readEdit);
    checkRows(probe, edit, readEdit);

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
