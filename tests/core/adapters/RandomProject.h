/*
 * Generates project states from a seeded engine, drawing each value inside the limits that the
 * records before it allow. next() first builds tracks and buses in a vector where the index is the
 * rank, then adds media, clips, processors, lanes, bus sources and freezes, and copies the tracks
 * into the state in shuffled order at the very end. The helpers share the engine and the id
 * counter, so adding, removing or reordering a single draw changes what a given seed produces from
 * there on. A seed repeats its projects with the same standard library; the distributions may
 * differ in another one.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::adapters::testing {

// Random project states that every command rule accepts, built directly. Routing edges
// (outputs, sends, sidechain keys, bus sources) only ever run from a track or bus to one
// later in a fixed rank (tracks first, then buses), so no routing can loop.
class RandomProject {
public:
    // The seed fixes the whole sequence of projects, not a single one: to see the third project
    // again, call next() three times on a new object.
    explicit RandomProject(std::uint64_t seed) : random_(seed) {}

    // The engine runs on between calls, so each call continues the random sequence where the last
    // one stopped.
    domain::ProjectState next() {
        using namespace quorl::domain;
        ProjectState s;
        // Ids restart for each project. They are unique within one state, but the same text can
        // turn up in the next.
        serial_ = 0;
        s.clock.tempo = real(20, 400);
        s.clock.numerator = static_cast<std::uint16_t>(uniform(1, 32));
        // Shifting by 0 to 5 yields the powers of two 1, 2, 4, 8, 16 and 32.
        s.clock.denominator = static_cast<std::uint16_t>(1u << uniform(0, 5));
        std::uint64_t tick = 0;
        for (int i = 0, n = uniform(0, 4); i < n; ++i) {
            // The step is at least 1, so ticks rise strictly and the first change lies after tick
            // 0.
            tick += static_cast<std::uint64_t>(uniform(1, 100000));
            s.clock.tempoChanges.push_back(TempoChange{tick, real(20, 400), chance(0.5)});
        }
        // Either the gain keeps its default or it gets a value that is certainly not zero.
        if (chance(0.5)) s.masterGainDB = nonZero(real(-144, 24));

        const int trackCount = uniform(1, 5);
        const int busCount = uniform(0, 3);
        // The index in this vector is the rank. The helpers below rely on tracks filling 0 to
        // trackCount - 1 and buses the rest, so it must keep its order until they are done.
        std::vector<Track> ranked;
        for (int i = 0; i < trackCount + busCount; ++i) {
            Track t;
            t.id = freshId("t");
            t.name = text(1, 12);
            t.kind = i < trackCount ? kTrackKindTrack : kTrackKindBus;
            t.gainDB = real(-144, 24);
            t.pan = real(-1, 1);
            t.muted = chance(0.3);
            t.soloed = chance(0.2);
            // Buses take no inputs and keep the defaults.
            if (t.kind == kTrackKindTrack) {
                t.audioInput = static_cast<std::uint8_t>(uniform(0, 2));
                t.notesInput = chance(0.5);
            }
            ranked.push_back(std::move(t));
        }
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            // The target is drawn from the ranks above i, so it can be a later track as well as a
            // bus. The last rank has none above it; the size check keeps pick() from getting an
            // empty range.
            if (i + 1 < ranked.size() && chance(0.5)) ranked[i].output = ranked[pick(i + 1, ranked.size())].id;
        }
        // Each pair of ranks is visited once, so two sends never join the same pair in this list.
        // Five tracks and three buses make 28 pairs, which gives about four sends on average.
        for (std::size_t i = 0; i + 1 < ranked.size(); ++i) {
            for (std::size_t j = i + 1; j < ranked.size(); ++j) {
                if (chance(0.15)) {
                    s.sends.push_back(Send{freshId("s"), ranked[i].id, ranked[j].id, real(-144, 24), chance(0.5)});
                }
            }
        }
        shuffle(s.sends);

        for (int i = 0, n = uniform(1, 3); i < n; ++i) {
            AudioAsset a;
            a.id = freshId("a");
            a.path = text(1, 20);
            a.sampleRate = chance(0.8) ? 48000 : 44100;
            a.channels = static_cast<std::uint32_t>(uniform(1, 2));
            // At least 1000 frames, which keeps the fractions taken in region() (a half, an
            // eighth) above zero.
            a.frameCount = static_cast<std::uint64_t>(uniform(1000, 2000000));
            s.assets.push_back(std::move(a));
        }
        for (int i = 0, n = uniform(0, 6); i < n; ++i) s.regions.push_back(region(ranked, trackCount, s.assets));

        for (int i = 0, n = uniform(0, 3); i < n; ++i) s.midiSources.push_back(midiSource());
        // A clip needs a source, so without any the count is zero and pick() is not called on an
        // empty list.
        for (int i = 0, n = s.midiSources.empty() ? 0 : uniform(0, 4); i < n; ++i) {
            const MidiSource& source = s.midiSources[pick(0, s.midiSources.size())];
            MidiClip c;
            c.id = freshId("c");
            // Limiting the draw to trackCount keeps clips off the buses.
            c.trackId = ranked[pick(0, static_cast<std::size_t>(trackCount))].id;
            c.sourceId = source.id;
            // The offset stops one tick short of the source's end so that at least one tick is
            // left to play. A source of length 1 gives offset 0 and, unlooped, length 1.
            c.offsetTicks = span(0, source.lengthTicks - 1);
            c.looped = chance(0.3);
            // Unlooped clips must end inside the source; looped ones may be far longer than it.
            c.lengthTicks = c.looped ? span(1, 1000000) : span(1, source.lengthTicks - c.offsetTicks);
            c.startTicks = span(0, 10000000);
            c.takeLane = chance(0.8) ? 0 : static_cast<std::uint32_t>(uniform(1, 64));
            c.muted = chance(0.3);
            s.midiClips.push_back(std::move(c));
        }

        // The order of these calls matters. Lanes and macros refer to finished processors, bus
        // sources pick from the instruments among them, and freezes() has to know which tracks
        // feed a bus. metadata() depends on none of them, but moving it would shift the draws.
        processors(s, ranked, trackCount);
        macrosAndLanes(s, ranked);
        busSources(s, ranked, trackCount);
        metadata(s);
        freezes(s, ranked, trackCount);
        std::vector<domain::Track> order = ranked;
        shuffle(order);  // list order is free; only the ranks keep routing loop-free
        s.tracks = std::move(order);
        return s;
    }

private:
    // Both ends are included, unlike in pick().
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    std::uint64_t span(std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(random_);
    }
    // Draws an index from lo up to but not including hi, so a container's size can be passed as
    // hi. hi must be greater than lo: with hi at 0 the subtraction would wrap round.
    std::size_t pick(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi - 1)(random_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    // Ends of the range and short decimals turn up often: they are where formatting slips.
    double real(double lo, double hi) {
        // One draw in six gives each end of the range, one in six a quarter step (0.3 becomes
        // 0.25), and half are left unrounded. Rounding stays inside the range because the limits
        // passed in are themselves multiples of 0.25.
        switch (uniform(0, 5)) {
        case 0: return lo;
        case 1: return hi;
        case 2: return std::round(std::uniform_real_distribution<double>(lo, hi)(random_) * 4) / 4;
        default: return std::uniform_real_distribution<double>(lo, hi)(random_);
        }
    }
    // A little over half of the results are exactly zero, since real() can also round to it.
    double curve() { return chance(0.5) ? 0.0 : real(-1, 1); }
    // Negative zero, which rounding in real() can produce, compares equal to 0.0 and is replaced
    // too.
    static double nonZero(double v) { return v == 0.0 ? 1.0 : v; }

    template <typename T>
    void shuffle(std::vector<T>& items) {
        std::shuffle(items.begin(), items.end(), random_);
    }

    // Texts with every byte the escaping must carry, plus ":" and "," of the list syntax.
    std::string text(int minLength, int maxLength) {
        // The two bytes of the UTF-8 letter form a single piece so that a text never ends in the
        // middle of it. Lengths count pieces, so a text of 12 can take up to 24 bytes.
        static const std::string pieces[] = {"a", "Z", "7", " ", "\t", "\n", "\r", "\\", ":", ",", "-", "\xc3\xa9", "\x01"};
        std::string out;
        for (int i = 0, n = uniform(minLength, maxLength); i < n; ++i) out += pieces[pick(0, std::size(pieces))];
        return out;
    }
    std::string plainText(int minLength, int maxLength) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABC0123456789";
        std::string out;
        // sizeof counts the closing zero byte as well: 39 characters give 40, and taking one off
        // keeps that byte from being drawn.
        for (int i = 0, n = uniform(minLength, maxLength); i < n; ++i) out += letters[pick(0, sizeof letters - 1)];
        return out;
    }
    // One counter serves all prefixes, so the number alone makes an id unique: a third call with
    // "a" gives "a3", whatever the first two were. The occasional tail puts a tab and a backslash
    // into ids, which then have to be escaped wherever a record refers to them.
    foundation::EntityId freshId(const char* prefix) {
        std::string text = prefix + std::to_string(++serial_);
        if (chance(0.1)) text += "\t\\x";
        return foundation::EntityId(std::move(text));
    }

    domain::AudioRegion region(const std::vector<domain::Track>& ranked, int trackCount,
                               const foundation::EntityList<domain::AudioAsset>& assets) {
        using namespace quorl::domain;
        const AudioAsset& asset = assets[pick(0, assets.size())];
        AudioRegion r;
        r.id = freshId("r");
        // Regions, like clips, go on tracks and not on buses.
        r.trackId = ranked[pick(0, static_cast<std::size_t>(trackCount))].id;
        r.assetId = asset.id;
        r.start = span(0, 100000000);
        r.looped = chance(0.3);
        if (chance(0.3)) {
            // Frames and ticks both rise strictly from marker to marker, by at least 1 and 0.5.
            // With 1000 frames the first marker lies at 500 or before and a step is at most 125,
            // so a fourth marker is no further than 875.
            std::uint64_t frame = span(0, asset.frameCount / 2);
            double tick = real(-1000, 1000);
            for (int i = 0, n = uniform(2, 4); i < n; ++i) {
                r.warpMarkers.push_back(WarpMarker{frame, tick});
                frame = std::min(asset.frameCount, frame + span(1, asset.frameCount / 8));
                tick += real(0.5, 5000);
                if (r.warpMarkers.back().sourceFrame == asset.frameCount) break;
            }
            if (r.warpMarkers.size() < 2) r.warpMarkers = {{0, 0.0}, {asset.frameCount, 1.0}};
            r.sourceOffset = span(0, 100);
            // With warp markers the length is drawn without regard to the asset's frame count.
            r.length = span(1, 10000000);
        } else {
            r.sourceOffset = span(0, asset.frameCount - 1);
            // Unlooped and unwarped, offset plus length must not pass the asset's end: with 1000
            // frames and offset 999 the length can only be 1.
            r.length = r.looped ? span(1, 10000000) : span(1, asset.frameCount - r.sourceOffset);
        }
        r.takeLane = chance(0.7) ? 0 : static_cast<std::uint32_t>(uniform(1, 64));
        // Half of the regions keep these fields at their defaults as a group.
        if (chance(0.5)) {
            r.gainDB = real(-96, 24);
            r.fadeIn = span(0, r.length / 2);
            // The fade-out gets at most what the fade-in leaves, so the two never overlap. With
            // length 10 and a fade-in of 4 it is 6 at most.
            r.fadeOut = span(0, r.length - r.fadeIn);
            r.reversed = chance(0.5);
            r.transpose = real(-48, 48);
            r.stretchMode = static_cast<std::uint8_t>(uniform(0, 2));
            r.keepFormants = chance(0.5);
        }
        r.muted = chance(0.3);
        std::uint64_t frame = 0;
        // n is drawn once, before the first pass. The loop also stops when an edit ends at the
        // asset's last frames, because the next start would have an empty range to be drawn from.
        for (int i = 0, n = chance(0.5) ? 0 : uniform(1, 3); i < n && frame + 1 < asset.frameCount; ++i) {
            PitchEdit e;
            e.start = span(frame, std::min(asset.frameCount - 1, frame + 1000));
            // An end past the start means that no edit is empty, and the cap keeps it inside the
            // asset.
            e.end = span(e.start + 1, std::min(asset.frameCount, e.start + 50000));
            e.centre = real(0, 140);
            e.shift = real(-24, 24);
            e.straighten = real(0, 1);
            e.vibrato = real(0, 2);
            // The upper limit is the edit's own length plus one second of the asset: 1000 frames
            // at 48000 allow up to 49000.
            e.transition = span(0, (e.end - e.start) + asset.sampleRate);
            // The next edit starts here or later, which keeps edits sorted and free of overlap.
            frame = e.end;
            r.pitchEdits.push_back(e);
        }
        return r;
    }

    domain::MidiSource midiSource() {
        using namespace quorl::domain;
        MidiSource m;
        m.id = freshId("m");
        m.lengthTicks = span(1, 200000);
        // One source in five never calls edit(), and an edited one can still end up with no notes,
        // so both forms of an empty source occur.
        if (chance(0.8)) {
            auto& notes = m.notes.edit().notes;
            for (int i = 0, n = uniform(0, 30); i < n; ++i) {
                MidiNote note;
                note.id = freshId("n");
                note.channel = static_cast<std::uint8_t>(uniform(0, 15));
                note.pitch = static_cast<std::uint8_t>(uniform(0, 127));
                note.velocity = static_cast<std::uint8_t>(uniform(1, 127));
                note.start = span(0, m.lengthTicks - 1);
                // Start plus length stays within the source, as for unlooped clips.
                note.length = span(1, m.lengthTicks - note.start);
                std::uint64_t tick = 0;
                for (int b = 0, bends = chance(0.6) ? 0 : uniform(1, 3); b < bends; ++b) {
                    // The step may be 0, so bend points are in order but can share a tick. They
                    // are not held to the note's length.
                    tick += span(0, 500);
                    note.bend.push_back(PitchPoint{tick, real(-48, 48), curve()});
                }
                note.muted = chance(0.2);
                notes.push_back(std::move(note));
            }
        }
        // Counting upwards gives sorted lanes with no controller twice. At 3 percent of 130, a
        // source has about four lanes.
        for (int controller = 0; controller < 130; ++controller) {
            if (!chance(0.03)) continue;
            ControllerLane lane;
            lane.controller = static_cast<std::uint16_t>(controller);
            const int highest = controller == kControllerPitchBend ? 16383 : 127;
            std::uint64_t tick = 0;
            for (int i = 0, n = uniform(1, 5); i < n; ++i) {
                // A jump is a second point on the tick of the one before. It is allowed only when
                // the previous two points do not already share that tick, so a tick holds at most
                // two.
                const bool jump = i > 0 && lane.points.size() >= 1 &&
                                  (lane.points.size() < 2 || lane.points[lane.points.size() - 2].tick != tick) &&
                                  chance(0.3);
                if (!jump && i > 0) tick = std::min(m.lengthTicks - 1, tick + span(1, 1000));
                // The tick was held back by the source's end and did not move, so another point
                // would be a repeat that the jump rule did not grant. In a source of length 1 a
                // lane therefore ends after one or two points, both on tick 0.
                if (i > 0 && !jump && lane.points.back().tick == tick) break;
                lane.points.push_back(ControllerPoint{tick, static_cast<std::uint16_t>(uniform(0, highest)), curve()});
            }
            m.controllers.push_back(std::move(lane));
        }
        return m;
    }

    void processors(domain::ProjectState& s, const std::vector<domain::Track>& ranked, int trackCount) {
        using namespace quorl::domain;
        static const char* effects[] = {"stock:effect:eq", "clap:effect:com.example.comp",
                                        "vst3:effect:0123456789abcdefABCDEF0123456789", "aufx:dely:appl"};
        std::vector<ProcessorInstance> all;
        // rank limits the sidechain sources to tracks and buses ranked before the owner; the first
        // track gets none. Instruments take no sidechains at all.
        auto addPlugin = [&](const EntityId& owner, std::size_t rank, bool instrument) {
            ProcessorInstance p;
            p.id = freshId("p");
            p.trackId = owner;
            p.kind = kProcessorKindPlugin;
            p.name = text(1, 8);
            p.bypassed = chance(0.3);
            p.plugin = instrument ? "stock:instrument:poly" : effects[pick(0, std::size(effects))];
            // Half of the states end in separator characters and a backslash, to mix with the text
            // form's own syntax.
            p.state = plainText(0, 10) + (chance(0.5) ? "\\=|;:," : "");
            if (!instrument) {
                for (std::size_t k = 0; k < rank && p.sidechains.size() < 3; ++k) {
                    if (chance(0.2)) p.sidechains.push_back(SidechainSource{ranked[k].id, static_cast<std::uint8_t>(uniform(0, 3))});
                }
            }
            all.push_back(std::move(p));
        };
        for (std::size_t rank = 0; rank < ranked.size(); ++rank) {
            const Track& t = ranked[rank];
            const bool isTrack = static_cast<int>(rank) < trackCount;
            bool hasSampler = false;
            for (int i = 0, n = uniform(0, 3); i < n; ++i) {
                // 0 is a trim, 1 a sampler, 2 an instrument and 3 an effect. A sampler on a bus or
                // a second one on a track falls through to an effect, and so does an instrument on
                // a bus.
                const int kind = uniform(0, 3);
                if (kind == 0) {
                    ProcessorInstance trim;
                    trim.id = freshId("p");
                    trim.trackId = t.id;
                    trim.kind = kProcessorKindTrim;
                    trim.name = text(1, 8);
                    trim.bypassed = chance(0.3);
                    trim.parameters.push_back(ProcessorParameter{freshId("q"), "gain_db", real(-24, 24)});
                    all.push_back(std::move(trim));
                } else if (kind == 1 && isTrack && !hasSampler) {
                    hasSampler = true;
                    ProcessorInstance sampler;
                    sampler.id = freshId("p");
                    sampler.trackId = t.id;
                    sampler.kind = kProcessorKindSampler;
                    sampler.name = text(1, 8);
                    sampler.plugin = "sampler";
                    sampler.state = "src:" + plainText(1, 6) + "|root:60\\";
                    all.push_back(std::move(sampler));
                } else {
                    addPlugin(t.id, rank, kind == 2 && isTrack);
                }
            }
        }
        // The master comes after every rank, so passing the full size lets any track or bus be its
        // sidechain source.
        if (chance(0.5)) addPlugin(EntityId(kMasterTrackId), ranked.size(), false);
        // Sidechain sources are unique per (track, input).
        for (ProcessorInstance& p : all) {
            std::vector<SidechainSource> unique;
            for (const SidechainSource& source : p.sidechains) {
                if (std::find(unique.begin(), unique.end(), source) == unique.end()) unique.push_back(source);
            }
            p.sidechains = std::move(unique);
        }
        shuffle(all);  // chains interleave in the one list
        s.processors = std::move(all);
    }

    void macrosAndLanes(domain::ProjectState& s, const std::vector<domain::Track>& ranked) {
        using namespace quorl::domain;
        // These pointers lead into s.processors, so that list must not grow or be reordered while
        // they are in use.
        std::vector<const ProcessorInstance*> plugins;
        for (const ProcessorInstance& p : s.processors) {
            if (p.kind == kProcessorKindPlugin) plugins.push_back(&p);
        }
        for (int i = 0, n = plugins.empty() ? 0 : uniform(0, 2); i < n; ++i) {
            Macro m;
            m.id = freshId("M");
            m.name = plainText(1, 64);
            m.value = real(0, 1);
            for (int k = 0, targets = uniform(0, 3); k < targets; ++k) {
                // The key is the loop counter, so a macro's targets differ even when the same
                // plugin is drawn twice.
                MacroTarget target{plugins[pick(0, plugins.size())]->id, std::to_string(k), real(0, 1), real(0, 1)};
                m.targets.push_back(std::move(target));
            }
            s.macros.push_back(std::move(m));
        }
        // Ticks rise by at least 1, so no two points of a lane share one. The result may be empty.
        auto points = [&](double lo, double hi) {
            std::vector<AutomationPoint> out;
            std::uint64_t tick = span(0, 100);
            for (int i = 0, n = uniform(0, 5); i < n; ++i) {
                out.push_back(AutomationPoint{tick, real(lo, hi), chance(0.5) ? 0.0 : real(-3, 3)});
                tick += span(1, 10000);
            }
            return out;
        };
        auto lane = [&](const EntityId& owner, std::uint8_t kind, double lo, double hi) {
            AutomationLane l;
            l.id = freshId("l");
            l.trackId = owner;
            l.kind = kind;
            l.points = points(lo, hi);
            return l;
        };
        std::vector<AutomationLane> lanes;
        for (const Track& t : ranked) {
            if (chance(0.3)) lanes.push_back(lane(t.id, kLaneTrackGain, -144, 24));
            if (chance(0.3)) lanes.push_back(lane(t.id, kLaneTrackPan, -1, 1));
        }
        for (const ProcessorInstance& p : s.processors) {
            if (p.kind == kProcessorKindPlugin && chance(0.3)) {
                // The lane takes its owner from the processor, which makes a plugin on the master
                // get its lane there too. Plugin values run from 0 to 1, while the sampler's
                // cutoff below runs from 20 to 20000.
                AutomationLane l = lane(p.trackId, kLaneDeviceParameter, 0, 1);
                l.processorId = p.id;
                l.key = std::to_string(uniform(0, 999));
                lanes.push_back(std::move(l));
            } else if (p.kind == kProcessorKindSampler && chance(0.5)) {
                AutomationLane l = lane(p.trackId, kLaneDeviceParameter, 20, 20000);
                l.processorId = p.id;
                l.key = "cutoff";
                lanes.push_back(std::move(l));
            }
        }
        for (const Send& send : s.sends) {
            if (!chance(0.3)) continue;
            AutomationLane l = lane(send.trackId, kLaneSendLevel, -144, 24);
            l.sendId = send.id;
            lanes.push_back(std::move(l));
        }
        const EntityId master(kMasterTrackId);
        if (chance(0.5)) lanes.push_back(lane(master, kLaneMasterVolume, -144, 24));
        for (const Macro& m : s.macros) {
            if (!chance(0.5)) continue;
            AutomationLane l = lane(master, kLaneMacroValue, 0, 1);
            l.macroId = m.id;
            lanes.push_back(std::move(l));
        }
        // The reader rebuilds track lanes (gain, pan) ahead of the others.
        std::stable_partition(lanes.begin(), lanes.end(), [](const AutomationLane& l) {
            return l.kind == kLaneTrackGain || l.kind == kLaneTrackPan;
        });
        s.automation = std::move(lanes);
    }

    // Changes ranked and not s.tracks, which is still empty at this point.
    void busSources(domain::ProjectState& s, std::vector<domain::Track>& ranked, int trackCount) {
        using namespace quorl::domain;
        std::vector<const ProcessorInstance*> instruments;
        for (const ProcessorInstance& p : s.processors) {
            // Instruments are recognised by the same text that addPlugin() gives them; the two
            // have to change together.
            if (p.plugin == "stock:instrument:poly") instruments.push_back(&p);
        }
        if (instruments.empty()) return;
        std::uint32_t pair = 0;
        // Starting at trackCount reaches the buses alone. pair grows with each source handed out,
        // so two buses never share a number, even when they draw different instruments.
        for (std::size_t i = static_cast<std::size_t>(trackCount); i < ranked.size() && pair < 15; ++i) {
            if (chance(0.5)) ranked[i].source = InstrumentOutput{instruments[pick(0, instruments.size())]->id, ++pair};
        }
    }

    void metadata(domain::ProjectState& s) {
        // Half of the projects keep their metadata untouched.
        if (chance(0.5)) return;
        auto& fields = s.metadata.fields;
        if (chance(0.7)) fields["title"] = {"T " + plainText(1, 10)};
        if (chance(0.7)) {
            auto& artists = fields["artist"];
            // An artist field can hold several values, and their order is part of the data.
            for (int i = 0, n = uniform(1, 3); i < n; ++i) artists.push_back(plainText(1, 6) + "\xc3\xa9");
        }
        for (int i = 0, n = uniform(0, 2); i < n; ++i) {
            s.metadata.pictures.push_back(domain::MetadataPicture{text(1, 10), chance(0.5) ? "image/png" : "image/jpeg",
                                                                  static_cast<std::uint8_t>(uniform(0, 20)), plainText(0, 8)});
        }
    }

    void freezes(domain::ProjectState& s, std::vector<domain::Track>& ranked, int trackCount) {
        using namespace quorl::domain;
        for (int i = 0; i < trackCount; ++i) {
            if (!chance(0.2)) continue;
            // Looks for a bus whose source is a processor on this track. Such a track is left
            // unfrozen, which is why busSources() has to run first.
            bool feedsOutputs = false;
            for (const Track& bus : ranked) {
                if (!bus.source) continue;
                for (const ProcessorInstance& p : s.processors) {
                    if (p.id == bus.source->processorId && p.trackId == ranked[i].id) feedsOutputs = true;
                }
            }
            if (feedsOutputs) continue;
            const AudioAsset& asset = s.assets[pick(0, s.assets.size())];
            // The second value stays below the asset's frame count, so it always points at an
            // existing frame.
            ranked[i].frozen = FrozenAudio{asset.id, span(0, asset.frameCount - 1)};
        }
    }

    std::mt19937_64 random_;
    int serial_ = 0;
};

} // namespace quorl::adapters::testing
