#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

// What a Harmel note effect has read of the music it hears: a key and the chords in time, parsed
// from the device's answer to "chords", with the rules that name them for people ("Am", "Bb7").
// A plain value: no references, no side effects, no Qt and no JSON, so any view can use it.
struct HarmelReading {
    struct Chord {
        double start = 0.0; // quarter notes from the song's start
        double end = 0.0;   // quarter notes, exclusive
        int root = 0;       // pitch class
        int quality = 0;    // index into `qualities`
        friend bool operator==(const Chord&, const Chord&) = default;
    };

    static constexpr std::array<std::string_view, 12> sharps{"C",  "C#", "D",  "D#", "E",  "F",
                                                             "F#", "G",  "G#", "A",  "A#", "B"};
    static constexpr std::array<std::string_view, 12> flats{"C",  "Db", "D",  "Eb", "E",  "F",
                                                            "Gb", "G",  "Ab", "A",  "Bb", "B"};
    // Suffixes appended to the root's name, in the device's order of chord qualities.
    static constexpr std::array<std::string_view, 11> qualities{"",     "m",    "dim", "aug",  "sus2", "sus4",
                                                                "7",    "maj7", "m7",  "m7b5", "dim7"};

    std::int64_t generation = -1; // -1 for a reply that could not be read
    int tonic = 0;       // 0 = C … 11 = B
    bool minor = false;
    std::vector<Chord> chords;

    HarmelReading() = default;
    // Never fails: an unreadable reply (a missing device answers "") gives the empty reading,
    // and a chord item that cannot be read is left out.
    explicit HarmelReading(std::string_view reply);

    // The chord sounding at `time` (quarter notes): the last in the list with start <= time <
    // end, so where chords overlap the later one wins and a chord's end belongs to the next.
    std::optional<Chord> chordAt(double time) const;
    // Whether this key is spelled with flats: F, Bb, Eb, Ab, Db and Gb major and the minor keys
    // whose relative major is one of them.
    bool usesFlats() const;
    // The chord's name spelled for this key; an unknown quality adds no suffix.
    std::string name(const Chord& chord) const;
    // The tonic's name and " major" or " minor" ("A minor"); a tonic outside 0…11 is read
    // modulo 12 like a chord's root.
    std::string keyName() const;

    friend bool operator==(const HarmelReading&, const HarmelReading&) = default;
};

} // namespace quorl::studio
