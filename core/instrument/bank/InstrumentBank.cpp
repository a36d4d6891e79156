#include "core/instrument/bank/InstrumentBank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/instrument/PatchText.h"
#include "core/instrument/PluginProcessor.h"
#include "core/instrument/QuorlKeys.h"
#include "core/instrument/Sampler.h"

namespace quorl::instrument {

namespace {

constexpr std::size_t kBitWords = 2048 / 64;  // channel * 128 + pitch
using BitSet = std::array<std::uint64_t, kBitWords>;

std::uint32_t bitOf(std::uint8_t channel, std::uint8_t pitch) noexcept {
    return static_cast<std::uint32_t>(channel & 15u) * 128u + (pitch & 127u);
}
void setBit(BitSet& set, std::uint32_t bit) noexcept { set[bit >> 6] |= std::uint64_t{1} << (bit & 63u); }
void clearBit(BitSet& set, std::uint32_t bit) noexcept { set[bit >> 6] &= ~(std::uint64_t{1} << (bit & 63u)); }
bool anyBit(const BitSet& set) noexcept {
    for (std::uint64_t w : set)
        if (w != 0) return true;
    return false;
}

// The one rule that turns a (controller, value) pair into an event. False for numbers past 130.
bool controllerEvent(std::uint32_t frame, std::uint16_t controller, std::uint16_t value, std::uint8_t channel,
                     std::uint8_t key, MidiEvent& out) noexcept {
    out = MidiEvent{};
    out.frame = frame;
    out.channel = static_cast<std::uint8_t>(channel & 15u);
    out.value = 0.0f;
    if (controller <= 127) {
        out.kind = MidiEvent::kControlChange;
        out.data1 = static_cast<std::uint8_t>(controller);
        out.data2 = static_cast<std::uint8_t>(value & 127u);
    } else if (controller == 128) {
        out.kind = MidiEvent::kPitchBend;
        out.data1 = static_cast<std::uint8_t>(value & 127u);
        out.data2 = static_cast<std::uint8_t>((value >> 7) & 127u);
    } else if (controller == 129) {
        out.kind = MidiEvent::kChannelPressure;
        out.data1 = 0;
        out.data2 = static_cast<std::uint8_t>(value & 127u);
    } else if (controller == 130) {
        out.kind = MidiEvent::kPolyPressure;
        out.data1 = key;
        out.data2 = static_cast<std::uint8_t>(value & 127u);
    } else {
        return false;
    }
    return true;
}

MidiEvent noteEvent(std::uint32_t frame, std::uint8_t kind, std::uint8_t channel, std::uint8_t pitch,
                    std::uint8_t velocity) noexcept {
    MidiEvent e;
    e.frame = frame;
    e.kind = kind;
    e.channel = static_cast<std::uint8_t>(channel & 15u);
    e.data1 = pitch;
    e.data2 = velocity;
    e.value = 0.0f;
    return e;
}

MidiEvent tuningEvent(std::uint32_t frame, std::uint8_t channel, std::uint8_t pitch, float semitones) noexcept {
    MidiEvent e = noteEvent(frame, MidiEvent::kNoteTuning, channel, pitch, 0);
    e.value = semitones;
    return e;
}

MidiEvent allNotesOffEvent(std::uint32_t frame) noexcept {
    MidiEvent e = noteEvent(frame, MidiEvent::kAllNotesOff, 0, 0, 0);
    return e;
}

// Within one frame: all-notes-off, note-off and controller events first, then note ons, then
// tunings, so that a note off and a note on of one pitch retrigger and a tuning at a note's
// first frame reaches that note.
int rankOf(const MidiEvent& e) noexcept {
    if (e.kind == MidiEvent::kNoteOn) return 1;
    if (e.kind == MidiEvent::kNoteTuning) return 2;
    return 0;
}
bool before(const MidiEvent& a, const MidiEvent& b) noexcept {
    return a.frame != b.frame ? a.frame < b.frame : rankOf(a) < rankOf(b);
}

// Every bank's key changes draw from one count, so that a stamp names one set of keys of one
// bank: a bank made in place of another never shows the stamp the other had.
std::uint64_t nextKeyStamp() noexcept {
    static std::atomic<std::uint64_t> stamps{0};
    return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

void addInto(float* __restrict out, const float* __restrict in, std::uint32_t n) noexcept {
    for (std::uint32_t k = 0; k < n; ++k) out[k] += in[k];
}

} // namespace

// What a track's job reads of its slot at every block, whether it plays or not, comes first,
// in the slot's first two cache lines: fields spread over its kilobytes cost a fetch each.
struct alignas(64) InstrumentBank::Slot {
    bool silenced = false;
    std::uint32_t rawCount = 0;
    std::uint32_t processedCount = 0;
    PluginProcessor* instrument = nullptr;
    float* outLeft = nullptr;
    float* outRight = nullptr;
    bool playheadsClear = true;  // every playhead word is 0
    Sampler::Automation automation;
    Sampler sampler;
    std::array<MidiEvent, kEventRoom> raw{};
    std::array<MidiEvent, kEventRoom> processed{};
    BitSet sounding{};
    BitSet held{};
    std::array<std::atomic<std::uint64_t>, kPlayheads> playheads{};
};

InstrumentBank::InstrumentBank()
    : slots_(std::make_unique<Slot[]>(kSlots)),
      scratch_(std::make_unique<WorkerScratch[]>(kWorkers)),
      keysSample_(quorlKeysTone()),
      keysPatch_(std::make_unique<Patch>()) {
    const SampleView keys{keysSample_.data(), nullptr, keysSample_.size()};
    *keysPatch_ = preparePatch(quorlKeysPatch(), 120.0, [keys](std::string_view) { return keys; });
    for (std::uint32_t j = 0; j < kSlots; ++j) {
        Slot& slot = slots_[j];
        slot.sampler.reset();
        slot.sampler.setPatch(keysPatch_.get());
        patches_[j] = keysPatch_.get();
        for (auto& word : slot.playheads) word.store(0, std::memory_order_relaxed);
    }
}

InstrumentBank::~InstrumentBank() = default;

std::uint64_t InstrumentBank::packPlayhead(std::uint8_t zone, double position, double level) noexcept {
    double clamped = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    const auto levelBits = static_cast<std::uint64_t>(std::lround(clamped * 65535.0));
    const auto positionBits = static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(static_cast<float>(position)));
    return 1u | (std::uint64_t{zone} << 8) | (levelBits << 16) | (positionBits << 32);
}

Playhead InstrumentBank::unpackPlayhead(std::uint64_t word) noexcept {
    Playhead p;
    p.zone = static_cast<std::uint8_t>((word >> 8) & 0xFFu);
    p.level = static_cast<float>((word >> 16) & 0xFFFFu) / 65535.0f;
    p.position = std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32));
    return p;
}

