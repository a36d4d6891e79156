#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The music-theory kernel of the harmony note effect: the key and the chord sequence of a set
// of timed notes, single notes bent to the key or to the chord sounding at their time,
// accompaniment parts generated from a chord sequence, and notes as a compact text. Times are
// quarter notes ("beats") from the song start. Every function is pure; only the one-note
// `conform` is meant for the render thread.
namespace quorl::stock::harmony {

struct Note {
    double start = 0.0;   // a note counts only when start < end
    double end = 0.0;
    int pitch = 60;       // MIDI key 0..127
    int velocity = 100;   // 1..127
    double tempo = 120.0; // beats per minute at the note, to turn milliseconds into beats

    friend bool operator==(const Note&, const Note&) = default;
};

// A chord of one Quality; root is a pitch class (0 C .. 11 B) or -1 for none.
struct Chord {
    double start = 0.0;
    double end = 0.0;
    int root = -1;
    std::uint8_t quality = 0;

    friend bool operator==(const Chord&, const Chord&) = default;
};

// A chord sequence in time order (no gap filled, no root -1) in a key.
struct Map {
    std::vector<Chord> chords;
    int tonic = 0;       // pitch class
    bool minor = false;

    friend bool operator==(const Map&, const Map&) = default;
};

// Values 11 and above read as Major.
enum class Quality : std::uint8_t {
    Major = 0,
    Minor = 1,
    Diminished = 2,
    Augmented = 3,
    SuspendedSecond = 4,
    SuspendedFourth = 5,
    DominantSeventh = 6,
    MajorSeventh = 7,
    MinorSeventh = 8,
    HalfDiminishedSeventh = 9,
    DiminishedSeventh = 10,
};

// How one played note follows the harmony.
enum class Mode : std::uint8_t { Scale = 0, Chord = 1, Root = 2, Strum = 3 };

// What generate makes.
enum class Part : std::uint8_t { Roots = 0, Pads = 1, Arpeggio = 2 };

struct Key {
    int tonic = 0;
    bool minor = false;

    friend bool operator==(const Key&, const Key&) = default;
};

// Note text entries outside [0, kMaxBeat] are skipped, so that no outside text can make the
// chord reading build an unbounded grid.
inline constexpr double kMaxBeat = 1000000.0;
inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// "C", "C#", … "B" by the pitch class of `pitch` (any integer).
const char* pitchName(int pitch) noexcept;

// The 12-bit mask of a quality's intervals above its root.
std::uint16_t qualityMask(std::uint8_t quality) noexcept;

// Krumhansl–Schmuckler key finding over the notes' durations per pitch class; C major for
// nothing.
Key detectKey(std::span<const Note> notes) noexcept;

// The key and the chords on a grid of `segmentLength` beats. Notes that are not finite or not
// start < end do not count; a segment length that is not a finite positive number gives the
// key alone.
Map analyse(std::span<const Note> notes, double segmentLength);

// [audio-thread] Does not allocate, lock or throw. The pitches one played note at `time`
// becomes, written to `out` (at most `capacity`); returns how many.
std::size_t conform(const Map& map, double time, int pitch, Mode mode, int voices, int octave, int* out,
                    std::size_t capacity) noexcept;

// The same for a list of notes (each conformed at its start, capacity 8), with the strummed
// voices of Strum mode `strumMilliseconds` apart.
std::vector<Note> conform(const Map& map, std::span<const Note> notes, Mode mode, int voices, int octave,
                          double strumMilliseconds);

// Roots, voice-led pads or an arpeggio over [from, to), chord by chord. Stops before the
// result would pass `limit` notes (so a caller can tell "too many" by limit reached).
std::vector<Note> generate(const Map& map, Part part, double from, double to, std::size_t limit = kNoLimit);

// Entries separated by ";", each "start end pitch velocity [tempo]"; unreadable entries are
// skipped. Read and written without the process locale.
std::vector<Note> parseNotes(std::string_view text);
std::string formatNotes(std::span<const Note> notes);

} // namespace quorl::stock::harmony
