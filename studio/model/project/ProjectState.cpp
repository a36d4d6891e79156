#include "studio/model/project/ProjectState.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"
#include "studio/model/components/PluginRole.h"

namespace quorl::studio {

std::string title(AudioInput input) {
    switch (input) {
    case AudioInput::none: return localized("No Audio");
    case AudioInput::interface: return localized("Audio Interface");
    case AudioInput::routed: return localized("What's Routed Here");
    }
    return {};
}

std::string InstrumentOutput::label() const {
    const std::int64_t p = pair;
    return decimalText(2 * p + 1) + "-" + decimalText(2 * p + 2);
}

namespace {

// The equalities of the records below are written out, field by field, for speed. Each
// binding names as many fields as its record has and stops compiling when a field is added,
// so that a new field cannot be left out of its record's equality. A track's table members
// are compared by their rows, so only its members made by hand are named here.
[[maybe_unused]] void equalitiesNameEveryField(const Track& track, const AudioClip& audio, const MidiClip& midi,
                                               const MidiSource& source, const AutomationLane& lane,
                                               const AutomationParameter& parameter) {
    [[maybe_unused]] const auto& [QUORL_BINDING_NAMES(QUORL_TRACK_FIELDS) source_, frozenSource_, input_] = track;
    [[maybe_unused]] const auto& [a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13] = audio;
    [[maybe_unused]] const auto& [m1, m2, m3, m4, m5, m6, m7, m8] = midi;
    [[maybe_unused]] const auto& [s1, s2, s3, s4] = source;
    [[maybe_unused]] const auto& [l1, l2, l3, l4] = lane;
    [[maybe_unused]] const auto& [p1, p2, p3, p4, p5] = parameter;
}

} // namespace

std::optional<StretchMode> stretchModeFromRaw(int raw) noexcept {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<StretchMode>(raw);
}

std::string title(StretchMode mode) {
    switch (mode) {
    case StretchMode::balanced: return localized("Balanced");
    case StretchMode::beats: return localized("Beats");
    case StretchMode::tonal: return localized("Tonal");
    }
    return {};
}

std::string help(StretchMode mode) {
    switch (mode) {
    case StretchMode::balanced: return localized("Balanced: most material");
    case StretchMode::beats: return localized("Beats: drums and percussive parts; attacks stay tight");
    case StretchMode::tonal: return localized("Tonal: sustained notes, pads, voices; smooth and clean");
    }
    return {};
}

const std::string& Clip::id() const noexcept {
    return std::visit([](const auto& clip) -> const std::string& { return clip.id; }, value);
}

Processor::Stage Processor::stage() const {
    if (samplerPatch) return Stage::instrument;
    if (!plugin) return Stage::effect;
    switch (deviceRole(*plugin)) {
    case PluginRole::noteEffect: return Stage::noteEffect;
    case PluginRole::instrument: return Stage::instrument;
    case PluginRole::effect: return Stage::effect;
    }
    return Stage::effect;
}

bool Processor::isInstrument() const { return stage() == Stage::instrument; }

bool Processor::isKeyedBy(std::string_view track) const noexcept {
    return std::any_of(sidechains.begin(), sidechains.end(), [&](const KeySource& k) { return k.track == track; });
}

std::vector<std::string> Processor::keys(int input) const {
    std::vector<std::string> result;
    for (const KeySource& k : sidechains)
        if (k.input == input) result.push_back(k.track);
    return result;
}

std::string title(Processor::Stage stage) {
    switch (stage) {
    case Processor::Stage::noteEffect: return localized("Note effect");
    case Processor::Stage::instrument: return localized("Instrument");
    case Processor::Stage::effect: return localized("Effect");
    }
    return {};
}

namespace {

template <typename T>
const T* firstWithId(const SharedList<T>& list, std::string_view id) noexcept {
    for (const T& entry : list.notes())
        if (entry.id == id) return &entry;
    return nullptr;
}

const auto byKey = [](const std::pair<std::string, MidiSource>& entry, std::string_view key) {
    return std::string_view(entry.first) < key;
};

#if defined(__x86_64__)
static_assert(sizeof(AutomationPoint) == 24 && offsetof(AutomationPoint, tick) == 0 &&
              offsetof(AutomationPoint, value) == 8 && offsetof(AutomationPoint, curve) == 16);

// True when the first 4 * quads points of both runs hold the same bytes and no 8-byte word of
// them reads as a NaN double: equal bytes then mean equal points, NaN being the only value
// unequal to its own bits. False decides nothing (a negative tick may read as NaN, and signed
// zeros differ in bytes). Comparing 32 bytes at a time with one branch per block, instead of
// two branches per field, keeps the long point lists of a large project from dominating.
__attribute__((target("avx2"))) bool sameBitsWithoutNaN(const AutomationPoint* a, const AutomationPoint* b,
                                                        std::size_t quads) noexcept {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    constexpr std::size_t quadsPerBlock = 4; // a difference stops the scan within one block
    for (std::size_t done = 0; done < quads;) {
        const std::size_t end = std::min(quads, done + quadsPerBlock);
        __m256i same = _mm256_set1_epi32(-1);
        __m256d nan = _mm256_setzero_pd();
        for (; done < end; ++done, x += 96, y += 96) {
            const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
            const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 32));
            const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 64));
            const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
            const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 32));
            const __m256i y2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 64));
            same = _mm256_and_si256(
                same, _mm256_and_si256(_mm256_cmpeq_epi32(x0, y0),
                                       _mm256_and_si256(_mm256_cmpeq_epi32(x1, y1), _mm256_cmpeq_epi32(x2, y2))));
            // Unordered is true where either operand is NaN: two compares cover all twelve words.
            const __m256d d0 = _mm256_castsi256_pd(x0), d1 = _mm256_castsi256_pd(x1), d2 = _mm256_castsi256_pd(x2);
            nan = _mm256_or_pd(nan,
                               _mm256_or_pd(_mm256_cmp_pd(d0, d1, _CMP_UNORD_Q), _mm256_cmp_pd(d2, d2, _CMP_UNORD_Q)));
        }
        if (_mm256_movemask_epi8(same) != -1 || _mm256_movemask_pd(nan) != 0) return false;
    }
    return true;
}

