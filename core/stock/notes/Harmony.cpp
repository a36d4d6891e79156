/*
 * Turns a list of timed notes into a key and a run of chords, then uses that map to bend pitches
 * or to write new parts. `analyse` takes the key from `detectKey`, cuts time into equal segments,
 * scores them against the chord table and merges equal neighbours into chords ordered by start.
 * `conform` and `generate` only read the finished map, finding harmony through pitch-class sets
 * held as 12-bit masks, where bit 0 is C once a set has been rotated to its root. `parseNotes` and
 * `formatNotes` carry notes to and from text. Nothing here keeps state between calls; what one
 * chord passes to the next lives in local variables.
 */
#include "core/stock/notes/Harmony.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quorl::stock::harmony {
namespace {

// The Krumhansl–Kessler probe-tone ratings, from the tonic up by semitones.
constexpr std::array<double, 12> kMajorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// The order is part of the logic: `score` treats index 6 and up as sevenths, the strum fallback
// takes 0 and 1 as the major and minor triads, and `analyse` loops over exactly 11 entries. Bit i
// stands for i semitones above the root.
constexpr std::array<std::uint16_t, 11> kQualityMasks{
    0b000010010001,  // major 0 4 7
    0b000010001001,  // minor 0 3 7
    0b000001001001,  // diminished 0 3 6
    0b000100010001,  // augmented 0 4 8
    0b000010000101,  // suspended second 0 2 7
    0b000010100001,  // suspended fourth 0 5 7
    0b010010010001,  // dominant seventh 0 4 7 10
    0b100010010001,  // major seventh 0 4 7 11
    0b010010001001,  // minor seventh 0 3 7 10
    0b010001001001,  // half-diminished seventh 0 3 6 10
    0b001001001001,  // diminished seventh 0 3 6 9
};
constexpr std::uint16_t kMajorScale = 0b101010110101;  // 0 2 4 5 7 9 11
constexpr std::uint16_t kMinorScale = 0b010110101101;  // 0 2 3 5 7 8 10

constexpr const char* kPitchNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Segments scored per pass of the chord reading: the notes are visited once per pass, so a long
// grid costs passes, not memory.
constexpr std::size_t kSegmentsPerPass = 4096;

// The second modulo keeps the result in 0..11 for negative input, where C++'s `%` gives a negative
// remainder: -1 becomes 11.
int pitchClass(long long pitch) noexcept { return static_cast<int>(((pitch % 12) + 12) % 12); }

// The set of pitch classes `mask` names, moved up by `root`.
std::uint16_t rotate(std::uint16_t mask, int root) noexcept {
    // Bits pushed past 11 come back at the bottom. G major is the major mask (0 4 7) turned by 7:
    // 0 and 4 land on 7 and 11, while 7 would land on 14 and wraps to 2.
    const int by = pitchClass(root);
    return static_cast<std::uint16_t>(((mask << by) | (mask >> (12 - by))) & 0xFFF);
}

bool contains(std::uint16_t set, long long pitch) noexcept { return (set >> pitchClass(pitch)) & 1u; }

std::uint16_t chordSet(const Chord& chord) noexcept { return rotate(qualityMask(chord.quality), chord.root); }

std::uint16_t scaleSet(const Map& map) noexcept { return rotate(map.minor ? kMinorScale : kMajorScale, map.tonic); }

// The binary search needs chords sorted by start and not overlapping, as `analyse` leaves them. A
// chord covers its start but not its end, so a time on a boundary belongs to the later chord, and
// a time in a gap gives null. The pointer is into the map's own vector.
const Chord* chordAt(const Map& map, double time) noexcept {
    const auto after = std::upper_bound(map.chords.begin(), map.chords.end(), time,
                                        [](double t, const Chord& chord) { return t < chord.start; });
    if (after == map.chords.begin()) return nullptr;
    const Chord& chord = *(after - 1);
    return time < chord.end ? &chord : nullptr;
}

int clampPitch(long long pitch) noexcept { return static_cast<int>(std::clamp<long long>(pitch, 0, 127)); }

// Both note loops in `analyse` use this one test, so the grid's bounds come from the same notes
// that are later weighed.
bool counts(const Note& note) noexcept {
    return std::isfinite(note.start) && std::isfinite(note.end) && note.start < note.end;
}

// Correlation of the histogram with the profile turned so that its first entry sits on `tonic`. A
// flat or empty histogram has no variance; it gets -1, the lowest correlation, instead of a
// division by zero.
double pearson(const std::array<double, 12>& histogram, const std::array<double, 12>& profile, int tonic) noexcept {
    double meanX = 0.0, meanY = 0.0;
    for (int p = 0; p < 12; ++p) {
        meanX += histogram[p];
        meanY += profile[pitchClass(p - tonic)];
    }
    meanX /= 12.0;
    meanY /= 12.0;
    double covariance = 0.0, varianceX = 0.0, varianceY = 0.0;
    for (int p = 0; p < 12; ++p) {
        const double x = histogram[p] - meanX;
        const double y = profile[pitchClass(p - tonic)] - meanY;
        covariance += x * y;
        varianceX += x * x;
        varianceY += y * y;
    }
    const double product = varianceX * varianceY;
    return product == 0.0 ? -1.0 : covariance / std::sqrt(product);
}

struct Segment {
    std::array<double, 12> bins{};
    double total = 0.0;
    int bassPitch = 0;
    double bassWeight = 0.0;
    bool hasBass = false;
};

// Weight on chord tones counts in full and weight elsewhere costs 0.6 of itself. C, E and G of
// weight 1 with C in the bass give C major 3 + 0.3 = 3.3; C dominant seventh also holds the three
// notes but pays 0.08 * 3, leaving 3.06, so a seventh needs real evidence. A root that isn't
// sounding costs a fifth of the total. `quality` is not range-checked here.
double score(const Segment& segment, int root, int quality) noexcept {
    const std::uint16_t mask = kQualityMasks[static_cast<std::size_t>(quality)];
    double inside = 0.0;
    for (int interval = 0; interval < 12; ++interval)
        if ((mask >> interval) & 1u) inside += segment.bins[static_cast<std::size_t>((root + interval) % 12)];
    const double total = segment.total;
    double value = inside - 0.6 * (total - inside);
    if (segment.hasBass && pitchClass(segment.bassPitch) == root) value += 0.3 * segment.bassWeight;
    if (segment.bins[static_cast<std::size_t>(root)] <= 0.0) value -= 0.2 * total;
    if (quality >= 6) value -= 0.08 * total;
    return value;
}

// The voicing of one chord nearest in mean pitch to the previous one, closed, from 55 up.
std::size_t voice(const Chord& chord, double& previousMean, std::array<int, 12>& pitches) noexcept {
    const std::uint16_t set = chordSet(chord);
    // Pitch classes in ascending order; starting from a different one gives each inversion.
    std::array<int, 12> classes{};
    std::size_t count = 0;
    for (int pc = 0; pc < 12; ++pc)
        if ((set >> pc) & 1u) classes[count++] = pc;
    double bestDistance = 0.0, bestMean = 0.0;
    bool found = false;
    for (std::size_t inversion = 0; inversion < count; ++inversion) {
        std::array<int, 12> trial{};
        // The lowest pitch from 55 to 66 with the wanted class. From the starting mean of 62, C
        // major is tried as 60 64 67 (mean 63.67), 64 67 72 (67.67) and 55 60 64 (59.67); the
        // first is nearest and its mean becomes the reference for the next chord.
        int pitch = 55 + pitchClass(classes[inversion] - 55);
        double sum = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            if (k > 0) {
                const int wanted = classes[(inversion + k) % count];
                // Moves up by 1 to 12 semitones to the next pitch of the wanted class, so voices
                // rise strictly and never double.
                pitch += 1 + pitchClass(wanted - (pitch + 1));
            }
            trial[k] = pitch;
            sum += pitch;
        }
        const double mean = sum / static_cast<double>(count);
        const double distance = std::fabs(mean - previousMean);
        if (!found || distance < bestDistance) {
            found = true;
            bestDistance = distance;
            bestMean = mean;
            pitches = trial;
        }
    }
    previousMean = bestMean;
    return count;
}

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads fields one after another as the C library's scanner would ("%lf", "%d"), but always
// with "." as the decimal point.
class Fields {
public:
    explicit Fields(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    // A failed read leaves the value and the place before the number in force, so the caller can
    // stop there; a number out of the type's range counts as a failure too.
    bool number(double& value) noexcept {
        const char* from = start();
        const auto [stop, error] = std::from_chars(from, end_, value);
        if (error != std::errc{} || stop == from) return false;
        at_ = stop;
        return true;
    }

    bool integer(int& value) noexcept {
        const char* from = start();
        const auto [stop, error] = std::from_chars(from, end_, value);
        if (error != std::errc{} || stop == from) return false;
        at_ = stop;
        return true;
    }

private:
    // Blanks are consumed for good, but a plus is skipped only in the returned pointer. A second
    // sign after the plus is left in place, so "+-5" fails instead of reading as -5.
    const char* start() noexcept {
        while (at_ < end_ && isBlank(*at_)) ++at_;
        // The scanner takes a leading plus; from_chars does not.
        if (at_ + 1 < end_ && at_[0] == '+' && at_[1] != '-' && at_[1] != '+') return at_ + 1;
        return at_;
    }

    const char* at_;
    const char* end_;
};

void appendFixed(std::string& out, double value, int precision) {
    // Room for the largest double in fixed form: 309 digits, a sign, the point and the decimals,
    // of which callers here ask for at most 6.
    char digits[352];
    const auto [stop, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
    if (error == std::errc{}) out.append(digits, stop);
}

void appendInteger(std::string& out, long long value) {
    char digits[24];
    const auto [stop, error] = std::to_chars(digits, digits + sizeof digits, value);
    if (error == std::errc{}) out.append(digits, stop);
}

} // namespace

const char* pitchName(int pitch) noexcept { return kPitchNames[pitchClass(pitch)]; }

std::uint16_t qualityMask(std::uint8_t quality) noexcept {
    // An unknown quality reads as major, so the table is never indexed past its end.
    return kQualityMasks[quality < kQualityMasks.size() ? quality : 0];
}

Key detectKey(std::span<const Note> notes) noexcept {
    std::array<double, 12> histogram{};
    for (const Note& note : notes) {
        const double length = note.end - note.start;
        // Notes are weighted by length alone; velocity plays no part in the key.
        if (std::isfinite(length) && length > 0.0) histogram[static_cast<std::size_t>(pitchClass(note.pitch))] += length;
    }
    Key key;
    double best = -std::numeric_limits<double>::infinity();
    for (int tonic = 0; tonic < 12; ++tonic) {
        const double major = pearson(histogram, kMajorProfile, tonic);
        // A later candidate must win by more than rounding noise, so ties go to the lower tonic
        // and to major before minor. With no usable notes each correlation is -1 and the first
        // candidate, C major, stays.
        if (major > best + 1e-12) best = major, key = {tonic, false};
        const double minor = pearson(histogram, kMinorProfile, tonic);
        if (minor > best + 1e-12) best = minor, key = {tonic, true};
    }
    return key;
}

Map analyse(std::span<const Note> notes, double segmentLength) {
    const Key key = detectKey(notes);
    Map map;
    map.tonic = key.tonic;
    map.minor = key.minor;
    const double length = segmentLength;
    // The key is already set, so a useless segment length still returns it, with no chords.
    if (!std::isfinite(length) || length <= 0.0) return map;

    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Note& note : notes) {
        if (!counts(note)) continue;
        lo = std::min(lo, note.start);
        hi = std::max(hi, note.end);
    }
    if (!(lo < hi)) return map;
    // The grid is anchored at time 0, not at the first note: with a length of 4 and a first note
    // at 5, segments begin at 4.
    const double origin = length * std::floor(lo / length);
    // The small subtraction keeps a note ending a hair past a grid line from adding an almost
    // empty segment.
    const double segments = std::ceil((hi - origin) / length - 1e-9);
    if (!std::isfinite(segments) || segments < 1.0) return map;
    const auto count = static_cast<std::size_t>(segments);

