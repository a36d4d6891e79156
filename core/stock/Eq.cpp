/*
 * Runs a stereo signal in place through up to 24 equalizer bands in series, then through an output
 * gain. At the start of a block the parameter rows become targets for each band. The block is then
 * worked in short pieces: frequency, gain and Q glide towards their targets, sections are
 * redesigned when their inputs moved, and the filtered signal is mixed in at a fade level. A new
 * shape, slope or placement waits until that fade is silent. The response curve uses the same
 * design step but reads the rows alone and leaves the render state untouched. Mono copies of input
 * and output go into two rings with one shared write position, which feed the display.
 */
#include "core/stock/Eq.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/stock/ParameterRow.h"

namespace quorl::stock {
namespace {

using Scale = Parameter::Scale;

namespace eq {

// Offsets of a band's fields within its seven rows. eqParameters has to push the rows in this
// order, because values are looked up by position and not by key.
constexpr std::uint32_t kUse = 0, kShape = 1, kFreq = 2, kGain = 3, kQ = 4, kSlope = 5, kPlace = 6;
// 24 bands of 7 rows take indices 0 to 167, so the shared rows start at 168. A change in the band
// count or in the fields per band moves these three.
constexpr std::uint32_t kOutput = 168, kAnalyzer = 169, kScale = 170;

} // namespace eq

// Fade level at or below which a band counts as inaudible (-80 dB). Below it a band may jump to
// new settings and drop its filter memory without a click.
constexpr double kSilent = 1e-4;

// Bands count from 0 here but from 1 in keys and group names: at(2, eq::kGain) is 7 * 2 + 3 = 17,
// the row with the key band3.gain.
std::uint32_t at(std::size_t band, std::uint32_t field) { return static_cast<std::uint32_t>(7 * band) + field; }

std::vector<Parameter> eqParameters() {
    std::vector<Parameter> rows;
    rows.reserve(171);
    for (int n = 1; n <= 24; ++n) {
        const std::string prefix = "band" + std::to_string(n) + ".";
        const std::string group = "Band " + std::to_string(n);
        // Default frequencies are evenly spaced on a logarithmic scale: band 1 gets 40 Hz, band 2
        // gets 52 Hz and band 24 gets 40 * 400 = 16000 Hz.
        const double frequency = std::round(40.0 * std::pow(400.0, (n - 1) / 23.0));
        // The position of a label is the stored value. updateBand takes 1 alone as on, so Unused
        // and Bypassed both fade the band out of the signal.
        rows.push_back(parameterRow(prefix + "use", "Band", "", group, 0, 2, 0, Scale::Steps, {"Unused", "On", "Bypassed"}));
        // These positions are the case numbers in design, and the placement labels below match the
        // template argument of runPiece; reordering either list would change what stored states
        // and presets mean.
        rows.push_back(parameterRow(prefix + "shape", "Shape", "", group, 0, 7, 0, Scale::Steps,
                                    {"Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt"}));
        rows.push_back(parameterRow(prefix + "freq", "Frequency", "Hz", group, 10, 22000, frequency, Scale::Logarithmic));
        rows.push_back(parameterRow(prefix + "gain", "Gain", "dB", group, -30, 30, 0));
        rows.push_back(parameterRow(prefix + "q", "Q", "", group, 0.1, 30, 1, Scale::Logarithmic));
        rows.push_back(parameterRow(prefix + "slope", "Slope", "", group, 0, 7, 1, Scale::Steps,
                                    {"6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct",
                                     "72 dB/oct", "96 dB/oct"}));
        rows.push_back(parameterRow(prefix + "place", "Placement", "", group, 0, 4, 0, Scale::Steps,
                                    {"Stereo", "Mid", "Side", "Left", "Right"}));
    }
    rows.push_back(parameterRow("output", "Output", "dB", "Output", -36, 36, 0));
    rows.push_back(parameterRow("analyzer", "Analyzer", "", "Output", 0, 3, 3, Scale::Steps, {"Off", "Pre", "Post", "Pre + Post"}));
    rows.push_back(parameterRow("scale", "Gain Scale", "%", "Output", 0, 200, 100));
    return rows;
}

} // namespace

Eq::Eq() : Device(eqParameters()) {}

// Writes one band's sections and returns how many it wrote: one for the shapes that are not cuts,
// one to eight for a cut, and 0 for an unknown shape, which leaves sections as they were. sections
// needs room for eight, as 96 dB/oct is order 16. Both process and response call this, so sound
// and curve come from the same coefficients.
std::uint32_t Eq::design(int shape, int slope, double frequency, double gain, double q, Sections& sections) noexcept {
    switch (shape) {
    case 0: sections[0] = dsp::design(dsp::Shape::Peaking, frequency, gain, q); return 1;
    // The Q row reaches 30, but a shelf takes at most 2, so turning Q higher changes nothing for
    // the two shelf shapes.
    case 1: sections[0] = dsp::design(dsp::Shape::LowShelf, frequency, gain, std::clamp(q, 0.025, 2.0)); return 1;
    case 2: sections[0] = dsp::design(dsp::Shape::HighShelf, frequency, gain, std::clamp(q, 0.025, 2.0)); return 1;
    // Notch and band pass get a gain of 0.0, so the band's gain row has no effect on them; tilt in
    // turn ignores the Q row.
    case 5: sections[0] = dsp::design(dsp::Shape::Notch, frequency, 0.0, q); return 1;
    case 6: sections[0] = dsp::design(dsp::Shape::BandPass, frequency, 0.0, q); return 1;
    case 7: sections[0] = dsp::design(dsp::Shape::Tilt, frequency, gain, 0.5); return 1;
    case 3:
    case 4: {
        static constexpr int kSlopes[8] = {6, 12, 18, 24, 36, 48, 72, 96};
        // Each order adds 6 dB per octave. An odd order needs one first-order section ahead of its
        // second-order ones: 18 dB/oct is order 3, so one of each, while 24 dB/oct is order 4 and
        // two second-order sections.
        const int order = kSlopes[std::clamp(slope, 0, 7)] / 6;
        const int pairs = order / 2;
        const bool highPass = shape == 3;
        std::uint32_t count = 0;
        if (order % 2 == 1) {
            // The tangent maps the cutoff onto the digital frequency axis at 48000 frames per
            // second. The limits of 5 and 23520 Hz keep it above zero and short of half the rate,
            // where the tangent has its pole.
            const double r = frequency < 5.0 ? std::tan(std::numbers::pi * 5.0 / 48000.0)
                                             : std::tan(std::numbers::pi * std::min(frequency, 23520.0) / 48000.0);
            const double t = 1.0 / (1.0 + r);
            dsp::Coefficients first;
            first.b0 = highPass ? t : r * t;
            first.b1 = highPass ? -t : r * t;
            first.b2 = 0.0;
            // With this a1 the low pass has a gain of exactly 1 at zero frequency, since 2rt / (1
            // + (r - 1)t) = 1, while the high pass has 0 there because b0 and b1 cancel.
            first.a1 = (r - 1.0) * t;
            first.a2 = 0.0;
            sections[count++] = first;
        }
        for (int k = 1; k <= pairs; ++k) {
            // Pole angles of a Butterworth filter, split into pairs. Order 4 gives pi/8 and 3pi/8,
            // so Qs of 0.541 and 1.307; order 3 gives pi/3, so a Q of 1 beside the first-order
            // section. The angle stays below pi/2, so the cosine does not reach zero.
            const double theta = order % 2 == 0 ? (2.0 * k - 1.0) * std::numbers::pi / (2.0 * order) : k * std::numbers::pi / order;
            double sectionQ = 1.0 / (2.0 * std::cos(theta));
            // The user's Q scales just the last pair, which has the highest Q. At 0.7071 the
            // response is plain Butterworth; at 12 dB/oct the section's Q equals the row's value.
            // The 6 dB/oct slope has no pair, so Q does nothing there.
            if (k == pairs) sectionQ *= q / 0.7071;
            sections[count++] = dsp::design(highPass ? dsp::Shape::HighPass : dsp::Shape::LowPass, frequency, 0.0, sectionQ);
        }
        return count;
    }
    default:
        return 0;
    }
}

// Reads one band's rows into targets and decides whether it may take new discrete settings yet.
// process calls it once per block before any piece, so a change of shape that finishes fading out
// in mid-block is taken up at the start of the next block.
void Eq::updateBand(std::size_t index) noexcept {
    Band& band = bands_[index];
    const bool on = static_cast<int>(value(at(index, eq::kUse))) == 1;
    band.frequencyTarget = value(at(index, eq::kFreq));
    // The scale is a percentage applied in decibels: a gain of 6 dB at 50 % becomes 3 dB, and 30
    // dB at 200 % becomes 60 dB.
    band.gainTarget = value(at(index, eq::kGain)) * value(eq::kScale) / 100.0;
    band.qTarget = value(at(index, eq::kQ));
    const int shape = static_cast<int>(value(at(index, eq::kShape)));
    const int slope = static_cast<int>(value(at(index, eq::kSlope)));
    const int place = static_cast<int>(value(at(index, eq::kPlace)));
    // The first call takes the rows as they are, so a freshly created device does not glide in
    // from the initial field values.
    if (!band.started) {
        band.started = true;
        band.shape = shape;
        band.slope = slope;
        band.place = place;
        band.frequency = band.frequencyTarget;
        band.gain = band.gainTarget;
        band.q = band.qTarget;
    }
    const bool same = shape == band.shape && slope == band.slope && place == band.place;
    // An inaudible band jumps to its targets instead of gliding, so it fades in at the right
    // place. A changed band also clears its memory, because the old values belong to other
    // sections or, after a change of placement, to another signal: path 0 serves both left and
    // mid.
    if (band.fade <= kSilent) {
        band.frequency = band.frequencyTarget;
        band.gain = band.gainTarget;
        band.q = band.qTarget;
        if (!same) {
            band.shape = shape;
            band.slope = slope;
            band.place = place;
            band.states = {};
        }
    }
    // Compared again because the block above may just have adopted the new settings. If not, the
    // target is 0 although the band is on: going from Bell to Notch fades Bell out, a later call
    // adopts Notch, and the band fades back in.
    const bool adopted = shape == band.shape && slope == band.slope && place == band.place;
    band.fadeTarget = on && adopted ? 1.0 : 0.0;
    // A band switched off stays active until its fade has run out; otherwise it would stop with a
    // click.
    band.active = on || band.fade > kSilent;
}

// Clears the filter memory alone; fades, glides, output gain and display rings carry on from where
// they were.
void Eq::reset() {
    for (Band& band : bands_) band.states = {};
}

namespace {

// One frame through one section in transposed direct form II with double memory, the output
// rounded to float as the next section takes it.
inline float step(const dsp::Coefficients& c, double& z0, double& z1, float x) noexcept {
    const double in = x;
    const double y = c.b0 * in + z0;
    z0 = c.b1 * in - c.a1 * y + z1;
    z1 = c.b2 * in - c.a2 * y;
    return static_cast<float>(y);
}

} // namespace

// Section by section over the piece: each section's output depends only on its own input and
// memory, so this gives what running every section per frame gives, with the memory held in
// registers. Sections go in pairs, the second one frame behind the first, so the two
// recursions overlap instead of waiting on each other.
void Eq::filter(Band& band, int path, float* x, std::uint32_t n) noexcept {
    // path picks one of two memories: 0 for left or mid, 1 for right or side. n must be at least
    // 1, since the first and last frames are touched outside the loop.
    auto& states = band.states[static_cast<std::size_t>(path)];
    std::uint32_t s = 0;
    for (; s + 1 < band.count; s += 2) {
        const dsp::Coefficients c = band.sections[s], d = band.sections[s + 1];
        double c0 = states[s][0], c1 = states[s][1], d0 = states[s + 1][0], d1 = states[s + 1][1];
        x[0] = step(c, c0, c1, x[0]);
        // With n = 3 the order is c on 0, c on 1, d on 0, c on 2, d on 1, d on 2. d reads a frame
        // that c finished one step earlier, so the work can be done in place.
        for (std::uint32_t i = 1; i < n; ++i) {
            x[i] = step(c, c0, c1, x[i]);
            x[i - 1] = step(d, d0, d1, x[i - 1]);
        }
        x[n - 1] = step(d, d0, d1, x[n - 1]);
        states[s] = {c0, c1};
        states[s + 1] = {d0, d1};
    }
    // An odd number of sections leaves one without a partner. A count of 0 skips both parts and
    // passes the signal unchanged.
    if (s < band.count) {
        const dsp::Coefficients c = band.sections[s];
        double z0 = states[s][0], z1 = states[s][1];
        for (std::uint32_t i = 0; i < n; ++i) x[i] = step(c, z0, z1, x[i]);
        states[s] = {z0, z1};
    }
}

// The pairing scheme of filter, run on two channels in step. They share coefficients but keep
// separate memories, so the result equals two calls of filter with paths 0 and 1.
void Eq::filterBoth(Band& band, float* x0, float* x1, std::uint32_t n) noexcept {
    auto& left = band.states[0];
    auto& right = band.states[1];
    std::uint32_t s = 0;
    for (; s + 1 < band.count; s += 2) {
        const dsp::Coefficients c = band.sections[s], d = band.sections[s + 1];
        double cl0 = left[s][0], cl1 = left[s][1], cr0 = right[s][0], cr1 = right[s][1];
        double dl0 = left[s + 1][0], dl1 = left[s + 1][1], dr0 = right[s + 1][0], dr1 = right[s + 1][1];
        x0[0] = step(c, cl0, cl1, x0[0]);
        x1[0] = step(c, cr0, cr1, x1[0]);
        for (std::uint32_t i = 1; i < n; ++i) {
            x0[i] = step(c, cl0, cl1, x0[i]);
            x1[i] = step(c, cr0, cr1, x1[i]);
            x0[i - 1] = step(d, dl0, dl1, x0[i - 1]);
            x1[i - 1] = step(d, dr0, dr1, x1[i - 1]);
        }
        x0[n - 1] = step(d, dl0, dl1, x0[n - 1]);
        x1[n - 1] = step(d, dr0, dr1, x1[n - 1]);
        left[s] = {cl0, cl1};
        right[s] = {cr0, cr1};
        left[s + 1] = {dl0, dl1};
        right[s + 1] = {dr0, dr1};
    }
    if (s < band.count) {
        const dsp::Coefficients c = band.sections[s];
        double l0 = left[s][0], l1 = left[s][1], r0 = right[s][0], r1 = right[s][1];
        for (std::uint32_t i = 0; i < n; ++i) {
            x0[i] = step(c, l0, l1, x0[i]);
            x1[i] = step(c, r0, r1, x1[i]);
        }
        left[s] = {l0, l1};
        right[s] = {r0, r1};
    }
}

// One piece of one band for one placement: 0 stereo, 1 mid, 2 side, 3 left, 4 right. Frame i
// (from 1) mixes the filtered signal in at the fade level from + (to - from) i / n.
template <int Place>
void Eq::runPiece(Band& band, float* l, float* r, std::uint32_t n, double from, double to) noexcept {
    // n must not exceed kPiece, the size of the local buffers here.
    float fade[kPiece];
    if (from == to) {
        // The ramp's increment is exactly zero here, so every frame's level is `from`.
        std::fill_n(fade, n, static_cast<float>(from));
    } else {
        // The product is formed in double before the division by n, so this is no integer
        // division. The last frame lands on `to`, where the next piece starts, which keeps the
        // level free of steps between pieces.
        for (std::uint32_t i = 0; i < n; ++i) fade[i] = static_cast<float>(from + (to - from) * (i + 1) / n);
    }
    float a[kPiece], b[kPiece];
    if constexpr (Place == 1 || Place == 2) {
        for (std::uint32_t i = 0; i < n; ++i) {
            a[i] = (l[i] + r[i]) / 2.0f;
            b[i] = (l[i] - r[i]) / 2.0f;
        }
        float filtered[kPiece];
        const float* source = Place == 1 ? a : b;
        std::copy_n(source, n, filtered);
        // The filter gets the full signal whatever the fade level, so its memory follows the input
        // while the band is still fading in.
        filter(band, Place == 1 ? 0 : 1, filtered, n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float m = a[i], s = b[i];
            if constexpr (Place == 1) {
                // A level of 0 gives back the dry mid and 1 the filtered one. The side passes
                // untouched: l = 1 and r = 0.5 split into mid 0.75 and side 0.25, and sum and
                // difference restore them.
                const float mid = m + fade[i] * (filtered[i] - m);
                l[i] = mid + s;
                r[i] = mid - s;
            } else {
                const float side = s + fade[i] * (filtered[i] - s);
                l[i] = m + side;
                r[i] = m - side;
            }
        }
    } else {
        if constexpr (Place == 0) {
            std::copy_n(l, n, a);
            std::copy_n(r, n, b);
            filterBoth(band, a, b, n);
        } else if constexpr (Place == 3) {
            std::copy_n(l, n, a);
            filter(band, 0, a, n);
        } else {
            std::copy_n(r, n, b);
            filter(band, 1, b, n);
        }
        // The placement checks are also what keeps an unfilled buffer from being read: b is not
        // set for left and a is not set for right.
        if constexpr (Place != 4)
            for (std::uint32_t i = 0; i < n; ++i) l[i] = l[i] + fade[i] * (a[i] - l[i]);
        if constexpr (Place != 3)
            for (std::uint32_t i = 0; i < n; ++i) r[i] = r[i] + fade[i] * (b[i] - r[i]);
    }
}

void Eq::process(std::span<const instrument::MidiEvent>, float* left, float* right, std::uint32_t frames) noexcept {
    for (std::size_t b = 0; b < kBands; ++b) updateBand(b);
    outputTarget_ = std::pow(10.0, value(eq::kOutput) / 20.0);
    // Per-frame factor of a one-pole smoother: after 960 frames the distance of the output gain to
    // its target has shrunk to about 37 %.
    const double outputSmoothing = std::exp(-1.0 / 960.0);

    for (std::uint32_t start = 0; start < frames; start += kPiece) {
        const std::uint32_t n = std::min(kPiece, frames - start);
        float* l = left + start;
        float* r = right + start;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t at = (ringPosition_ + i) & (kRing - 1);
            // Each frame is stored twice, kRing apart, so that kRing frames in a row can be read
            // from any position without wrapping. The mask requires kRing to be a power of two.
            pre_[at] = pre_[at + kRing] = (l[i] + r[i]) / 2.0f;
        }

        // Derived from the piece length, so a short last piece glides proportionally less and the
        // speed does not depend on how the block was cut.
        const double glide = std::exp(-static_cast<double>(n) / 1200.0);
        for (Band& band : bands_) {
            if (!band.active) continue;
            auto glideTowards = [glide](double& current, double target) {
                current = target + (current - target) * glide;
                // Within a billionth the glide has ended: land on the target so a settled band
                // keeps its sections instead of being redesigned every piece.
                if (std::fabs(current - target) <= 1e-9 * std::max(std::fabs(target), 1.0)) current = target;
            };
            glideTowards(band.frequency, band.frequencyTarget);
            glideTowards(band.gain, band.gainTarget);
            glideTowards(band.q, band.qTarget);
            // Everything design depends on, kept in one array so a single comparison tells whether
            // the sections are still valid. Any new input to design has to be added here, or the
            // band would go on with old coefficients.
            const std::array<double, 5> inputs{static_cast<double>(band.shape), static_cast<double>(band.slope),
                                               band.frequency, band.gain, band.q};
            if (inputs != band.designed) {
                band.count = design(band.shape, band.slope, band.frequency, band.gain, band.q, band.sections);
                band.designed = inputs;
            }

            const double from = band.fade;
            // The fade moves by a fixed amount per piece, whatever its length. A full fade takes
            // eight pieces: seven steps reach 14/15, and the eighth is cut short at the target.
            const double step = 2.0 / 15.0;
            const double to = band.fadeTarget > from ? std::min(from + step, band.fadeTarget)
                                                     : std::max(from - step, band.fadeTarget);
            band.fade = to;
            switch (band.place) {
            case 1: runPiece<1>(band, l, r, n, from, to); break;
            case 2: runPiece<2>(band, l, r, n, from, to); break;
            case 3: runPiece<3>(band, l, r, n, from, to); break;
            case 4: runPiece<4>(band, l, r, n, from, to); break;
            default: runPiece<0>(band, l, r, n, from, to); break;
            }
            // Once faded out, the band is skipped for the rest of the block; updateBand can make
            // it active again at the next one.
            band.active = band.fade > kSilent || band.fadeTarget > 0.0;
        }

        std::uint32_t i = 0;
        // Once the smoothing maps the output gain onto itself it stays there; the rest of the
        // piece then takes one gain.
        for (; i < n; ++i) {
            const double next = outputTarget_ + (output_ - outputTarget_) * outputSmoothing;
            if (next == output_) break;
            output_ = next;
            l[i] = static_cast<float>(l[i] * output_);
            r[i] = static_cast<float>(r[i] * output_);
        }
        for (std::uint32_t k = i; k < n; ++k) {
            l[k] = static_cast<float>(l[k] * output_);
            r[k] = static_cast<float>(r[k] * output_);
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t at = (ringPosition_ + k) & (kRing - 1);
            post_[at] = post_[at + kRing] = (l[k] + r[k]) / 2.0f;
        }
        // Moved on after both rings are written, so that the same index in pre_ and post_ belongs
        // to the same frame.
        ringPosition_ = (ringPosition_ + n) & (kRing - 1);
    }

