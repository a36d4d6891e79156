#pragma once

#include <QString>

#include <vector>

namespace quorl::studio {

// The reverb's decay picture worked out from its parameters (plain values): pure.
struct ReverbModel {
    struct Inputs {
        double predelay = 0; // ms
        double decay = 0;    // s
        bool frozen = false;
        double size = 0;     // %
        double damping = 0;  // Hz
        double bass = 0;     // multiplier
        double earlySize = 0; // %
        double early = 0;    // %
    };
    struct Reflection {
        double time;  // s
        double level; // linear
    };
    struct Tick {
        double t;
        QString label;
    };

    double pre = 0, decay = 0, highs = 0, lows = 0, span = 0, early = 0, spread = 0;
    bool frozen = false;
    std::vector<Reflection> reflections; // empty when the early level is 0
    std::vector<Tick> timeTicks;
    QString summary;

    static ReverbModel derive(const Inputs& in);
    // The twelve early-reflection delays in ms, before spreading.
    static const std::vector<double>& reflectionDelays();
};

// The delay's echo picture worked out from its parameters and the tempo: pure. Echo times are
// held to what the device can play (16 to 215936 frames at 48 kHz).
struct DelayModel {
    struct Inputs {
        bool sync = false;
        double note = 0;
        double time = 0;     // ms
        double offset = 0;   // %
        double feedback = 0; // %
        double mode = 0;
        double tempo = 120;  // BPM at the playhead
    };
    struct Echo {
        int n;
        bool right;  // the right lane
        double time; // s
        double height, opacity;
    };
    struct BeatLine {
        double t;
        bool strong;
    };

    static constexpr double shortestSeconds = 16.0 / 48000.0;
    static constexpr double longestSeconds = 215936.0 / 48000.0;

    double beat = 0, left = 0, right = 0, feedback = 0, span = 0;
    bool pingPong = false, sync = false;
    int note = 0;
    std::vector<Echo> echoes;
    std::vector<BeatLine> beats;
    QString caption;

    static DelayModel derive(const Inputs& in);
    static const std::vector<QString>& notes();
    static const std::vector<double>& quarters();
};

} // namespace quorl::studio