std::uint32_t InstrumentBank::slotOf(std::uint32_t trackKey) const noexcept {
    if (trackKey == 0 || plan_ == nullptr) return kSlots;
    return slotIndex_[trackKey];
}

void InstrumentBank::append(Slot& slot, const MidiEvent& event) noexcept {
    // A full list drops the event without notice; callers keep the sounding sets as if it
    // had been placed.
    if (slot.rawCount < kEventRoom) slot.raw[slot.rawCount++] = event;
    appended_ |= std::uint64_t{1} << static_cast<std::uint32_t>(&slot - slots_.get());
}

void InstrumentBank::beginBlock(const MidiPlaybackPlan* plan, const SamplerPatchSet* set,
                                const InstrumentPlugins* table) noexcept {
    const MidiPlaybackPlan* previous = plan_;
    plan_ = plan;
    if (plan_ != previous) ++planGeneration_;

    patchSet_ = set;
    const Patch* keys = keysPatch_.get();
    for (std::uint32_t j = 0; j < kSlots; ++j) {
        const Patch* want = set != nullptr && set->present[j] != 0 ? &set->patches[j] : keys;
        if (want != patches_[j]) {
            slots_[j].sampler.setPatch(want);  // sounding voices go on with the new settings
            patches_[j] = want;
        }
    }
    clearBlockLists();

    table_ = table;
    withEffects_ = 0;
    for (std::uint32_t j = 0; j < kSlots; ++j) {
        PluginProcessor* instrument = table_ != nullptr ? table_->instruments[j] : nullptr;
        const bool silenced = table_ != nullptr && instrument == nullptr && table_->instrumentMissing[j] != 0;
        const std::uint64_t bit = std::uint64_t{1} << j;
        const bool was = (silenced_ & bit) != 0;
        if (silenced != was) {
            Slot& slot = slots_[j];
            if (silenced) slot.sampler.chokeAll();
            slot.silenced = silenced;
            silenced_ ^= bit;
        }
        if (instrument != instruments_[j]) {
            Slot& slot = slots_[j];
            slot.sampler.chokeAll();
            if (instrument != nullptr) append(slot, allNotesOffEvent(0));
            slot.instrument = instrument;
            instruments_[j] = instrument;
            withInstrument_ = instrument != nullptr ? withInstrument_ | bit : withInstrument_ & ~bit;
        }
        if (table_ != nullptr && table_->noteEffectCounts[j] != 0) withEffects_ |= bit;
    }

    if (plan_ != nullptr) {
        const std::uint32_t count = std::min<std::uint32_t>(plan_->slotCount, kSlots);
        bool keysChanged = false;
        for (std::uint32_t j = 0; j < kSlots; ++j) {
            const std::uint32_t key = j < count ? plan_->slotKeys[j] : 0;
            if (key != keys_[j]) {
                Slot& slot = slots_[j];
                slot.sampler.chokeAll();
                slot.sounding.fill(0);
                keys_[j] = key;
                keysChanged = true;
            }
        }
        // Made again from the plan's keys as they compare, not from whether the plan is another:
        // a new plan may take the place of one freed at the same address.
        if (keysChanged || !indexed_ || count != indexedCount_) {
            slotIndex_ = foundation::FirstIndex<kSlots>(count, [this](std::uint32_t j) { return keys_[j]; });
            indexedCount_ = count;
            indexed_ = true;
            keyChanges_ = nextKeyStamp();
        }
    } else if (indexed_) {
        slotIndex_ = foundation::FirstIndex<kSlots>();
        indexed_ = false;
        keyChanges_ = nextKeyStamp();
    }

    takeLive(audition_);
    takeLive(remote_);
}