    // ringPosition_ now points at the oldest frame, so each span runs from oldest to newest. Any
    // setting but Off publishes both rings, input first; the choice between Pre and Post is not
    // applied here.
    if (value(eq::kAnalyzer) >= 1.0) {
        publishVisual(std::span<const float>(pre_.data() + ringPosition_, kRing),
                      std::span<const float>(post_.data() + ringPosition_, kRing));
    }
}

// Fills magnitudes in decibels, up to the shorter of the two spans. A negative band asks for the
// sum of the bands that are on plus the output gain; an index from 0 gives that band alone, even
// if it is off, without the output gain. Values come straight from the rows, so the curve shows
// the targets and not the current glide, and placement is ignored.
void Eq::response(std::span<const double> frequencies, std::span<double> magnitudes, int band) const {
    const std::size_t count = std::min(frequencies.size(), magnitudes.size());
    const double start = band < 0 ? value(eq::kOutput) : 0.0;
    const double scale = value(eq::kScale) / 100.0;
    std::array<Sections, kBands> designs{};
    std::array<std::uint32_t, kBands> used{};
    for (std::size_t b = 0; b < kBands; ++b) {
        if (band >= 0 && static_cast<std::size_t>(band) != b) continue;
        if (band < 0 && static_cast<int>(value(at(b, eq::kUse))) != 1) continue;
        used[b] = design(static_cast<int>(value(at(b, eq::kShape))), static_cast<int>(value(at(b, eq::kSlope))),
                         value(at(b, eq::kFreq)), value(at(b, eq::kGain)) * scale, value(at(b, eq::kQ)), designs[b]);
    }
    // Per frequency: the squared magnitudes of all bands multiplied, each band floored at
    // -240 dB, with the exponent kept apart so the product neither underflows nor overflows;
    // one logarithm per frequency.
    for (std::size_t i = 0; i < count; ++i) {
        const double omega = 2.0 * std::numbers::pi * frequencies[i] / 48000.0;
        const double c1 = std::cos(omega), s1 = std::sin(omega);
        // Double-angle formulas give cosine and sine of twice the angle for the two-frame delay,
        // saving two trigonometric calls per frequency.
        const double c2 = 2.0 * c1 * c1 - 1.0, s2 = 2.0 * s1 * c1;
        double product = 1.0;
        long exponent = 0;
        for (std::size_t b = 0; b < kBands; ++b) {
            if (used[b] == 0) continue;
            double squared = 1.0;
            for (std::uint32_t k = 0; k < used[b]; ++k) {
                const dsp::Coefficients& c = designs[b][k];
                const double nRe = c.b0 + c.b1 * c1 + c.b2 * c2, nIm = -(c.b1 * s1 + c.b2 * s2);
                const double dRe = 1.0 + c.a1 * c1 + c.a2 * c2, dIm = -(c.a1 * s1 + c.a2 * s2);
                // The lower bound on the denominator avoids a division by zero if a pole falls on
                // the evaluated frequency.
                squared *= (nRe * nRe + nIm * nIm) / std::max(dRe * dRe + dIm * dIm, 1e-30);
            }
            int e = 0;
            // frexp leaves the product between 0.5 and 1 and moves the power of two into exponent.
            // Without it, 24 bands at the floor would reach 1e-576, far below what a double holds.
            product = std::frexp(product * std::max(squared, 1e-24), &e);
            exponent += e;
        }
        // The last factor is log10(2), which turns the binary exponent into decades. A squared
        // magnitude of 8 is kept as 0.5 and 4, giving 10 * (-0.301 + 1.204) = 9.03 dB.
        magnitudes[i] = start + 10.0 * (std::log10(product) + static_cast<double>(exponent) * 0.30102999566398120);
    }
}

