// The note effects' live pictures, painted into an image at scale 2. Target, a ratio beside a
// baseline measured in the same rounds (the bound divided by the baseline measured on the
// reference machine): one repaint of the arpeggiator's steps with 256 steps within 1 ms, beside
// a bare paint of the same size (the live view's frame fill alone); the strum's 32 strings are
// printed beside the same baseline.

#include "bench/ui/devices/LivePictureBench.h"

#include <QPainter>

#include <vector>

#include "studio/ui/devices/notefx/ArpEditor.h"
#include "studio/ui/devices/notefx/StrumEditor.h"

using namespace quorl;

namespace {

// A bare paint of 640 × 440 pixels on the reference machine, in ms.
constexpr double referenceBareMs = 0.03;
constexpr double arpTargetRatio = 1.0 / referenceBareMs;
const QRectF designRect(0, 0, 320, 220);

void ArpStepsWith256Steps(benchmark::State& state) {
    std::vector<float> values{256, 17};
    for (int i = 0; i < 256; ++i) values.push_back(float(48 + (i * 7) % 36));
    bench::comparePicture(state, designRect, values, &studio::ArpSteps::draw, arpTargetRatio);
}
BENCHMARK(ArpStepsWith256Steps)->Unit(benchmark::kMicrosecond)->Iterations(500);

void StrumStringsWith32Strings(benchmark::State& state) {
    std::vector<float> values{32, 0};
    for (int k = 0; k < 32; ++k) {
        values.push_back(float(40 + k));
        values.push_back(float(k) * 1.3f);
    }
    bench::comparePicture(state, designRect, values, &studio::StrumStrings::draw, arpTargetRatio);
}
BENCHMARK(StrumStringsWith32Strings)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) { return bench::picturesMain(argc, argv); }