void InstrumentBank::beginBlockAsBefore(const MidiPlaybackPlan* plan, const SamplerPatchSet* set,
                                        const InstrumentPlugins* table) noexcept {
    if (plan != plan_ || set != patchSet_ || table != table_) {
        beginBlock(plan, set, table);
        return;
    }
    // The patches, instruments, note effects and keys are those the last block took: only
    // what every block brings of its own is handled.
    clearBlockLists();
    takeLive(audition_);
    takeLive(remote_);
}

void InstrumentBank::clearBlockLists() noexcept {
    // Stored only where they change: a render thread plays the slot at every block, and a
    // store here, even of what the slot holds, would take its lines from that thread's cache
    // for it to fetch back. A slot's counts can be other than 0 only where the last block
    // appended to it or ran its note effects, and its automation set only where the last
    // block automated it.
    for (std::uint64_t bits = appended_ | withEffects_; bits != 0; bits &= bits - 1) {
        Slot& slot = slots_[std::countr_zero(bits)];
        if (slot.rawCount != 0) slot.rawCount = 0;
        if (slot.processedCount != 0) slot.processedCount = 0;
    }
    appended_ = 0;
    for (std::uint64_t bits = automated_; bits != 0; bits &= bits - 1) {
        Slot& slot = slots_[std::countr_zero(bits)];
        if (!std::all_of(slot.automation.values.begin(), slot.automation.values.end(),
                         [](double v) { return std::isnan(v); }))
            slot.automation = Sampler::Automation{};
    }
    automated_ = 0;
}

