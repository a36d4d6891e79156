// The block renderer against a plain per-sample renderer kept here: every frame computes its
// edge ramp, fades and loop position from scratch in double, as the simplest reading of what
// a clip plays. A table of clip layouts, each rendered in blocks of 1, 17, 128 and 4096 frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "core/timeline/AssetStore.h"
#include "core/timeline/Renderer.h"

using quorl::timeline::AssetStore;
using quorl::timeline::AudioAsset;
using quorl::timeline::PlaybackPlan;
using quorl::timeline::Renderer;
using quorl::timeline::TrackOutput;

namespace {

constexpr std::uint32_t kNoise = 1;   // 3000 stereo frames
constexpr std::uint32_t kMono = 2;    // 1000 mono frames
constexpr std::uint32_t kShortMono = 3;  // 200 mono frames
constexpr std::uint32_t kMissing = 77;  // never added: silent in both renderers
// Not a multiple of 17, 128 or 4096, so those runs end in a shorter block: 9000 = 2 * 4096 + 808.
constexpr std::uint64_t kSpan = 9000;

using Clip = PlaybackPlan::Clip;

// Gain at frame e of a clip that sounds for u frames; e must be below u, or the unsigned u - 1 - e
// wraps. Both ramps last 64 frames, or half the clip when it is shorter than 128. For u = 100 the
// ramps take 50 frames: e = 25 gives 0.5, and the peak is 49/50.
double edgeRamp(std::uint64_t e, std::uint64_t u) {
    // One frame would give a ramp length of 0 and a division by it.
    if (u < 2) return 0.0;
    const double g = u < 128 ? static_cast<double>(u / 2) : 64.0;
    return std::min({1.0, static_cast<double>(e) / g, static_cast<double>(u - 1 - e) / g});
}

// Measured against the clip's full length, even where the asset ends earlier. Where the two fades
// overlap their gains multiply.
double fadeGain(const Clip& c, std::uint64_t e) {
    double gain = 1.0;
    if (e < c.fadeIn) gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(e) / static_cast<double>(c.fadeIn));
    // Adding on the left avoids length - fadeOut, which would wrap when the fade is longer than
    // the clip. With length 1000 and fadeOut 5000, frame 0 is already inside the fade: x = 0.2,
    // gain about 0.095.
    if (c.fadeOut > 0 && e + c.fadeOut > c.length) {
        const double x = std::min(static_cast<double>(c.length - e) / static_cast<double>(c.fadeOut), 1.0);
        gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    }
    return gain;
}

float sourceSample(const std::vector<float>& s, const Clip& c, std::uint64_t e) {
    const std::uint64_t m = s.size();
    // Keeps region above 0 below, so neither the subtraction wraps nor the modulo divides by zero.
    if (c.sourceOffset >= m) return 0.0f;
    if ((c.loop & 1u) == 0) return c.sourceOffset + e < m ? s[c.sourceOffset + e] : 0.0f;
    const std::uint64_t region = m - c.sourceOffset;
    // The first pass plays the whole region; later ones start at 128, because the blend at the end
    // of each pass has already led through frames 0 to 127. With a region of 2600, e = 2599 is its
    // last frame and e = 2600 gives i = 128. Regions of up to 256 frames simply wrap: in one of
    // 200, e = 250 gives 50.
    const std::uint64_t i = e < region || region <= 256 ? e % region : ((e - region) % (region - 128)) + 128;
    float v = s[c.sourceOffset + i];
    if (region > 256 && i >= region - 128) {
        const std::uint64_t back = i - (region - 128);
        // The weight runs from 0 to 1 over 128 frames, so the last frame of a pass is exactly
        // early frame 127 and frame 128 follows it without a jump.
        v += (s[c.sourceOffset + back] - v) * static_cast<float>(static_cast<double>(back) / 127.0);
    }
    return v;
}