    std::vector<Chord> read;
    std::vector<Segment> pass;
    bool found = false;
    // These and `read` live outside the pass loop, so a chord carries over a pass boundary as it
    // would inside one pass.
    int previousRoot = 0, previousQuality = 0;
    for (std::size_t first = 0; first < count; first += kSegmentsPerPass) {
        const std::size_t last = std::min(count, first + kSegmentsPerPass);
        pass.assign(last - first, Segment{});
        for (const Note& note : notes) {
            if (!counts(note)) continue;
            // Segment indices the note touches, cut to this pass. With origin 4 and length 4, a
            // note from 5 to 13 touches segments 0 to 2, overlapping them by 3, 4 and 1.
            const double from = std::max(std::floor((note.start - origin) / length), static_cast<double>(first));
            const double to = std::min(std::ceil((note.end - origin) / length), static_cast<double>(last));
            if (!(from < to)) continue;
            // Velocity scales the weight from about 0.504 at 1 up to 1.0 at 127, so soft notes
            // still count for half.
            const double weightPerBeat = 0.5 + std::clamp(note.velocity, 1, 127) / 254.0;
            const auto pc = static_cast<std::size_t>(pitchClass(note.pitch));
            for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(to); ++i) {
                const double segmentStart = origin + static_cast<double>(i) * length;
                const double overlap =
                    std::min(note.end, segmentStart + length) - std::max(note.start, segmentStart);
                if (!(overlap > 0.0)) continue;
                Segment& segment = pass[i - first];
                const double weight = weightPerBeat * overlap;
                segment.bins[pc] += weight;
                segment.total += weight;
                // A note must fill at least a quarter of the segment to be its bass, which keeps
                // short low passing notes from naming the root. The weight kept is that single
                // note's.
                if (overlap >= length / 4.0 && (!segment.hasBass || note.pitch < segment.bassPitch)) {
                    segment.hasBass = true;
                    segment.bassPitch = note.pitch;
                    segment.bassWeight = weight;
                }
            }
        }
        for (std::size_t i = first; i < last; ++i) {
            const Segment& segment = pass[i - first];
            const double segmentStart = origin + static_cast<double>(i) * length;
            const double total = segment.total;
            int root = -1, quality = 0;
            // An almost silent segment keeps root -1, a rest; the previous chord is remembered
            // across it.
            if (total > length * 1e-6) {
                double best = -std::numeric_limits<double>::infinity();
                for (int r = 0; r < 12; ++r) {
                    for (int k = 0; k < 11; ++k) {
                        const double value = score(segment, r, k);
                        if (value > best + 1e-12) best = value, root = r, quality = k;
                    }
                }
                // The previous chord holds unless the new best beats it by more than 8% of the
                // segment's weight, which stops flicker between near-equal readings. With a total
                // of 3 the margin is 0.24. `found` guards the first chord, which has no
                // predecessor.
                if (found && score(segment, previousRoot, previousQuality) >= best - 0.08 * total)
                    root = previousRoot, quality = previousQuality;
                found = true;
                previousRoot = root;
                previousQuality = quality;
            }
            const auto q = static_cast<std::uint8_t>(quality);
            // Extends the last entry when the chord repeats without a gap; the tolerance absorbs
            // rounding in the computed segment times.
            if (!read.empty() && read.back().root == root && read.back().quality == q &&
                std::fabs(read.back().end - segmentStart) <= 1e-9)
                read.back().end = segmentStart + length;
            else
                read.push_back({segmentStart, segmentStart + length, root, q});
        }
    }
    for (const Chord& chord : read)
        if (chord.root != -1) map.chords.push_back(chord);
    return map;
}