const std::vector<Preset>& Eq::presets() const {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this initialisation happen once even with several threads calling.
    static const std::vector<Preset> list = [] {
        using Values = std::vector<std::pair<std::string, double>>;
        auto band = [](Values& values, int n, std::initializer_list<std::pair<const char*, double>> fields) {
            // n counts from 1 as in the row keys, and the field names must match those in
            // eqParameters, since presets are applied by key.
            for (const auto& [key, v] : fields) values.emplace_back("band" + std::to_string(n) + "." + key, v);
        };
        std::vector<Preset> presets;
        auto add = [&](const char* name, const char* category, Values values) {
            presets.push_back(Preset{name, category, std::move(values), ""});
        };
        Values v;
        // Loading a preset first resets the table, so an empty list means the defaults, with no
        // band in use. Likewise the presets below name just the fields that differ: a band without
        // a shape is a Bell.
        add("Flat", "General", {});
        band(v, 1, {{"use", 1}, {"shape", 3}, {"freq", 30}, {"slope", 3}});
        // exchange hands the collected values over and leaves v empty, so the next preset does not
        // inherit these bands.
        add("Clean Low End", "General", std::exchange(v, {}));
        band(v, 1, {{"use", 1}, {"shape", 3}, {"freq", 90}, {"slope", 3}});
        band(v, 2, {{"use", 1}, {"freq", 320}, {"gain", -2.5}, {"q", 1.2}});
        band(v, 3, {{"use", 1}, {"freq", 3200}, {"gain", 2.5}, {"q", 0.9}});
        band(v, 4, {{"use", 1}, {"shape", 2}, {"freq", 11000}, {"gain", 3}});
        add("Vocal Presence", "Vocals", std::exchange(v, {}));
        band(v, 1, {{"use", 1}, {"shape", 3}, {"freq", 28}, {"slope", 3}});
        band(v, 2, {{"use", 1}, {"freq", 60}, {"gain", 3.5}, {"q", 1.4}});
        band(v, 3, {{"use", 1}, {"freq", 380}, {"gain", -4}, {"q", 1.6}});
        band(v, 4, {{"use", 1}, {"freq", 4200}, {"gain", 3}, {"q", 1.1}});
        add("Kick Punch", "Drums", std::exchange(v, {}));
        band(v, 1, {{"use", 1}, {"shape", 3}, {"freq", 35}, {"slope", 4}});
        band(v, 2, {{"use", 1}, {"freq", 220}, {"gain", -3}, {"q", 1}});
        band(v, 3, {{"use", 1}, {"freq", 900}, {"gain", 2}, {"q", 1.2}});
        add("Bass Tighten", "Bass", std::exchange(v, {}));
        band(v, 1, {{"use", 1}, {"shape", 2}, {"freq", 12000}, {"gain", 2.5}, {"q", 0.6}});
        add("Air", "Master", std::exchange(v, {}));
        band(v, 1, {{"use", 1}, {"shape", 1}, {"freq", 90}, {"gain", 1.5}});
        band(v, 2, {{"use", 1}, {"freq", 600}, {"gain", -1.2}, {"q", 0.5}});
        band(v, 3, {{"use", 1}, {"shape", 2}, {"freq", 9000}, {"gain", 1.5}});
        add("Gentle Smile", "Master", std::exchange(v, {}));
        // Placement 2 is Side: the low cut takes lows out of the stereo difference and leaves the
        // mid alone. With no slope given it runs at the default 12 dB/oct.
        band(v, 1, {{"use", 1}, {"shape", 3}, {"freq", 150}, {"place", 2}});
        band(v, 2, {{"use", 1}, {"shape", 2}, {"freq", 6000}, {"gain", 2.5}, {"place", 2}});
        add("Mid/Side Width", "Master", std::exchange(v, {}));
        band(v, 1, {{"use", 1}, {"shape", 3}, {"freq", 400}, {"slope", 5}});
        band(v, 2, {{"use", 1}, {"shape", 4}, {"freq", 3000}, {"slope", 5}});
        band(v, 3, {{"use", 1}, {"freq", 1500}, {"gain", 6}, {"q", 1.5}});
        add("Telephone", "Creative", std::exchange(v, {}));
        band(v, 1, {{"use", 1}, {"freq", 450}, {"gain", -3.5}, {"q", 2.2}});
        add("De-Box", "General", std::exchange(v, {}));
        // Narrow notches at 50 Hz and its next two multiples; they need no gain because design
        // ignores it for this shape.
        band(v, 1, {{"use", 1}, {"shape", 5}, {"q", 12}, {"freq", 50}});
        band(v, 2, {{"use", 1}, {"shape", 5}, {"q", 12}, {"freq", 100}});
        band(v, 3, {{"use", 1}, {"shape", 5}, {"q", 12}, {"freq", 150}});
        add("Hum Notch (50 Hz)", "Repair", std::exchange(v, {}));
        band(v, 1, {{"use", 1}, {"shape", 7}, {"freq", 900}, {"gain", -2}});
        add("Warm Tilt", "Master", std::exchange(v, {}));
        return presets;
    }();
    return list;
}

} // namespace quorl::stock