// Adds every clip of track `key` into left/right over [0, kSpan), frame by frame.
void reference(const AssetStore& store, const std::vector<Clip>& clips, std::uint32_t key, std::vector<float>& left,
               std::vector<float>& right) {
    left.assign(kSpan, 0.0f);
    right.assign(kSpan, 0.0f);
    std::vector<const Clip*> order;
    for (const Clip& c : clips)
        if (c.trackKey == key) order.push_back(&c);
    // Float sums depend on the order of adding; a stable sort keeps clips with equal starts in the
    // order of the layout.
    std::stable_sort(order.begin(), order.end(), [](const Clip* a, const Clip* b) { return a->start < b->start; });
    for (const Clip* c : order) {
        const AudioAsset* a = store.find(c->asset);
        if (a == nullptr || c->length == 0) continue;
        const std::vector<float>& l = a->left;
        const std::vector<float>& r = a->right.empty() ? a->left : a->right;
        std::uint64_t u = c->length;
        // Without a loop the clip stops where its asset does, and the closing ramp moves there:
        // 5000 frames from offset 300 of the 1000-frame asset leave u = 700. An offset past the
        // end would wrap the subtraction, so u stays as it is and sourceSample returns silence.
        if ((c->loop & 1u) == 0 && c->sourceOffset < l.size()) u = std::min(c->length, l.size() - c->sourceOffset);
        for (std::uint64_t t = c->start; t < std::min(kSpan, c->start + u); ++t) {
            const std::uint64_t e = t - c->start;
            const auto g = static_cast<float>(edgeRamp(e, u) * static_cast<double>(c->gain) * fadeGain(*c, e));
            left[t] += g * sourceSample(l, *c, e);
            right[t] += g * sourceSample(r, *c, e);
        }
    }
}

Clip make(std::uint32_t track, std::uint32_t asset, std::uint64_t start, std::uint64_t length,
          std::uint64_t offset = 0, std::uint64_t fadeIn = 0, std::uint64_t fadeOut = 0, bool loop = false,
          float gain = 1.0f) {
    Clip c;
    c.trackKey = track;
    c.asset = asset;
    c.start = start;
    c.length = length;
    c.sourceOffset = offset;
    c.fadeIn = fadeIn;
    c.fadeOut = fadeOut;
    c.loop = loop ? 1 : 0;
    c.gain = gain;
    return c;
}

// The name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores.
struct Layout {
    const char* name;
    std::vector<Clip> clips;
};

// Called anew by each test and by the name generator, so it must return the same list every time.
// The list's size must match the index range at the instantiation: a layout beyond it would not be
// tested.
std::vector<Layout> layouts() {
    std::vector<Layout> all = {
        {"FadesInAndOut", {make(1, kNoise, 100, 2500, 0, 300, 700, false, 0.8f)}},
        {"LoopWithSeamInsideBlocks", {make(1, kNoise, 50, 8000, 400, 0, 0, true, 0.7f)}},
        {"LoopWithFadesAndLateOffset", {make(2, kNoise, 10, 6000, 2700, 500, 900, true)}},
        {"ShortLoopRegionWrapsPlainly", {make(1, kShortMono, 333, 1500, 0, 0, 0, true)}},
        {"OffsetsAndAClipLongerThanItsAsset",
         {make(1, kNoise, 0, 1500, 1234, 0, 100), make(2, kMono, 2000, 5000, 300, 40, 0, false, 1.3f)}},
        {"ClipShorterThanABlock", {make(1, kNoise, 3000, 90, 0, 20, 30)}},
        {"ClipStartsAndEndsInsideOneBlock", {make(2, kMono, 4100, 60, 10, 0, 0, false, 0.5f)}},
        {"FadeOutLongerThanTheClip", {make(1, kNoise, 700, 1000, 0, 0, 5000), make(1, kNoise, 1200, 900, 5, 2000)}},
        {"OverlapsAndOneFrameClips",
         {make(1, kNoise, 0, 3000, 0, 128, 128), make(1, kMono, 1000, 900, 0, 256, 256, false, 0.25f),
          make(1, kNoise, 500, 1), make(2, kNoise, 6000, 2, 100), make(2, kMissing, 0, 4000)}},
    };
    // Many short clips over a few tracks, for the index by time.
    Layout many{"ManyShortClips", {}};
    // A fixed seed and unsigned arithmetic that wraps modulo 2^64 give the same 600 clips on each
    // call. Starts lie in 0 to 8799 and lengths in 2 to 301, so a clip can run past kSpan; fades
    // can be longer than their clip.
    std::uint64_t seed = 12345;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t start = (seed >> 33) % 8800;
        const std::uint64_t length = 2 + (seed >> 20) % 300;
        many.clips.push_back(make(1 + static_cast<std::uint32_t>((seed >> 50) % 3), (seed >> 40) % 2 ? kNoise : kMono,
                                  start, length, (seed >> 28) % 500, (seed >> 12) % 40, (seed >> 4) % 60,
                                  ((seed >> 45) & 7) == 0));
    }
    all.push_back(std::move(many));
    return all;
}