std::size_t conform(const Map& map, double time, int pitch, Mode mode, int voices, int octave, int* out,
                    std::size_t capacity) noexcept {
    // The return value is the number of pitches written, so zero room writes nothing.
    if (out == nullptr || capacity == 0) return 0;
    const Chord* chord = chordAt(map, time);
    const long long shift = 12LL * octave;
    const long long a = pitch;
    switch (mode) {
    case Mode::Root: {
        const int root = chord ? chord->root : map.tonic;
        // Drops to the nearest root at or below the key: with root G (7), pitch 64 is 9 above a G
        // and becomes 55.
        out[0] = clampPitch(a - pitchClass(a - root) + shift);
        return 1;
    }
    case Mode::Scale:
    case Mode::Chord: {
        // Scale mode adds the current chord's tones to the key's scale, so a chord tone from
        // outside the key is not bent away. Chord mode falls back to the scale where no chord
        // sounds.
        std::uint16_t set = mode == Mode::Chord ? (chord ? chordSet(*chord) : scaleSet(map))
                                                : static_cast<std::uint16_t>(scaleSet(map) | (chord ? chordSet(*chord) : 0));
        long long target = a;
        if (set != 0) {
            // Searches outward and tries below first, so ties resolve downward: 61 in C major
            // becomes 60, not 62.
            for (long long d = 0; d <= 11; ++d) {
                if (contains(set, a - d)) { target = a - d; break; }
                if (contains(set, a + d)) { target = a + d; break; }
            }
        }
        out[0] = clampPitch(target + shift);
        return 1;
    }
    case Mode::Strum: {
        const std::uint16_t set = chord ? chordSet(*chord) : rotate(map.minor ? kQualityMasks[1] : kQualityMasks[0], map.tonic);
        // The cap of 8 voices matches the buffer in the note-list overload below.
        const std::size_t wanted = std::min(capacity, static_cast<std::size_t>(std::clamp(voices, 1, 8)));
        long long base = a;
        for (long long d = 0; d <= 11; ++d)
            if (contains(set, a - d)) { base = a - d; break; }
        std::size_t written = 0;
        // Stacks chord tones upward from the one at or below the key, within four octaves. Pitch
        // 65 over C major with 4 voices gives 64 67 72 76.
        for (long long p = base; p <= base + 47 && written < wanted; ++p) {
            if (!contains(set, p)) continue;
            const long long shifted = p + shift;
            // Voices out of range are skipped, not clamped, since clamping would pile several onto
            // the same pitch.
            if (shifted < 0 || shifted > 127) continue;
            out[written++] = static_cast<int>(shifted);
        }
        return written;
    }
    }
    return 0;
}