template <std::size_t N>
void InstrumentBank::takeLive(LiveQueue<N>& queue) noexcept {
    if (queue.hasHeldOver) {
        if (deliver(queue.heldOver) == Delivery::Retry) return;
        queue.hasHeldOver = false;
    }
    LiveNote note;
    while (queue.ring.pop(note)) {
        if (deliver(note) == Delivery::Retry) {
            queue.heldOver = note;
            queue.hasHeldOver = true;
            return;
        }
    }
}

InstrumentBank::Delivery InstrumentBank::deliver(const LiveNote& note) noexcept {
    const std::uint32_t j = slotOf(note.trackKey);
    if (j >= kSlots) return Delivery::Done;  // no plan or no slot for the key: dropped
    Slot& slot = slots_[j];
    const std::uint8_t channel = static_cast<std::uint8_t>(note.channel & 15u);
    if (note.controller < 0) {
        if (note.on == 0) {
            // A note off behind its own note on in this block would cut the note before it
            // sounded: it waits for the next block.
            for (std::uint32_t k = 0; k < slot.rawCount; ++k) {
                const MidiEvent& e = slot.raw[k];
                if (e.kind == MidiEvent::kNoteOn && e.data1 == note.pitch && e.channel == channel)
                    return Delivery::Retry;
            }
        }
        if (slot.rawCount >= kEventRoom) return Delivery::Done;
        append(slot, noteEvent(0, note.on == 1 ? MidiEvent::kNoteOn : MidiEvent::kNoteOff, channel, note.pitch,
                               note.velocity));
        return Delivery::Done;
    }
    if (slot.rawCount >= kEventRoom) return Delivery::Done;
    MidiEvent event;
    if (controllerEvent(0, static_cast<std::uint16_t>(note.controller), note.value, channel, note.key, event))
        append(slot, event);
    return Delivery::Done;
}

void InstrumentBank::schedule(std::uint64_t start, std::uint32_t frames, std::uint32_t offset) noexcept {
    if (plan_ == nullptr) return;
    const bool continuous = start == expectedStart_;
    if (planGeneration_ != scheduledGeneration_) {
        if (continuous) releaseOrphans(start, offset);
        scheduledGeneration_ = planGeneration_;
    }
    if (!continuous) {
        chaseControllers(start, offset);
        chaseNotes(start, offset);
    }
    expectedStart_ = start + frames;
    appendScheduled(start, frames, offset);
}

void InstrumentBank::appendScheduled(std::uint64_t start, std::uint32_t frames, std::uint32_t offset) noexcept {
    const MidiPlaybackPlan& plan = *plan_;
    const std::uint32_t count = std::min<std::uint32_t>(plan.slotCount, kSlots);
    const std::uint64_t end = start + frames;
    auto at = [&](std::uint64_t frame) { return offset + static_cast<std::uint32_t>(frame - start); };

    {
        auto it = std::lower_bound(plan.controllers.begin(), plan.controllers.end(), start,
                                   [](const ScheduledController& c, std::uint64_t f) { return c.frame < f; });
        for (; it != plan.controllers.end() && it->frame < end; ++it) {
            if (it->slot >= count) continue;
            MidiEvent event;
            if (controllerEvent(at(it->frame), it->controller, it->value, 0, 0, event)) append(slots_[it->slot], event);
        }
    }
    {
        auto it = std::lower_bound(plan.ends.begin(), plan.ends.end(), start,
                                   [](const ScheduledEnd& e, std::uint64_t f) { return e.frame < f; });
        for (; it != plan.ends.end() && it->frame < end; ++it) {
            if (it->slot >= count) continue;
            Slot& slot = slots_[it->slot];
            append(slot, noteEvent(at(it->frame), MidiEvent::kNoteOff, it->channel, it->pitch, 0));
            clearBit(slot.sounding, bitOf(it->channel, it->pitch));
        }
    }
    {
        auto it = std::lower_bound(plan.notes.begin(), plan.notes.end(), start,
                                   [](const ScheduledNote& n, std::uint64_t f) { return n.startFrame < f; });
        for (; it != plan.notes.end() && it->startFrame < end; ++it) {
            if (it->slot >= count) continue;
            Slot& slot = slots_[it->slot];
            append(slot, noteEvent(at(it->startFrame), MidiEvent::kNoteOn, it->channel, it->pitch, it->velocity));
            if (it->endFrame >= end) setBit(slot.sounding, bitOf(it->channel, it->pitch));
        }
    }
    {
        auto it = std::lower_bound(plan.tunings.begin(), plan.tunings.end(), start,
                                   [](const ScheduledTuning& t, std::uint64_t f) { return t.frame < f; });
        for (; it != plan.tunings.end() && it->frame < end; ++it) {
            if (it->slot >= count) continue;
            append(slots_[it->slot], tuningEvent(at(it->frame), it->channel, it->pitch, it->semitones));
        }
    }
}