bool canCompareByBlock() noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

} // namespace

bool operator==(const std::vector<AutomationPoint>& a, const std::vector<AutomationPoint>& b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
#if defined(__x86_64__)
    if (canCompareByBlock()) {
        const std::size_t whole = n / 4 * 4;
        if (sameBitsWithoutNaN(a.data(), b.data(), n / 4) && std::equal(a.begin() + whole, a.end(), b.begin() + whole))
            return true;
    }
#endif
    // Unequal bytes, a NaN or a signed zero: the exact answer, point by point.
    return std::equal(a.begin(), a.end(), b.begin());
}

void ProjectState::putMidiSource(MidiSource source) {
    auto& entries = midiSources.edit().notes;
    std::string key = source.id;
    // Searched read-only: a write through the list's iterators would copy each entry it probed.
    const auto& sorted = std::as_const(entries);
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::string_view(key), byKey);
    const auto at = static_cast<std::size_t>(it - sorted.begin());
    if (it != sorted.end() && it->first == key)
        entries.replace(at, {std::move(key), std::move(source)});
    else
        entries.insert(it, {std::move(key), std::move(source)});
}

const MidiSource* ProjectState::midiSource(std::string_view id) const noexcept {
    const auto& entries = midiSources.notes();
    auto it = std::lower_bound(entries.begin(), entries.end(), id, byKey);
    return it != entries.end() && it->first == id ? &it->second : nullptr;
}

// The tracks answer from their id index, as the clips do.
const Track* ProjectState::track(std::string_view id) const noexcept { return tracks.notes().withId(id); }

std::optional<std::size_t> ProjectState::trackIndex(std::string_view id) const noexcept {
    return tracks.notes().indexOf(id);
}

const AudioSource* ProjectState::source(std::string_view id) const noexcept { return firstWithId(sources, id); }

// The clip lists answer from their id index, built once per list and kept by edits that keep ids.
const AudioClip* ProjectState::audioClip(std::string_view id) const noexcept { return audioClips.notes().withId(id); }

const MidiClip* ProjectState::midiClip(std::string_view id) const noexcept { return midiClips.notes().withId(id); }

const AutomationLane* ProjectState::automationLane(std::string_view owner,
                                                   const AutomationParameter& parameter) const noexcept {
    for (const AutomationLane& lane : automation.notes())
        if (lane.trackID == owner && lane.parameter == parameter) return &lane;
    return nullptr;
}

std::vector<Clip> ProjectState::allClips() const {
    std::vector<Clip> result;
    result.reserve(audioClips.notes().size() + midiClips.notes().size());
    for (const AudioClip& clip : audioClips.notes()) result.push_back({clip});
    for (const MidiClip& clip : midiClips.notes()) result.push_back({clip});
    return result;
}

