/*
 * Derives from plain parameter values all that the reverb and delay pictures need: times in
 * seconds, levels, grid lines and captions. Each derive is a pure function of its inputs and
 * returns a fresh model, with no widget or session involved.
 */
#include "studio/ui/devices/space/SpaceModels.h"

#include "studio/ui/devices/kit/FormatFixed.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorl::studio {

namespace spacemodels {

QString fixed(double value, int digits) { return QString::fromStdString(formatFixed(value, digits)); }

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace spacemodels

using spacemodels::fixed;

const std::vector<double>& ReverbModel::reflectionDelays() {
    static const std::vector<double> delays{7.1, 11.3, 16.9, 21.7, 27.5, 31.9, 38.3, 44.1, 51.7, 58.3, 66.1, 74.9};
    return delays;
}

ReverbModel ReverbModel::derive(const Inputs& in) {
    ReverbModel m;
    m.frozen = in.frozen;
    m.pre = in.predelay / 1000;
    m.decay = in.decay;
    const double infinity = std::numeric_limits<double>::infinity();
    if (in.frozen) {
        m.highs = m.lows = infinity;
    } else {
        // Damping acts as a one-pole low-pass with its cutoff in Hz at a 48 kHz rate. The next
        // lines take its gain at 8 kHz and turn that into the decibels lost per pass.
        const double g = std::exp(-2 * std::numbers::pi * in.damping / 48000);
        const double c = std::cos(2 * std::numbers::pi * 8000 / 48000);
        const double gain = (1 - g) / std::sqrt(1 - 2 * g * c + g * g);
        const double loss = std::max(-20 * std::log10(gain), 0.0);
        const double loop = (in.size * 1.65 / 100 + 0.35) * 0.052;
        // Decay rates in dB per second add up. With a decay of 2 s, size 100 (a loop of 0.104 s)
        // and a loss of 3 dB: 30 + 28.8 gives about 1.02 s.
        m.highs = 60 / (60 / in.decay + loss / loop);
        m.lows = in.decay * in.bass;
    }
    const double tail = in.frozen ? 4.0 : std::max(in.decay, m.lows) * 1.15;
    m.span = m.pre + tail + 0.05;
    m.early = in.early / 100;
    m.spread = in.earlySize * 1.2 / 100 + 0.4;
    if (m.early > 0)
        for (std::size_t j = 0; j < reflectionDelays().size(); ++j)
            m.reflections.push_back({m.pre + m.spread * reflectionDelays()[j] / 1000, m.early * (0.86 - 0.051 * double(j))});
    // An infinite span would keep the tick loop running without end. A span of 3.52 s takes a step
    // of 1 and gives ticks at 0, 1, 2 and 3 s.
    if (m.span >= 0 && std::isfinite(m.span)) {
        const double step = m.span > 8 ? 2 : m.span > 3 ? 1 : m.span > 1 ? 0.25 : 0.1;
        // The step is added one at a time, as the grid is drawn.
        for (double t = 0; t <= m.span; t += step)
            m.timeTicks.push_back({t, t >= 1 ? fixed(t, 1) + "s" : fixed(t * 1000, 0) + "ms"});
    }
    m.summary = in.frozen ? QString::fromUtf8("\u221E  frozen")
                          : fixed(m.decay, 2) + " s  \u00B7  highs " + fixed(m.highs, 2) + " s  \u00B7  lows " +
                                fixed(m.lows, 2) + " s";
    return m;
}

const std::vector<QString>& DelayModel::notes() {
    static const std::vector<QString> list{"1/64", "1/32T", "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8",
                                           "1/4T", "1/8D",  "1/4",  "1/2T",  "1/4D",  "1/2",  "1/2D", "1 bar", "2 bars"};
    return list;
}

const std::vector<double>& DelayModel::quarters() {
    // Lengths in quarter notes, index for index with notes(); both lists hold 18 entries, which
    // the clamp to 17 in derive relies on.
    static const std::vector<double> list{0.0625, 1.0 / 12, 0.125, 1.0 / 6, 0.1875, 0.25, 1.0 / 3, 0.375, 0.5,
                                          2.0 / 3, 0.75,    1,     4.0 / 3, 1.5,    2,    3,       4,     8};
    return list;
}

DelayModel DelayModel::derive(const Inputs& in) {
    DelayModel m;
    m.sync = in.sync;
    m.beat = in.tempo > 1 ? 60 / in.tempo : 60;
    const double rounded = std::isfinite(in.note) ? std::round(in.note) : 0;
    m.note = int(std::clamp(rounded, 0.0, 17.0));
    const double left = in.sync ? m.beat * quarters()[std::size_t(m.note)] : spacemodels::finiteOr(in.time, 0) / 1000;
    // Taken from the unclamped left time, so each side is limited on its own. At 120 BPM a 1/8D is
    // 0.375 s, and an offset of 10 makes the right side 0.4125 s.
    const double right = left * (spacemodels::finiteOr(in.offset, 0) / 100 + 1);
    // The device holds its echo times to this range: show what is heard.
    m.left = std::clamp(left, shortestSeconds, longestSeconds);
    m.right = std::clamp(right, shortestSeconds, longestSeconds);
    m.feedback = std::min(spacemodels::finiteOr(in.feedback, 0) / 100, 1.1);
    m.pingPong = std::isfinite(in.mode) && std::lround(in.mode) == 1;
    m.span = std::max(m.left, m.right) * 8 + 0.05;
    // A beat of almost no length would flood the list, and one of zero would never end the loop.
    if (m.beat > 0.01) {
        int k = 0;
        for (double t = 0; t <= m.span; t += m.beat, ++k) m.beats.push_back({t, k % 4 == 0});
    }
    double w = 1;
    for (int n = 1;; ++n) {
        const double h = std::min(w, 1.0);
        const double opacity = h * 0.65 + 0.35;
        for (const bool rightLane : {false, true}) {
            // Ping-pong puts odd echoes left and even ones right, all at multiples of the left
            // time.
            if (m.pingPong && (rightLane != (n % 2 == 0))) continue;
            const double time = (m.pingPong || !rightLane) ? n * m.left : n * m.right;
            m.echoes.push_back({n, rightLane, time, h, opacity});
        }
        if (n == 8) break;
        w = std::pow(m.feedback, n);
        // Stops once an echo would be too faint: feedback of 30 gives five echoes, as 0.3 to the
        // fifth is 0.0024. Feedback above 100 runs to all eight, with heights held at 1.
        if (w <= 0.004) break;
    }
    m.caption = fixed(m.left * 1000, 0) + " ms";
    if (in.sync) m.caption = notes()[std::size_t(m.note)] + QString::fromUtf8("  \u00B7  ") + m.caption;
    return m;
}

} // namespace quorl::studio