// Notes that start before `start` and sound across it, in start order: those starting earlier
// than the longest note's length before `start` have ended already and are skipped at once.
template <typename F>
static void forNotesUnder(const MidiPlaybackPlan& plan, std::uint64_t start, F&& f) noexcept {
    const std::uint64_t from = start > plan.longestNoteFrames ? start - plan.longestNoteFrames : 0;
    auto it = std::lower_bound(plan.notes.begin(), plan.notes.end(), from,
                               [](const ScheduledNote& n, std::uint64_t s) { return n.startFrame < s; });
    const std::uint32_t count = std::min<std::uint32_t>(plan.slotCount, MidiPlaybackPlan::kSlots);
    for (; it != plan.notes.end() && it->startFrame < start; ++it)
        if (it->slot < count && it->endFrame > start) f(*it);
}

void InstrumentBank::releaseOrphans(std::uint64_t start, std::uint32_t offset) noexcept {
    bool any = false;
    for (std::uint32_t j = 0; j < kSlots && !any; ++j) any = anyBit(slots_[j].sounding);
    if (!any) return;
    const MidiPlaybackPlan& plan = *plan_;
    forNotesUnder(plan, start, [&](const ScheduledNote& n) { setBit(slots_[n.slot].held, bitOf(n.channel, n.pitch)); });
    const std::uint32_t count = std::min<std::uint32_t>(plan.slotCount, kSlots);
    for (std::uint32_t j = 0; j < kSlots; ++j) {
        Slot& slot = slots_[j];
        for (std::size_t w = 0; w < kBitWords; ++w) {
            const std::uint64_t orphans = slot.sounding[w] & ~slot.held[w];
            if (orphans != 0 && j < count) {
                std::uint64_t bits = orphans;
                while (bits != 0 && slot.rawCount < kEventRoom) {
                    const auto bit = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
                    bits &= bits - 1;
                    append(slot, noteEvent(offset, MidiEvent::kNoteOff, static_cast<std::uint8_t>(bit / 128),
                                           static_cast<std::uint8_t>(bit % 128), 0));
                }
            }
            slot.sounding[w] &= slot.held[w];
        }
        slot.held.fill(0);
    }
}

void InstrumentBank::chaseControllers(std::uint64_t start, std::uint32_t offset) noexcept {
    const MidiPlaybackPlan& plan = *plan_;
    const std::uint32_t count = std::min<std::uint32_t>(plan.slotCount, kSlots);
    for (const MidiPlaybackPlan::ChasedPair& pair : plan.chasedPairs) {
        if (pair.slot >= count) continue;
        std::uint16_t value = pair.defaultValue;
        const auto first = plan.chaseFrames.begin() + pair.first;
        const auto last = first + pair.count;
        const auto after = std::lower_bound(first, last, start);  // first item at or past start
        if (after != first) value = plan.chaseValues[pair.first + static_cast<std::size_t>(after - first) - 1];
        MidiEvent event;
        if (controllerEvent(offset, pair.controller, value, 0, 0, event)) append(slots_[pair.slot], event);
    }
}

