#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorl::stretch {
class RealFft;
}

// The display row's arithmetic: graph geometry and hit tests, the pad's placing, the envelope's
// layout, the spectrum's bands, the readouts' hold and every text these views show. Free of
// widgets so each can be checked by itself.
namespace quorl::studio::mavil {

// The display frame the device publishes; a frame counts only at exactly this length.
inline constexpr std::size_t frameLength = 3090;
inline constexpr std::size_t outputIndex = 6; // the output in the graph's callbacks
inline constexpr int releaseStage = 6;        // the release in the envelope's callbacks

// The operators' routing as the graph draws it.
struct VardelPatch {
    std::array<bool, 6> on{};
    std::array<double, 6> level{};
    std::array<double, 6> out{};
    std::array<std::array<double, 6>, 6> pm{}; // pm[i][j]: j modulates i; pm[i][i] feedback
    std::array<QString, 6> label{};
    std::array<QPointF, 6> layout{QPointF(0.62, 0.25), QPointF(0.36, 0.25), QPointF(0.62, 0.53),
                                  QPointF(0.62, 0.82), QPointF(0.36, 0.82), QPointF(0.12, 0.82)};
    int selected = 0;
    friend bool operator==(const VardelPatch&, const VardelPatch&) = default;
};

inline constexpr std::array<char, 6> operatorLetters{'A', 'B', 'C', 'D', 'E', 'F'};

// A cable as (row, column): column 0…5 is pm[row][column], 6 the row's output.
using Cable = std::pair<int, int>;

// A node being dragged: which, where the pointer is, and whether it carries the node along.
struct GraphDrag {
    int node = -1;
    QPointF point;
    bool moved = false;
};

// The graph's geometry for one size and zoom; the view draws and hit-tests through it.
class VardelGeometry {
public:
    VardelGeometry(QSizeF size, double zoom);
    double zoom() const { return z_; }
    double radius() const { return r_; }
    QRectF stage() const { return stage_; }
    QRectF area() const { return area_; }
    QRectF outRect() const;
    QPointF inlet() const;
    QPointF center(const VardelPatch& patch, int k, const std::optional<GraphDrag>& drag = std::nullopt) const;
    // The cable's ends from source k to target t (6: the output's inlet).
    std::pair<QPointF, QPointF> edge(const VardelPatch& patch, int k, int t) const;
    // The node under the point, all six on or off.
    std::optional<int> nodeAt(const VardelPatch& patch, QPointF point) const;
    bool outHit(QPointF point) const;
    // Where a drop lands: 6 over the output box, else the node under it.
    std::optional<int> targetAt(const VardelPatch& patch, QPointF point) const;
    std::optional<Cable> cableAt(const VardelPatch& patch, QPointF point) const;
    // A drop point back as layout fractions, clamped to 0…1.
    QPointF fractions(QPointF point) const;

private:
    double z_;
    double r_;
    QRectF stage_;
    QRectF area_;
};

// The cubic through the cable's control points, at t.
QPointF cablePoint(QPointF start, QPointF end, double t);
// "Vardel: operator A selected. B modulates A 50%, A to the output 80%".
QString describe(const VardelPatch& patch);
// A stored amount (0…1) as the whole percentage it was typed as; fractions still cut.
int wholePercent(double amount);
// The wheel's new amount for a cable; precise deltas are pixels, else notches.
double wheelAmount(double current, double delta, bool precise);

// The pad: a point in the view as fractions, clamped; not-a-number becomes 0.
QPointF place(QPointF point, QSizeF size);
QString padLabel(QPointF position, const std::vector<std::string>& names);

// One operator's envelope as the editor draws it.
struct EnvelopeShapeValues {
    std::array<double, 6> times{100, 100, 100, 100, 100, 100};
    std::array<double, 6> levels{};
    std::array<double, 6> curves{};
    int count = 2;
    int sustain = 2;
    int loop = 0;
    double release = 300;
    int op = 0;
    friend bool operator==(const EnvelopeShapeValues&, const EnvelopeShapeValues&) = default;
};
// The shape with `count` and `sustain` held to 0…6, `loop` to 0…6 and `op` to 0…5.
EnvelopeShapeValues heldShape(EnvelopeShapeValues shape);

struct EnvelopeLayout {
    QRectF plot;
    std::vector<QPointF> points; // count + 1 corners
    QPointF releaseStart;
    QPointF releaseEnd;
    double scale = 0;
};
EnvelopeLayout envelopeLayout(const EnvelopeShapeValues& shape, QSizeF size, double zoom);
// The stage's curve: the share of the way done at t for the curve c.
double envelopeEase(double t, double curve);
// "%.0f ms" below 1000, else "%.2f s"; never the locale's digits.
std::string envelopeTime(double ms);
// The frame's stage for operator `op` as a whole number; none when it is not finite or not a
// stage the device reports (−1 … 5, or 99 while releasing).
std::optional<int> liveStage(float value);

// The drag's new values, from the values at mouse down and the travel since.
double releaseDragTime(double start, double dx, double zoom);
double stageDragTime(double start, double dx, double zoom);
double stageDragLevel(double start, double dy, double plotHeight);
double stageDragCurve(double start, double dy, double zoom);

// "layout"/"explore" coordinates: shortest round trip, a digit after the point, exponent below 1e-4.
std::string coordinate(double value);

// The display tabs' hint for a view.
QString displayHint(const QString& view, int selected, double stages);

// The spectrum: a Hann window over 2048 points, the engine's real FFT, 96 log bands 40 Hz to
// 18 kHz on a −84…0 dB scale. Allocates only when made.
class SpectrumBands {
public:
    static constexpr std::size_t points = 2048;
    static constexpr std::size_t count = 96;
    SpectrumBands();
    ~SpectrumBands();
    SpectrumBands(const SpectrumBands&) = delete;
    SpectrumBands& operator=(const SpectrumBands&) = delete;
    // `samples` holds 2048 values; writes 96 into `bands`.
    void bands(const float* samples, float* bands);

private:
    std::unique_ptr<stretch::RealFft> fft_;
    std::vector<float> hann_;
    std::vector<float> windowed_;
    std::vector<std::complex<float>> bins_;
    std::array<std::pair<int, int>, count> ranges_{};
};

// The readouts' hold: the new peak when finite and above the falling hold, else the hold × 0.92.
float holdPeak(float held, float peak);
struct ReadoutTexts {
    QString voices;
    QString cpu;
    QString out;
    double level = -120; // dB of the held peak
    QString spoken;
};
ReadoutTexts readouts(float voices, float load, float held);

} // namespace quorl::studio::mavil
