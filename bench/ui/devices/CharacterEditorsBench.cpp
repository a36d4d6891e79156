// The character effects' and instruments' live pictures, painted into an image at scale 2.
// Target, a ratio beside a baseline measured in the same rounds (the bound divided by the
// baseline measured on the reference machine): each picture within 1 ms per frame, beside a
// bare paint of the same size (the live view's frame fill alone).

#include "bench/ui/devices/LivePictureBench.h"

#include <QPainter>

#include <cmath>
#include <vector>

#include "studio/ui/devices/character/CloudEditor.h"
#include "studio/ui/devices/character/FenraEditor.h"
#include "studio/ui/devices/character/ResonatorEditor.h"
#include "studio/ui/devices/character/TapeEditor.h"
#include "studio/ui/devices/character/TovinEditor.h"

using namespace quorl;

namespace {

// A bare paint of 1600 × 560 pixels on the reference machine, in ms.
constexpr double referenceBareMs = 0.06;
constexpr double targetRatio = 1.0 / referenceBareMs;
const QRectF designRect(0, 0, 800, 280);

void Tape(benchmark::State& state) {
    bench::comparePicture(state, designRect, {-12, -9, 1, 0.3f}, [](QPainter& p, const auto& c, const auto& v, const QRectF& r) {
        studio::TapeDrawing::draw(p, c, v, r, 12.5);
    }, targetRatio);
}
BENCHMARK(Tape)->Unit(benchmark::kMicrosecond)->Iterations(300);

void Resonator(benchmark::State& state) {
    std::vector<float> values(25);
    for (int i = 0; i < 12; ++i) values[std::size_t(i)] = float(48 + 3 * i), values[12 + std::size_t(i)] = 0.1f;
    values[24] = 12;
    bench::comparePicture(state, designRect, values, [](QPainter& p, const auto& c, const auto& v, const QRectF& r) {
        studio::ResonatorDrawing::draw(p, c, v, r, 12.5);
    }, targetRatio);
}
BENCHMARK(Resonator)->Unit(benchmark::kMicrosecond)->Iterations(300);

void Cloud(benchmark::State& state) {
    std::vector<float> values = studio::CloudDrawing::idle();
    for (std::size_t g = 0; g < 96; ++g)
        values[3 * g] = float(g) / 96, values[3 * g + 1] = 0.5f, values[3 * g + 2] = std::sin(float(g));
    values[288] = 1;
    bench::comparePicture(state, designRect, values, &studio::CloudDrawing::draw, targetRatio);
}
BENCHMARK(Cloud)->Unit(benchmark::kMicrosecond)->Iterations(300);

void TovinScope(benchmark::State& state) {
    std::vector<float> values(512);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.6f * std::sin(float(i) * 0.11f);
    bench::comparePicture(state, designRect, values, &studio::Scope::draw, targetRatio);
}
BENCHMARK(TovinScope)->Unit(benchmark::kMicrosecond)->Iterations(300);

void FenraPartials(benchmark::State& state) {
    std::vector<float> values(49);
    for (std::size_t i = 0; i < 48; ++i) values[i] = 0.35f / float(i + 1);
    values[48] = 0.4f;
    bench::comparePicture(state, designRect, values, &studio::FenraDrawing::draw, targetRatio);
}
BENCHMARK(FenraPartials)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) { return bench::picturesMain(argc, argv); }