void InstrumentBank::chaseNotes(std::uint64_t start, std::uint32_t offset) noexcept {
    const MidiPlaybackPlan& plan = *plan_;
    forNotesUnder(plan, start, [&](const ScheduledNote& n) {
        Slot& slot = slots_[n.slot];
        append(slot, noteEvent(offset, MidiEvent::kNoteOn, n.channel, n.pitch, n.velocity));
        setBit(slot.sounding, bitOf(n.channel, n.pitch));
        // The latest tuning of this note's pitch since it started applies to the new voice.
        auto it = std::lower_bound(plan.tunings.begin(), plan.tunings.end(), start,
                                   [](const ScheduledTuning& t, std::uint64_t f) { return t.frame < f; });
        while (it != plan.tunings.begin()) {
            --it;
            if (it->frame < n.startFrame) break;
            if (it->slot == n.slot && it->channel == n.channel && it->pitch == n.pitch) {
                append(slot, tuningEvent(offset, n.channel, n.pitch, it->semitones));
                break;
            }
        }
    });
}

void InstrumentBank::allNotesOff(std::uint32_t offset) noexcept {
    for (std::uint32_t j = 0; j < kSlots; ++j) slots_[j].sounding.fill(0);
    // What sounded under the playhead is cut here: the next span chases it back in, even
    // when it continues this one.
    expectedStart_ = kNoFrame;
    if (plan_ == nullptr) return;
    const std::uint32_t count = std::min<std::uint32_t>(plan_->slotCount, kSlots);
    for (std::uint32_t j = 0; j < count; ++j) append(slots_[j], allNotesOffEvent(offset));
}

void InstrumentBank::automateSampler(std::uint32_t trackKey, std::uint32_t index, double value) noexcept {
    const std::uint32_t j = slotOf(trackKey);
    if (j >= kSlots) return;
    slots_[j].automation.set(index, value);
    automated_ |= std::uint64_t{1} << j;
}

std::uint32_t InstrumentBank::prepareRender(std::span<const InstrumentOutput> outputs, std::uint32_t frames) noexcept {
    const std::uint32_t count = prepareRenderAsBefore(frames);
    // The first output with each key; the engine hands over one a track, at most 64.
    const bool indexed = outputs.size() <= kSlots;
    const foundation::FirstIndex<kSlots> byTrack(indexed ? static_cast<std::uint32_t>(outputs.size()) : 0,
                                                 [&](std::uint32_t i) { return outputs[i].trackKey; });
    // A slot's buffers are stored only where they change: the render threads read the slots
    // at every block, and a store here would take their lines from those threads' caches.
    for (std::uint32_t j = 0; j < kSlots; ++j) {
        const std::uint32_t key = keys_[j];
        float* left = nullptr;
        float* right = nullptr;
        if (j < count && key != 0) {
            if (indexed) {
                const std::uint32_t i = byTrack[key];
                if (i != byTrack.kNone) {
                    left = outputs[i].left;
                    right = outputs[i].right;
                }
            } else {
                for (const InstrumentOutput& out : outputs) {
                    if (out.trackKey != key) continue;
                    left = out.left;
                    right = out.right;
                    break;
                }
            }
        }
        if (left != outLefts_[j]) {
            slots_[j].outLeft = left;
            outLefts_[j] = left;
        }
        if (right != outRights_[j]) {
            slots_[j].outRight = right;
            outRights_[j] = right;
        }
    }
    return count;
}

std::uint32_t InstrumentBank::prepareRenderAsBefore(std::uint32_t frames) noexcept {
    const bool usable = plan_ != nullptr && frames <= kMaxFrames;
    blockFrames_ = usable ? frames : 0;
    return usable ? std::min<std::uint32_t>(plan_->slotCount, kSlots) : 0;
}

void InstrumentBank::clearPlayheads(Slot& slot) noexcept {
    // An idle slot's words are cleared at every block; most already are, and a store would
    // take the line from the cache of the thread that rendered the slot last.
    if (slot.playheadsClear) return;
    for (auto& word : slot.playheads)
        if (word.load(std::memory_order_relaxed) != 0) word.store(0, std::memory_order_relaxed);
    slot.playheadsClear = true;
}