std::vector<Clip> ProjectState::clipsAmong(const std::set<std::string>& ids) const {
    std::vector<Clip> result;
    if (ids.empty()) return result;
    const auto& audio = audioClips.notes();
    const auto& midi = midiClips.notes();
    if (!audio.repeatsIds() && !midi.repeatsIds()) {
        // Each id names at most one clip of each list: looked up, then put in list order.
        std::vector<std::size_t> audioAt;
        std::vector<std::size_t> midiAt;
        for (const std::string& id : ids) {
            if (const auto at = audio.indexOf(id)) audioAt.push_back(*at);
            if (const auto at = midi.indexOf(id)) midiAt.push_back(*at);
        }
        std::sort(audioAt.begin(), audioAt.end());
        std::sort(midiAt.begin(), midiAt.end());
        // As the walk below: the MIDI clips are taken until every id has been found.
        std::set<std::string_view> found;
        result.reserve(audioAt.size() + midiAt.size());
        for (const std::size_t at : audioAt) {
            result.push_back({audio[at]});
            found.insert(audio[at].id);
        }
        for (const std::size_t at : midiAt)
            if (found.size() < ids.size()) {
                result.push_back({midi[at]});
                found.insert(midi[at].id);
            }
        return result;
    }
    // Only the clips named are copied, and the walk ends once each name is found once.
    std::set<std::string_view> found;
    auto take = [&](const auto& clip) {
        if (!ids.contains(clip.id)) return;
        result.push_back({clip});
        found.insert(clip.id);
    };
    for (auto c = audio.begin(); found.size() < ids.size() && c != audio.end(); ++c) take(*c);
    for (auto c = midi.begin(); found.size() < ids.size() && c != midi.end(); ++c) take(*c);
    return result;
}

std::vector<Clip> ProjectState::clipsOn(std::string_view trackID) const {
    std::vector<Clip> result;
    for (const AudioClip& clip : audioClips.notes())
        if (clip.trackID == trackID) result.push_back({clip});
    for (const MidiClip& clip : midiClips.notes())
        if (clip.trackID == trackID) result.push_back({clip});
    return result;
}

std::vector<Track> ProjectState::buses() const {
    std::vector<Track> result;
    for (const Track& t : tracks.notes())
        if (t.kind == TrackKind::bus) result.push_back(t);
    return result;
}

std::vector<Send> ProjectState::sendsFrom(std::string_view trackID) const {
    std::vector<Send> result;
    for (const Send& s : sends.notes())
        if (s.trackID == trackID) result.push_back(s);
    return result;
}

std::vector<int> ProjectState::takeLanes(std::string_view trackID) const {
    std::vector<int> lanes;
    for (const AudioClip& clip : takes.notes())
        if (clip.trackID == trackID) lanes.push_back(clip.take);
    for (const MidiClip& clip : midiTakes.notes())
        if (clip.trackID == trackID) lanes.push_back(clip.take);
    std::sort(lanes.begin(), lanes.end());
    lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
    return lanes;
}

std::vector<Clip> ProjectState::takesOn(std::string_view trackID, int lane) const {
    std::vector<Clip> result;
    for (const AudioClip& clip : takes.notes())
        if (clip.trackID == trackID && clip.take == lane) result.push_back({clip});
    for (const MidiClip& clip : midiTakes.notes())
        if (clip.trackID == trackID && clip.take == lane) result.push_back({clip});
    return result;
}

std::vector<Processor> ProjectState::devicesOn(std::string_view owner) const {
    std::vector<Processor> result;
    for (const Processor& p : processors.notes())
        if (p.trackID == owner) result.push_back(p);
    // Stable: devices of one stage keep their order in the engine's list.
    std::stable_sort(result.begin(), result.end(),
                     [](const Processor& a, const Processor& b) { return a.stage() < b.stage(); });
    return result;
}

std::int64_t ProjectState::contentEnd() const noexcept {
    std::int64_t audioEnd = 0;
    for (const AudioClip& clip : audioClips.notes()) audioEnd = std::max(audioEnd, clip.start + clip.length);
    std::int64_t midiEnd = 0;
    bool anyMidi = false;
    std::int64_t lastTick = 0;
    for (const MidiClip& clip : midiClips.notes()) {
        const std::int64_t end = clip.startTicks + clip.lengthTicks;
        if (!anyMidi || end > lastTick) lastTick = end;
        anyMidi = true;
    }
    if (anyMidi) midiEnd = std::max<std::int64_t>(clock.samplesForTicks(lastTick), 0);
    return std::max(audioEnd, midiEnd);
}

ProjectState ProjectState::laneContent() const {
    ProjectState lanes = *this;
    lanes.revision = 0;
    // Only touch the track list when a field to clear is set, so an unchanged state's lane
    // content still shares the track storage and compares at once.
    const bool clean = std::all_of(tracks.notes().begin(), tracks.notes().end(), [](const Track& t) {
        return t.gainDB == 0.0 && t.pan == 0.0 && !t.output;
    });
    if (!clean) {
        for (Track& t : lanes.tracks.edit().notes) {
            t.gainDB = 0.0;
            t.pan = 0.0;
            t.output.reset();
        }
    }
    lanes.processors = {};
    lanes.sends = {};
    lanes.metadata = {};
    lanes.masterGainDB = 0.0;
    return lanes;
}

} // namespace quorl::studio
