#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorl::studio {

// One tempo change after the start of the song, as the engine keeps it.
struct TempoChange {
    std::int64_t tick = 0; // where the change takes effect
    double tempo = 120.0;  // beats per minute reached at `tick`
    bool ramp = false;     // true: glide linearly from the tempo in force before
    friend bool operator==(const TempoChange&, const TempoChange&) = default;
};

// Converts between ticks (960 to a quarter note) and sample frames (48000 a second) through
// segments of constant rate built from the opening tempo and the tempo changes. A ramp is cut
// into min(ceil(span / 60), 4096) steps, each at the linear tempo of its middle: the engine's
// tempo map uses the same rule, so positions worked out here agree with what plays.
class MusicalClock {
public:
    static constexpr std::int64_t ticksPerQuarter = 960;
    static constexpr std::int64_t ticksPerWhole = 3840;
    static constexpr std::int64_t ticksPerDivision = 240;
    static constexpr double sampleRate = 48000.0;

    struct Segment {
        std::int64_t tick = 0;
        double sample = 0.0;
        double samplesPerTick = 0.0;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    struct Position {
        std::int64_t bar = 1;
        std::int64_t beat = 1;
        std::int64_t division = 1;
        std::int64_t tick = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };

    // 120 BPM in 4/4, no tempo changes.
    MusicalClock();
    MusicalClock(double tempo, int numerator, int denominator, std::vector<TempoChange> tempoChanges);

    static const MusicalClock& standard();

    double tempo() const noexcept { return tempo_; }
    int numerator() const noexcept { return numerator_; }
    int denominator() const noexcept { return denominator_; }
    const std::vector<TempoChange>& tempoChanges() const noexcept { return tempoChanges_; }
    const std::vector<Segment>& segments() const noexcept { return segments_; }

    // Changing the tempo or the changes rebuilds this value's segments alone.
    void setTempo(double tempo);
    void setTempoChanges(std::vector<TempoChange> changes);
    void setMeter(int numerator, int denominator) noexcept;

    std::int64_t beatTicks() const noexcept;
    std::int64_t barTicks() const noexcept;
    double samplesPerBar() const noexcept;

    // Integer forms round halves away from zero; double forms do not round.
    std::int64_t ticksForSamples(std::int64_t frames) const noexcept;
    double ticksAtSample(double frames) const noexcept;
    double samplesAtTicks(double ticks) const noexcept;
    std::int64_t samplesForTicks(std::int64_t ticks) const noexcept;

    // The exact linear tempo inside a ramp (not the step the conversions use).
    double tempoAtTick(std::int64_t tick) const noexcept;

    Position positionOfTicks(std::int64_t ticks) const noexcept;
    std::string barsBeatsLabel(std::int64_t ticks) const;
    std::string lengthLabel(std::int64_t ticks) const;
    static std::string timeLabel(std::int64_t samples);

    friend bool operator==(const MusicalClock&, const MusicalClock&) = default;

private:
    void rebuild();

    double tempo_ = 120.0;
    int numerator_ = 4;
    int denominator_ = 4;
    std::vector<TempoChange> tempoChanges_;
    std::vector<Segment> segments_;
};

} // namespace quorl::studio