void InstrumentBank::packPlayheads(Slot& slot) noexcept {
    std::array<Sampler::Playhead, kPlayheads> heads{};
    const std::size_t n = slot.sampler.playheads(heads.data(), heads.size());
    for (std::size_t k = 0; k < kPlayheads; ++k) {
        const std::uint64_t word = k < n ? packPlayhead(heads[k].zone, heads[k].position, heads[k].level) : 0;
        slot.playheads[k].store(word, std::memory_order_relaxed);
    }
    slot.playheadsClear = n == 0;
}

std::uint32_t InstrumentBank::noteEffectCount(std::uint32_t j) const noexcept {
    return table_ != nullptr ? std::min<std::uint32_t>(table_->noteEffectCounts[j], InstrumentPlugins::kNoteEffects) : 0;
}

bool InstrumentBank::idle(std::uint32_t j, std::uint32_t effects) const noexcept {
    const Slot& slot = slots_[j];
    return slot.instrument == nullptr && effects == 0 && slot.rawCount == 0 &&
           (voicesMaySound_[j] == 0 || slot.sampler.activeVoiceCount() == 0);
}

bool InstrumentBank::mayPlay(std::uint32_t j) const noexcept {
    // An event appended to a slot marks it in `appended_`, so a clear bit there means an
    // empty list; the bits and the bytes sit in a few lines, the slots over kilobytes each.
    return (((withInstrument_ | withEffects_ | appended_) >> j) & 1u) != 0 || voicesMaySound_[j] != 0;
}

bool InstrumentBank::mayPlayAny() const noexcept {
    if (plan_ == nullptr || plan_->slotCount == 0) return false;
    if ((withInstrument_ | withEffects_ | appended_) != 0) return true;
    std::uint8_t any = 0;
    for (const std::uint8_t may : voicesMaySound_) any |= may;
    return any != 0;
}

bool InstrumentBank::rendersNothing(std::uint32_t j) const noexcept {
    if (plan_ == nullptr || j >= std::min<std::uint32_t>(plan_->slotCount, kSlots)) return true;
    if (!mayPlay(j)) return true;
    const Slot& slot = slots_[j];
    return slot.outLeft == nullptr || slot.outRight == nullptr || idle(j, noteEffectCount(j));
}