class RendererAgainstReference : public ::testing::TestWithParam<std::tuple<std::size_t, std::uint32_t>> {
protected:
    RendererAgainstReference() {
        std::vector<float> l(3000), r(3000), mono(1000), shortOne(200);
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] = static_cast<float>(std::sin(0.013 * static_cast<double>(i)) + 0.3 * std::sin(1.7 * i));
            r[i] = static_cast<float>(std::cos(0.021 * static_cast<double>(i)));
        }
        // The sawtooth repeats every 97 frames, which shares no factor with 128, so a read shifted
        // by one such block gives other values.
        for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i % 97) / 48.0f - 1.0f;
        for (std::size_t i = 0; i < shortOne.size(); ++i) shortOne[i] = static_cast<float>(i) / 100.0f;
        add(kNoise, std::move(l), std::move(r));
        add(kMono, std::move(mono), {});
        add(kShortMono, std::move(shortOne), {});
    }

    // ASSERT_TRUE returns from the enclosing function, which a constructor does not allow; this
    // void helper makes it usable there.
    void add(std::uint32_t number, std::vector<float> left, std::vector<float> right) {
        AudioAsset a;
        a.number = number;
        a.sampleRate = 48000.0;
        a.left = std::move(left);
        a.right = std::move(right);
        ASSERT_TRUE(store.add(std::move(a)));
    }

    AssetStore store;
};

} // namespace

TEST_P(RendererAgainstReference, RendersTheSameAsThePlainRenderer) {
    const auto [layoutIndex, block] = GetParam();
    const Layout layout = layouts()[layoutIndex];
    auto plan = std::make_unique<PlaybackPlan>();
    // The reference reads layout.clips, not this copy, so nothing that resolving or indexing does
    // to the plan can reach the expected samples.
    for (const Clip& c : layout.clips) plan->clips[plan->count++] = c;
    const std::uint32_t slotKeys[3] = {1, 2, 3};
    quorl::timeline::resolvePlan(*plan, store, slotKeys);
    plan->generation = 1;
    quorl::timeline::indexByTime(*plan);
    Renderer renderer(store);
    const PlaybackPlan* fresh = plan.get();  // the first block takes it

    // Left and right for each of three tracks: key k writes to 2 * (k - 1) and the buffer after
    // it.
    std::vector<std::vector<float>> got(6, std::vector<float>(kSpan, 0.0f));
    for (std::uint64_t done = 0; done < kSpan;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, kSpan - done));
        const TrackOutput outs[3] = {{1, got[0].data() + done, got[1].data() + done},
                                     {2, got[2].data() + done, got[3].data() + done},
                                     {3, got[4].data() + done, got[5].data() + done}};
        renderer.render(fresh, done, n, outs);
        // Later blocks pass null, meaning no new plan, and go on with the one already taken.
        fresh = nullptr;
        done += n;
    }
    // Float gains replace double ones: within 1e-6 of the sample's size.
    for (std::uint32_t key = 1; key <= 3; ++key) {
        std::vector<float> l, r;
        reference(store, layout.clips, key, l, r);
        for (std::uint64_t t = 0; t < kSpan; ++t) {
            // The tolerance is absolute up to a size of 1 and relative above it: a sample of 2.5
            // may be off by 2.5e-6. A track without clips is compared with zeros, which checks
            // that it stays silent.
            ASSERT_NEAR(got[2 * (key - 1)][t], l[t], 1e-6 * std::max(1.0f, std::fabs(l[t])))
                << layout.name << " track " << key << " frame " << t;
            ASSERT_NEAR(got[2 * (key - 1) + 1][t], r[t], 1e-6 * std::max(1.0f, std::fabs(r[t])))
                << layout.name << " track " << key << " frame " << t;
        }
    }
}

// Ten layouts times four block sizes make 40 tests, with names such as FadesInAndOut_Block17.
INSTANTIATE_TEST_SUITE_P(Layouts, RendererAgainstReference,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 10),
                                            ::testing::Values(1u, 17u, 128u, 4096u)),
                         [](const auto& info) {
                             return std::string(layouts()[std::get<0>(info.param)].name) + "_Block" +
                                    std::to_string(std::get<1>(info.param));
                         });