std::vector<Note> conform(const Map& map, std::span<const Note> notes, Mode mode, int voices, int octave,
                          double strumMilliseconds) {
    std::vector<Note> result;
    result.reserve(notes.size());
    int pitches[8];
    for (const Note& note : notes) {
        // The chord is the one sounding at the note's start; a chord change under a held note
        // doesn't split it.
        const std::size_t count = conform(map, note.start, note.pitch, mode, voices, octave, pitches, 8);
        for (std::size_t i = 0; i < count; ++i) {
            Note voiced = note;
            voiced.pitch = pitches[i];
            if (mode == Mode::Strum) {
                // Milliseconds become beats at the note's own tempo: 30 ms at 120 is 0.06 beats
                // per voice.
                const double delay = static_cast<double>(i) * strumMilliseconds * std::max(note.tempo, 1.0) / 60000.0;
                // Late voices are held back so that 0.01 beats, or half of a very short note,
                // still sound before the shared end.
                voiced.start = std::min(note.start + delay, note.end - std::min((note.end - note.start) / 2.0, 0.01));
            }
            result.push_back(voiced);
        }
    }
    return result;
}

std::vector<Note> generate(const Map& map, Part part, double from, double to, std::size_t limit) {
    std::vector<Note> out;
    // The reference pitch for the first chord's voicing. Chords outside the range are skipped
    // before voicing, so a partial range can voice its chords differently from the whole span.
    double previousMean = 62.0;
    for (const Chord& chord : map.chords) {
        if (chord.root == -1) continue;
        const double lo = std::max(from, chord.start);
        const double hi = std::min(to, chord.end);
        if (!(lo < hi)) continue;
        if (part == Part::Roots) {
            // Reaching the limit ends the whole run and returns what is written so far, which may
            // cut a pad chord short.
            if (out.size() >= limit) return out;
            out.push_back({lo, hi, chord.root + 36, 100, 120.0});
            continue;
        }
        std::array<int, 12> voicing{};
        const std::size_t count = voice(chord, previousMean, voicing);
        if (part == Part::Pads) {
            for (std::size_t i = 0; i < count; ++i) {
                if (out.size() >= limit) return out;
                out.push_back({lo, hi, voicing[i], 80, 120.0});
            }
            continue;
        }
        // Up through the voicing, the lowest note an octave higher, then back down without
        // repeating the bottom: 60 64 67 gives 60 64 67 72 67 64. Twelve classes would need 24
        // steps, within the 26.
        std::array<int, 26> pattern{};
        std::size_t steps = 0;
        for (std::size_t i = 0; i < count; ++i) pattern[steps++] = voicing[i];
        pattern[steps++] = voicing[0] + 12;
        for (std::size_t i = count; i-- > 1;) pattern[steps++] = voicing[i];
        // Steps sit on the song's half beats, not on the chord's start: a chord entering at 1.25
        // plays first at 1.5. The pattern itself restarts with each chord.
        const double firstHalfBeat = std::ceil(2.0 * lo - 1e-9);
        for (std::size_t i = 0;; ++i) {
            const double at = (firstHalfBeat + static_cast<double>(i)) / 2.0;
            if (!(at < hi - 1e-9)) break;
            if (out.size() >= limit) return out;
            // A length of 0.45 ends each note before the next half beat, so a repeated pitch is
            // released before it is struck again.
            out.push_back({at, std::min(at + 0.45, hi), pattern[i % steps], 90, 120.0});
        }
    }
    return out;
}