void InstrumentBank::renderSlot(std::uint32_t j, std::uint32_t worker) noexcept {
    if (plan_ == nullptr || worker >= kWorkers || j >= std::min<std::uint32_t>(plan_->slotCount, kSlots)) return;
    // A slot that cannot play has nothing to add, and its playheads were cleared when its
    // voices were last found quiet.
    if (!mayPlay(j)) return;
    Slot& slot = slots_[j];
    if (slot.outLeft == nullptr || slot.outRight == nullptr) return;
    const std::uint32_t n = blockFrames_;
    const std::uint32_t effects = noteEffectCount(j);
    if (idle(j, effects)) {
        if (voicesMaySound_[j] != 0) voicesMaySound_[j] = 0;
        clearPlayheads(slot);
        return;
    }
    if (voicesMaySound_[j] == 0) voicesMaySound_[j] = 1;

    // Stable insertion sort: the lists are nearly in order already (each plan list is).
    for (std::uint32_t k = 1; k < slot.rawCount; ++k) {
        const MidiEvent e = slot.raw[k];
        std::uint32_t i = k;
        while (i > 0 && before(e, slot.raw[i - 1])) {
            slot.raw[i] = slot.raw[i - 1];
            --i;
        }
        slot.raw[i] = e;
    }

    WorkerScratch& w = scratch_[worker];
    if (effects == 0) {
        std::copy_n(slot.raw.data(), slot.rawCount, slot.processed.data());
        slot.processedCount = slot.rawCount;
    } else {
        std::span<const MidiEvent> in(slot.raw.data(), slot.rawCount);
        std::uint32_t produced = 0;
        for (std::uint32_t e = 0; e < effects; ++e) {
            PluginProcessor* effect = table_->noteEffects[j][e];
            if (effect == nullptr) return;  // a gap in the chain: nothing sounds this block
            const std::size_t made = effect->processNotes(in, std::span<MidiEvent>(w.events.data(), kEventRoom), n);
            produced = static_cast<std::uint32_t>(std::min<std::size_t>(made, kEventRoom));
            std::copy_n(w.events.data(), produced, slot.processed.data());
            in = std::span<const MidiEvent>(slot.processed.data(), produced);
        }
        slot.processedCount = produced;
    }

    slot.sampler.automation() = slot.automation;
    float* left = w.left.data();
    float* right = w.right.data();
    if (slot.instrument != nullptr) {
        // The scratch holds another slot's sound from this worker's last job; an instrument
        // that adds into its buffers must start from silence.
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
        slot.instrument->process(std::span<const MidiEvent>(slot.processed.data(), slot.processedCount), left, right,
                                 n);
        addInto(slot.outLeft, left, n);
        addInto(slot.outRight, right, n);
        if (slot.sampler.activeVoiceCount() == 0) {
            clearPlayheads(slot);
            return;
        }
        // Voices still fading out since the processor was installed.
        slot.sampler.process(nullptr, 0, left, right, n, transport_, kSampleRate);
    } else {
        const MidiEvent* events = slot.silenced ? nullptr : slot.processed.data();
        const std::size_t count = slot.silenced ? 0 : slot.processedCount;
        slot.sampler.process(events, count, left, right, n, transport_, kSampleRate);
    }
    packPlayheads(slot);
    addInto(slot.outLeft, left, n);
    addInto(slot.outRight, right, n);
}

bool InstrumentBank::slotQuiet(std::uint32_t j) const noexcept {
    if (j >= kSlots) return true;
    const Slot& slot = slots_[j];
    return slotStill(j) &&
           (slot.instrument == nullptr || slot.instrument->restFrames() != PluginProcessor::kUnboundedRest);
}

bool InstrumentBank::slotStill(std::uint32_t j) const noexcept {
    if (j >= kSlots) return true;
    const Slot& slot = slots_[j];
    if (slot.rawCount != 0 || (voicesMaySound_[j] != 0 && slot.sampler.activeVoiceCount() != 0)) return false;
    if (table_ != nullptr) {
        const std::uint32_t effects = table_->noteEffectCounts[j];
        // A gap in the chain (more effects counted than placed) is not known to rest.
        if (effects > InstrumentPlugins::kNoteEffects) return false;
        for (std::uint32_t e = 0; e < effects; ++e)
            if (table_->noteEffects[j][e] == nullptr || table_->noteEffects[j][e]->holdsNotes()) return false;
    }
    return true;
}

std::span<const MidiEvent> InstrumentBank::blockEvents(std::uint32_t trackKey) const noexcept {
    const std::uint32_t j = slotOf(trackKey);
    if (j >= kSlots) return {};
    const Slot& slot = slots_[j];
    return {slot.processed.data(), slot.processedCount};
}

void InstrumentBank::silence() noexcept {
    for (std::uint32_t j = 0; j < kSlots; ++j) slots_[j].sampler.reset();
    LiveNote dropped;
    while (audition_.ring.pop(dropped)) {
    }
    while (remote_.ring.pop(dropped)) {
    }
    audition_.hasHeldOver = false;
    remote_.hasHeldOver = false;
}

std::size_t InstrumentBank::playheads(std::uint32_t slot, Playhead* out, std::size_t capacity) const noexcept {
    if (slot >= kSlots || out == nullptr) return 0;
    std::size_t n = 0;
    for (const auto& word : slots_[slot].playheads) {
        if (n >= capacity) break;
        const std::uint64_t value = word.load(std::memory_order_relaxed);
        if ((value & 1u) != 0) out[n++] = unpackPlayhead(value);
    }
    return n;
}

} // namespace quorl::instrument