std::vector<Note> parseNotes(std::string_view text) {
    std::vector<Note> notes;
    std::size_t at = 0;
    // `<=` lets a trailing or empty entry be looked at once; it fails to read and is skipped. A
    // bad entry drops only itself.
    while (at <= text.size()) {
        std::size_t stop = text.find(';', at);
        if (stop == std::string_view::npos) stop = text.size();
        Fields fields(text.substr(at, stop - at));
        Note note;
        const bool read = fields.number(note.start) && fields.number(note.end) && fields.integer(note.pitch) &&
                          fields.integer(note.velocity);
        // Only finite, bounded times: an entry ending at "inf" or far in the future would make
        // the chord reading build a grid without end.
        if (read && std::isfinite(note.start) && std::isfinite(note.end) && note.start >= 0.0 &&
            note.start < note.end && note.end <= kMaxBeat && note.pitch >= 0 && note.pitch <= 127) {
            note.velocity = std::clamp(note.velocity, 1, 127);
            double tempo = 120.0;
            // The tempo is optional: a missing, unreadable or non-finite one becomes 120 and the
            // note is kept.
            note.tempo = fields.number(tempo) && std::isfinite(tempo) ? tempo : 120.0;
            notes.push_back(note);
        }
        at = stop + 1;
    }
    return notes;
}

// Writes the field order `parseNotes` reads. Times are rounded to six decimals, so a note shorter
// than that can come out with equal start and end, which `parseNotes` drops.
std::string formatNotes(std::span<const Note> notes) {
    std::string text;
    text.reserve(notes.size() * 32);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) text += ';';
        const Note& note = notes[i];
        appendFixed(text, note.start, 6);
        text += ' ';
        appendFixed(text, note.end, 6);
        text += ' ';
        appendInteger(text, note.pitch);
        text += ' ';
        appendInteger(text, note.velocity);
        text += ' ';
        appendFixed(text, note.tempo, 3);
    }
    return text;
}

} // namespace quorl::stock::harmony
