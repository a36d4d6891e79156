// The 96 sounds of "Mavil Classic". Each names only what it changes from the classic
// defaults, since loading resets every value first. Sound notes above the authored ones say
// what each is meant to be.

#include "core/stock/mavil/ClassicPresets.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace quorl::stock::mavil {

namespace {

// The shape that picks FM ratio slot k: the engine reads the slot as shape / 100 * 14.999, so the
// value sits half a percent inside the slot, clear of either edge.
constexpr double fmShape(int k) { return 0.5 + (k * 100.0) / 14.999; }

using Pair = std::pair<const char*, double>;

} // namespace

std::vector<Preset> classicPresets() {
    std::vector<Preset> list;
    list.reserve(kClassicPresetCount);
    const auto add = [&list](const char* category, const char* name, std::initializer_list<Pair> pairs) {
        Preset preset;
        preset.name = name;
        preset.category = category;
        preset.values.reserve(pairs.size());
        for (const auto& [key, value] : pairs) preset.values.emplace_back(key, value);
        list.push_back(std::move(preset));
    };

    // ---- Bass
    // A round sine an octave down, mono with a touch of glide, dry: the floor under a mix.
    add("Bass", "Deep Sub", {
        {"a.shape", 0}, {"a.octave", -1}, {"filter", 2}, {"cutoff", 500}, {"resonance", 0}, {"amp.attack", 2},
        {"amp.release", 120}, {"drift", 0}, {"fx.halo", 0}, {"voice.mode", 1}, {"voice.glide", 20}});
    // Two saws an octave down, slightly apart, a short filter blip on every note.
    add("Bass", "Classic Saw Bass", {
        {"a.octave", -1}, {"b.on", 1}, {"b.octave", -1}, {"b.fine", -8}, {"cutoff", 700}, {"resonance", 30},
        {"fenvamount", 45}, {"fenv.decay", 300}, {"amp.release", 120}, {"fx.halo", 0}, {"filter", 1},
        {"heat", 20}, {"amp.attack", 2}, {"voice.mode", 1}, {"voice.glide", 15}});
    add("Bass", "Acid Line", {
        {"a.octave", -1}, {"cutoff", 360}, {"resonance", 82}, {"heat", 35}, {"fenvamount", 70},
        {"fenv.decay", 180}, {"fenv.sustain", 0}, {"fvelocity", 60}, {"amp.release", 60}, {"voice.mode", 2},
        {"voice.glide", 70}, {"fx.halo", 0}, {"fx.trails", 15}, {"fx.trailsnote", 10}});
    // Three detuned saws and a second oscillator an octave down; a slow LFO opens and closes the filter.
    add("Bass", "Drift Unison Bass", {
        {"a.octave", -1}, {"a.unison", 3}, {"b.on", 1}, {"b.octave", -1}, {"b.fine", -10}, {"cutoff", 250},
        {"resonance", 20}, {"mod1.source", 2}, {"mod1.dest", 14}, {"mod1.amount", 30}, {"lfo2.rate", 0.15},
        {"amp.release", 200}, {"fx.halo", 0}, {"fenvamount", 30}, {"amp.attack", 5}});
    // A unity-ratio FM tone whose brightness falls fast after the attack, mono and bouncy.
    add("Bass", "Rubber FM Bass", {
        {"a.engine", 2}, {"a.shape", fmShape(1)}, {"a.warp", 40}, {"a.octave", -1}, {"mod1.source", 3},
        {"mod1.dest", 7}, {"mod1.amount", 35}, {"menv.decay", 250}, {"filter", 2}, {"cutoff", 2500},
        {"amp.decay", 600}, {"amp.sustain", 60}, {"amp.release", 90}, {"voice.mode", 1}, {"fx.halo", 0}});
    // A plucked string an octave down, round and short.
    add("Bass", "Upright Bass", {
        {"a.engine", 3}, {"a.shape", 80}, {"a.warp", 65}, {"a.octave", -1}, {"filter", 0}, {"cutoff", 2200},
        {"amp.decay", 3000}, {"amp.sustain", 25}, {"amp.release", 200}, {"voice.velocity", 0}, {"fx.halo", 8},
        {"fenvamount", 20}, {"amp.attack", 3}});
    // A plucked string doubled an octave down, rounder and longer than the upright.
    add("Bass", "Fingered Electric", {
        {"a.engine", 3}, {"a.shape", 55}, {"a.warp", 60}, {"a.octave", -1}, {"b.on", 1}, {"b.octave", -1},
        {"b.level", 45}, {"cutoff", 2500}, {"resonance", 10}, {"amp.decay", 2500}, {"amp.sustain", 50},
        {"amp.release", 120}, {"voice.velocity", 20}, {"fx.halo", 0}, {"fenvamount", 25}, {"amp.attack", 2}});
    // A driven saw bass whose resonant filter swings on the eighth-note LFO.
    add("Bass", "Wobble", {
        {"a.octave", -1}, {"a.unison", 2}, {"cutoff", 350}, {"resonance", 55}, {"heat", 30},
        {"mod1.source", 1}, {"mod1.dest", 14}, {"mod1.amount", 55}, {"lfo1.sync", 5}, {"lfo1.delay", 0},
        {"voice.mode", 1}, {"fx.halo", 0}, {"filter", 1}, {"fenvamount", 20}, {"amp.attack", 5},
        {"mod2.source", 1}, {"mod2.dest", 16}, {"mod2.amount", 20}});
    // A sine with the sub under it and a quick filter pluck.
    add("Bass", "Pluck Sub", {
        {"a.shape", 0}, {"sub", 40}, {"cutoff", 1200}, {"fenvamount", 60}, {"fenv.decay", 150},
        {"amp.decay", 800}, {"amp.sustain", 60}, {"amp.attack", 1}, {"voice.mode", 1}});
    // A heavily driven saw with a long decay, a quick downward pitch drop at each start and legato glide.
    add("Bass", "Growl Glide Bass", {
        {"a.octave", -1}, {"heat", 60}, {"cutoff", 900}, {"resonance", 30}, {"mod1.source", 3},
        {"mod1.dest", 0}, {"mod1.amount", 12}, {"menv.decay", 60}, {"amp.decay", 2500}, {"amp.sustain", 70},
        {"amp.release", 150}, {"voice.mode", 2}, {"voice.glide", 90}, {"fx.halo", 0}, {"fenvamount", 45},
        {"amp.attack", 3}});

    // ---- Lead
    // The house lead: two saws, a gentle filter envelope, late vibrato, glide and a short echo.
    add("Lead", "Mavil Lead", {
        {"a.unison", 2}, {"a.detune", 10}, {"b.on", 1}, {"b.fine", 9}, {"cutoff", 3200}, {"resonance", 30},
        {"fenvamount", 35}, {"vibrato", 14}, {"lfo1.delay", 400}, {"voice.mode", 2}, {"voice.glide", 40},
        {"fx.trails", 20}, {"fx.halo", 20}, {"filter", 1}, {"amp.attack", 5}, {"amp.decay", 600},
        {"lfo1.rate", 5}});
    // A square wave with a square an octave down, a little drive and late vibrato.
    add("Lead", "Square Lead", {
        {"a.shape", 100}, {"a.warp", 50}, {"cutoff", 4000}, {"resonance", 20}, {"amp.attack", 3},
        {"amp.release", 180}, {"vibrato", 12}, {"lfo1.delay", 300}, {"voice.mode", 1}, {"voice.glide", 25},
        {"fx.trails", 15}, {"fx.halo", 18}, {"b.on", 1}, {"b.shape", 100}, {"b.octave", -1}, {"b.level", 40},
        {"heat", 10}, {"fenvamount", 25}, {"amp.decay", 400}});
    // A driven, resonant saw stack whose warp the LFO keeps twisting.
    add("Lead", "Warp Scream", {
        {"a.warp", 50}, {"a.unison", 3}, {"a.detune", 20}, {"heat", 70}, {"cutoff", 3000}, {"resonance", 40},
        {"mod1.source", 1}, {"mod1.dest", 7}, {"mod1.amount", 35}, {"lfo1.rate", 6}, {"lfo1.delay", 200},
        {"voice.mode", 2}, {"voice.glide", 60}, {"fx.halo", 20}, {"b.on", 1}, {"b.warp", 70}, {"b.unison", 3},
        {"b.fine", -12}, {"amp.attack", 5}, {"amp.decay", 2000}});
    // A pure sine with a faint octave above, slow vibrato and an echo.
    add("Lead", "Soft Sine Lead", {
        {"a.shape", 0}, {"filter", 0}, {"amp.attack", 20}, {"amp.release", 300}, {"vibrato", 18},
        {"lfo1.delay", 350}, {"lfo1.rate", 5.5}, {"voice.mode", 2}, {"voice.glide", 50}, {"fx.trails", 25},
        {"fx.halo", 30}, {"b.on", 1}, {"b.shape", 0}, {"b.level", 20}, {"amp.decay", 500}});
    add("Lead", "Supersaw Lead", {
        {"a.unison", 7}, {"a.detune", 30}, {"a.spread", 90}, {"b.on", 1}, {"b.unison", 5}, {"b.octave", 1},
        {"b.level", 40}, {"b.detune", 25}, {"cutoff", 9000}, {"fx.trails", 25}, {"fx.halo", 25}});
    // A narrow pulse and a pulse an octave up, no filter, quick vibrato: an old console voice.
    add("Lead", "Chip Lead", {
        {"a.shape", 75}, {"a.warp", 25}, {"filter", 0}, {"amp.attack", 0.5}, {"amp.decay", 200},
        {"amp.sustain", 70}, {"vibrato", 20}, {"lfo1.delay", 250}, {"lfo1.rate", 7}, {"voice.mode", 1},
        {"b.on", 1}, {"b.shape", 50}, {"b.octave", 1}, {"b.level", 25}, {"fx.trails", 20}});
    // A sine through a soft low-pass that follows the key, with a breath of noise and vibrato.
    add("Lead", "Whistle", {
        {"a.shape", 0}, {"noise", 6}, {"noisecolor", 80}, {"filter", 2}, {"cutoff", 3000}, {"resonance", 40},
        {"keytrack", 100}, {"amp.attack", 40}, {"amp.release", 250}, {"vibrato", 16}, {"lfo1.delay", 200},
        {"voice.mode", 2}, {"voice.glide", 35}, {"fx.halo", 35}, {"amp.decay", 300}});
    // Two saws that slide a long way between notes.
    add("Lead", "Portamento Saw", {
        {"a.unison", 2}, {"a.detune", 8}, {"cutoff", 2800}, {"resonance", 25}, {"amp.release", 220},
        {"voice.mode", 2}, {"voice.glide", 180}, {"vibrato", 8}, {"fx.trails", 20}, {"fx.halo", 22},
        {"fenvamount", 30}, {"amp.attack", 8}, {"amp.decay", 500}, {"fenv.decay", 600}});

    // ---- Pad
    add("Pad", "Mavil Halo Pad", {
        {"a.unison", 4}, {"a.detune", 16}, {"b.on", 1}, {"b.engine", 1}, {"b.shape", 40}, {"b.warp", 50},
        {"b.fine", 9}, {"b.unison", 3}, {"orbit", 10}, {"cutoff", 2400}, {"resonance", 25},
        {"amp.attack", 900}, {"amp.decay", 1500}, {"amp.release", 2500}, {"mod1.source", 2}, {"mod1.dest", 14},
        {"mod1.amount", 15}, {"fx.ensemble", 40}, {"fx.halo", 45}, {"fx.halodecay", 5}, {"fx.halosize", 85},
        {"drift", 25}});
    // Three detuned saws and a second oscillator, slow attack, gently breathing filter, chorus.
    add("Pad", "Warm Analog Pad", {
        {"a.unison", 3}, {"a.detune", 14}, {"b.on", 1}, {"b.fine", -9}, {"b.level", 30}, {"cutoff", 1400},
        {"resonance", 15}, {"amp.attack", 700}, {"amp.decay", 1200}, {"amp.sustain", 60},
        {"amp.release", 1800}, {"fx.ensemble", 35}, {"fx.halo", 40}, {"drift", 20}, {"filter", 1},
        {"fenvamount", 15}, {"fenv.attack", 400}, {"mod1.source", 2}, {"mod1.dest", 14}, {"mod1.amount", 10},
        {"lfo2.rate", 0.25}});
    // A bright pulse with an FM partial at three times the pitch, slow attack and a wide hall.
    add("Pad", "Glass Pad", {
        {"a.shape", 20}, {"b.on", 1}, {"b.engine", 2}, {"b.shape", fmShape(5)}, {"b.warp", 30},
        {"b.level", 20}, {"cutoff", 5000}, {"amp.attack", 500}, {"amp.sustain", 50}, {"amp.release", 2200},
        {"fx.ensemble", 30}, {"fx.halo", 50}, {"drift", 15}});
    // A low, detuned saw stack and a spectral layer under a closed filter that drifts slowly.
    add("Pad", "Dark Cinematic", {
        {"a.unison", 2}, {"a.detune", 20}, {"a.octave", -1}, {"b.on", 1}, {"b.engine", 1}, {"b.shape", 70},
        {"b.level", 10}, {"cutoff", 220}, {"resonance", 30}, {"amp.attack", 1500}, {"amp.release", 3000},
        {"mod1.source", 2}, {"mod1.dest", 14}, {"mod1.amount", 20}, {"lfo2.rate", 0.08}, {"fx.halo", 40},
        {"fx.halodecay", 7}, {"drift", 20}, {"fenvamount", 20}});
    // Detuned saws through the formant filter on an open A, with chorus.
    add("Pad", "Choir Aahs", {
        {"a.unison", 3}, {"a.detune", 12}, {"filter", 6}, {"vowel", 0}, {"resonance", 40}, {"amp.attack", 400},
        {"amp.release", 1200}, {"vibrato", 10}, {"lfo1.delay", 500}, {"fx.ensemble", 30}, {"fx.halo", 45},
        {"b.on", 1}, {"b.shape", 30}, {"amp.decay", 1000}});
    // The same choir on a closed U vowel, softer.
    add("Pad", "Ooh Choir", {
        {"a.unison", 3}, {"a.detune", 10}, {"a.shape", 30}, {"filter", 6}, {"vowel", 90}, {"resonance", 35},
        {"amp.attack", 450}, {"amp.release", 1300}, {"vibrato", 9}, {"lfo1.delay", 500}, {"fx.ensemble", 30},
        {"fx.halo", 45}, {"b.on", 1}, {"b.shape", 20}, {"amp.decay", 1000}});
    // Saws and dark noise under a filter that rises and falls like a breath.
    add("Pad", "Breathing Pad", {
        {"noise", 15}, {"noisecolor", 40}, {"cutoff", 1000}, {"resonance", 20}, {"mod1.source", 2},
        {"mod1.dest", 14}, {"mod1.amount", 35}, {"lfo2.rate", 0.2}, {"lfo2.shape", 0}, {"amp.attack", 800},
        {"amp.release", 2000}, {"fx.halo", 45}, {"fenvamount", 10}, {"amp.decay", 1500}});
    // A bowed string with a spectral layer an octave up, chorused, in a long hall.
    add("Pad", "Shimmer Strings", {
        {"a.engine", 6}, {"a.shape", 20}, {"a.warp", 40}, {"b.on", 1}, {"b.engine", 1}, {"b.octave", 1},
        {"b.shape", 60}, {"b.level", 25}, {"filter", 0}, {"amp.attack", 600}, {"amp.release", 2000},
        {"fx.ensemble", 40}, {"fx.halo", 55}, {"fx.halodecay", 6}});
    // Two spectral oscillators whose shape the slow LFO keeps moving.
    add("Pad", "Evolving Spectral", {
        {"a.engine", 1}, {"a.shape", 30}, {"a.warp", 20}, {"mod1.source", 2}, {"mod1.dest", 4},
        {"mod1.amount", 40}, {"lfo2.rate", 0.1}, {"cutoff", 3000}, {"amp.attack", 1000}, {"amp.release", 2500},
        {"drift", 20}, {"fx.halo", 50}, {"b.on", 1}, {"b.engine", 1}, {"b.shape", 70}, {"b.warp", 40},
        {"b.level", 25}});
    // Filtered noise and a spectral layer that swell in and hang in a long hall.
    add("Pad", "Frozen Air", {
        {"a.engine", 5}, {"a.shape", 60}, {"a.warp", 40}, {"filter", 4}, {"cutoff", 2500}, {"resonance", 50},
        {"amp.attack", 2000}, {"amp.sustain", 100}, {"amp.release", 4000}, {"glow", 40}, {"fx.halo", 60},
        {"fx.halodecay", 9}, {"b.on", 1}, {"b.engine", 1}, {"b.shape", 85}, {"b.warp", 60}});

    // ---- Keys
    add("Keys", "Electric Piano", {
        {"a.engine", 2}, {"a.shape", fmShape(1)}, {"a.warp", 25}, {"mod1.source", 3}, {"mod1.dest", 7},
        {"mod1.amount", 45}, {"menv.decay", 700}, {"menv.release", 400}, {"b.on", 1}, {"b.engine", 2},
        {"b.shape", fmShape(14)}, {"b.warp", 15}, {"b.level", 25}, {"mod2.source", 3}, {"mod2.dest", 8},
        {"mod2.amount", 30}, {"filter", 2}, {"cutoff", 6000}, {"amp.attack", 1}, {"amp.decay", 2200},
        {"amp.sustain", 0}, {"amp.release", 450}, {"voice.velocity", 85}, {"mod3.source", 2},
        {"mod3.dest", 18}, {"mod3.amount", 12}, {"lfo2.rate", 5}, {"lfo2.shape", 0}, {"fx.ensemble", 25},
        {"drift", 4}});
    // The FM electric piano darker: a softer tine, the filter lower, a longer decay.
    add("Keys", "Mellow Tine Piano", {
        {"a.engine", 2}, {"a.shape", fmShape(1)}, {"a.warp", 15}, {"mod1.source", 3}, {"mod1.dest", 7},
        {"mod1.amount", 30}, {"menv.decay", 600}, {"b.on", 1}, {"b.engine", 2}, {"b.shape", fmShape(14)},
        {"b.warp", 8}, {"b.level", 15}, {"filter", 2}, {"cutoff", 2500}, {"amp.decay", 2600},
        {"amp.sustain", 0}, {"amp.release", 500}, {"voice.velocity", 75}, {"fx.ensemble", 20}, {"fx.halo", 20}});
    // A driven, reedy FM electric piano with a tremolo.
    add("Keys", "Reed Drive Piano", {
        {"a.engine", 2}, {"a.shape", fmShape(1)}, {"a.warp", 45}, {"heat", 40}, {"mod1.source", 3},
        {"mod1.dest", 7}, {"mod1.amount", 40}, {"menv.decay", 500}, {"mod2.source", 2}, {"mod2.dest", 18},
        {"mod2.amount", 30}, {"lfo2.rate", 5.5}, {"cutoff", 4000}, {"amp.decay", 2000}, {"amp.sustain", 10},
        {"amp.release", 300}, {"voice.velocity", 80}, {"fx.halo", 15}});
    // A rounded plucked string like a felt-hammered upright.
    add("Keys", "Felt Keys", {
        {"a.engine", 3}, {"a.shape", 95}, {"a.warp", 85}, {"filter", 0}, {"cutoff", 3000}, {"amp.decay", 2500},
        {"amp.sustain", 30}, {"amp.release", 400}, {"voice.velocity", 0}, {"fx.halo", 30}, {"amp.attack", 2}});
    // A bright pulse with a two-times FM partial whose edge falls after the attack.
    add("Keys", "Bright Keys", {
        {"a.shape", 60}, {"b.on", 1}, {"b.engine", 2}, {"b.shape", fmShape(3)}, {"b.level", 30},
        {"cutoff", 7000}, {"amp.decay", 1800}, {"amp.sustain", 20}, {"amp.release", 300},
        {"voice.velocity", 55}, {"fx.halo", 20}, {"amp.attack", 1}, {"mod1.source", 3}, {"mod1.dest", 8},
        {"mod1.amount", 30}, {"menv.decay", 300}});
    // A bright percussive keyboard with a snappy filter envelope that follows velocity.
    add("Keys", "Snap Keys", {
        {"a.shape", 70}, {"cutoff", 1500}, {"resonance", 35}, {"fenvamount", 75}, {"fenv.decay", 220},
        {"fenv.sustain", 0}, {"fvelocity", 80}, {"amp.decay", 1200}, {"amp.sustain", 0}, {"amp.release", 200},
        {"voice.velocity", 65}, {"fx.halo", 15}, {"amp.attack", 0.5}});
    // Three sine oscillators at the fundamental, an octave above and below, full sustain.
    add("Keys", "Drawbar Organ", {
        {"a.shape", 0}, {"b.on", 1}, {"b.shape", 0}, {"b.octave", 1}, {"b.fine", 0}, {"b.level", 20},
        {"c.on", 1}, {"c.shape", 0}, {"c.octave", -1}, {"c.level", 15}, {"filter", 0}, {"amp.attack", 2},
        {"amp.sustain", 100}, {"amp.release", 60}, {"fx.ensemble", 30}, {"fx.halo", 20}, {"a.level", 25}});
    // Sines at the fundamental, the octave and the twelfth, with a rotating pan.
    add("Keys", "Jazz Organ", {
        {"a.shape", 0}, {"b.on", 1}, {"b.shape", 0}, {"b.octave", 1}, {"b.fine", 0}, {"b.level", 20},
        {"c.on", 1}, {"c.shape", 0}, {"c.octave", 1}, {"c.semi", 7}, {"c.level", 15}, {"filter", 0},
        {"amp.attack", 2}, {"amp.sustain", 50}, {"amp.release", 80}, {"mod1.source", 1}, {"mod1.dest", 17},
        {"mod1.amount", 30}, {"lfo1.rate", 6.5}, {"lfo1.delay", 0}, {"fx.halo", 18}, {"fx.ensemble", 20}});
    // Two reedy pulses beating against each other, with chorus.
    add("Keys", "Accordion", {
        {"a.shape", 70}, {"a.warp", 85}, {"b.on", 1}, {"b.fine", 12}, {"b.level", 10}, {"cutoff", 400},
        {"amp.attack", 30}, {"amp.release", 120}, {"fx.ensemble", 20}, {"fx.halo", 20}, {"fenvamount", 10}});

    // ---- Mallets
    add("Mallets", "Marimba", {
        {"a.engine", 4}, {"a.shape", 0}, {"a.warp", 38}, {"filter", 0}, {"amp.attack", 0.5},
        {"amp.decay", 3000}, {"amp.sustain", 0}, {"amp.release", 700}, {"voice.velocity", 40}, {"fx.halo", 15}});
    // A modal bar and a second bar, long ring and a tremolo.
    add("Mallets", "Vibraphone", {
        {"a.engine", 4}, {"a.shape", 20}, {"a.warp", 45}, {"filter", 0}, {"amp.attack", 0.5},
        {"amp.decay", 7000}, {"amp.sustain", 0}, {"amp.release", 1500}, {"mod1.source", 2}, {"mod1.dest", 18},
        {"mod1.amount", 25}, {"lfo2.rate", 5}, {"voice.velocity", 20}, {"fx.halo", 30}, {"b.on", 1},
        {"b.engine", 4}, {"b.shape", 60}, {"b.level", 30}});
    // A bright modal bar two octaves up.
    add("Mallets", "Glockenspiel", {
        {"a.engine", 4}, {"a.shape", 70}, {"a.warp", 60}, {"a.octave", 2}, {"filter", 0}, {"amp.attack", 0.5},
        {"amp.decay", 5000}, {"amp.sustain", 30}, {"amp.release", 1200}, {"fx.halo", 30},
        {"voice.velocity", 10}});
    // A long-ringing modal tube with a second partial.
    add("Mallets", "Tubular Bells", {
        {"a.engine", 4}, {"a.shape", 90}, {"a.warp", 80}, {"filter", 0}, {"amp.attack", 0.5},
        {"amp.decay", 9000}, {"amp.sustain", 20}, {"amp.release", 3000}, {"fx.halo", 35}, {"b.on", 1},
        {"b.engine", 4}, {"b.shape", 40}, {"b.level", 40}, {"voice.velocity", 35}});
    // A soft-struck modal bowl that rings a long time with a slight wobble.
    add("Mallets", "Glass Bowl", {
        {"a.engine", 4}, {"filter", 0}, {"amp.attack", 30}, {"amp.decay", 10000},
        {"amp.sustain", 50}, {"amp.release", 3500}, {"vibrato", 6}, {"lfo1.rate", 3}, {"fx.halo", 40},
        {"a.warp", 70}});
    // A short, woody modal tine.
    add("Mallets", "Kalimba", {
        {"a.engine", 4}, {"filter", 0}, {"amp.attack", 0.5}, {"amp.decay", 3000}, {"amp.sustain", 25},
        {"voice.velocity", 50}, {"amp.release", 600}, {"a.warp", 45}});
    // A small bright tine an octave up.
    add("Mallets", "Music Box", {
        {"a.engine", 4}, {"a.shape", 80}, {"a.warp", 55}, {"a.octave", 1}, {"filter", 0}, {"amp.attack", 0.5},
        {"amp.decay", 3500}, {"amp.sustain", 20}, {"amp.release", 900}, {"fx.halo", 35},
        {"voice.velocity", 30}});
    // A modal bell an octave up, softened by a filter.
    add("Mallets", "Celesta", {
        {"a.engine", 4}, {"a.shape", 60}, {"a.octave", 1}, {"filter", 2}, {"cutoff", 12000},
        {"amp.attack", 0.5}, {"amp.decay", 3500}, {"amp.sustain", 30}, {"amp.release", 800},
        {"voice.velocity", 40}, {"a.warp", 55}});
    // A one-and-a-half ratio FM tone, short and hollow, with an echo.
    add("Mallets", "Steel Drum", {
        {"a.engine", 2}, {"a.shape", fmShape(2)}, {"a.warp", 35}, {"filter", 0}, {"amp.attack", 0.5},
        {"amp.decay", 900}, {"amp.sustain", 0}, {"fx.halo", 25}, {"voice.velocity", 45}, {"fx.trails", 15}});
    // A 3.5 ratio FM bell with a long ring.
    add("Mallets", "FM Bell", {
        {"a.engine", 2}, {"a.shape", fmShape(6)}, {"a.warp", 40}, {"filter", 0}, {"amp.attack", 0.5},
        {"amp.decay", 1500}, {"amp.sustain", 0}, {"amp.release", 2500}, {"fx.halo", 40},
        {"voice.velocity", 40}});

    // ---- Plucks
    // A plucked string, warm and full.
    add("Plucks", "Nylon Guitar", {
        {"a.engine", 3}, {"a.shape", 95}, {"a.warp", 85}, {"filter", 0}, {"cutoff", 5000}, {"amp.decay", 3000},
        {"amp.sustain", 30}, {"voice.velocity", 0}, {"fx.halo", 20}, {"fenvamount", 15}});
    // A brighter plucked string, longer ring.
    add("Plucks", "Steel Guitar", {
        {"a.engine", 3}, {"a.shape", 95}, {"a.warp", 100}, {"filter", 0}, {"amp.decay", 3500},
        {"amp.sustain", 20}, {"voice.velocity", 0}, {"fx.halo", 20}});
    // A bright plucked string with a touch of amp warmth, light chorus and a short echo.
    add("Plucks", "Clean Electric Guitar", {
        {"a.engine", 3}, {"a.shape", 100}, {"a.warp", 100}, {"heat", 20}, {"cutoff", 16000}, {"amp.decay", 3000},
        {"amp.sustain", 100}, {"amp.release", 250}, {"fx.ensemble", 10}, {"fx.trails", 15}, {"fx.halo", 20},
        {"fenvamount", 20}, {"amp.attack", 1}});
    // Two plucked strings an octave apart, slightly detuned and spread.
    add("Plucks", "12-String", {
        {"a.engine", 3}, {"a.shape", 100}, {"a.warp", 65}, {"b.on", 1}, {"b.engine", 3}, {"b.octave", 1},
        {"b.shape", 100}, {"b.warp", 65}, {"b.fine", 6}, {"b.level", 50}, {"filter", 0}, {"amp.decay", 3500},
        {"amp.sustain", 20}, {"amp.release", 300}, {"fx.halo", 22}, {"a.pan", -20}, {"b.pan", 20}});
    // A plucked string with a long ring and a hall.
    add("Plucks", "Harp", {
        {"a.engine", 3}, {"a.shape", 95}, {"a.warp", 90}, {"filter", 0}, {"amp.decay", 4000},
        {"amp.sustain", 25}, {"amp.release", 1500}, {"voice.velocity", 0}, {"fx.halo", 35}});
    // A bright, long-ringing plucked string, unfiltered, with a little drive for its twang.
    add("Plucks", "Koto", {
        {"a.engine", 3}, {"a.shape", 100}, {"a.warp", 95}, {"heat", 25}, {"filter", 0}, {"cutoff", 4000},
        {"amp.decay", 2500}, {"amp.sustain", 100}, {"fenvamount", 20}});
    // Short plucked strings with a snap: the mod envelope lifts each onset and falls away in 0.6 s.
    add("Plucks", "Pizzicato Strings", {
        {"a.engine", 3}, {"a.shape", 100}, {"a.warp", 70}, {"filter", 0}, {"cutoff", 3500}, {"amp.decay", 1200},
        {"amp.sustain", 35}, {"fx.ensemble", 20}, {"fx.halo", 30}, {"mod1.source", 3}, {"mod1.dest", 18},
        {"mod1.amount", 100}, {"menv.decay", 600}});
    // Two saws with a fast filter pluck and an echo.
    add("Plucks", "Synth Pluck", {
        {"a.unison", 2}, {"a.detune", 10}, {"cutoff", 900}, {"resonance", 35}, {"fenvamount", 65},
        {"fenv.decay", 200}, {"fenv.sustain", 0}, {"amp.decay", 1000}, {"amp.sustain", 30}, {"fx.trails", 25},
        {"fx.halo", 25}, {"fvelocity", 50}, {"amp.attack", 1}});
    // A two-times FM pluck, short and bell-like, with an echo.
    add("Plucks", "Bell Pluck", {
        {"a.engine", 2}, {"a.shape", fmShape(3)}, {"a.warp", 30}, {"filter", 0}, {"amp.attack", 0.5},
        {"amp.decay", 1000}, {"amp.sustain", 0}, {"fx.trails", 20}, {"fx.halo", 25}});
    add("Plucks", "Harpsichord", {
        {"a.engine", 3}, {"a.shape", 100}, {"a.warp", 50}, {"b.on", 1}, {"b.engine", 3}, {"b.octave", 1},
        {"b.shape", 100}, {"b.warp", 45}, {"b.level", 35}, {"filter", 0}, {"amp.decay", 3000},
        {"amp.sustain", 0}, {"amp.release", 150}, {"voice.velocity", 20}, {"fx.halo", 20}});

    // ---- Strings
    add("Strings", "String Ensemble", {
        {"a.engine", 6}, {"a.shape", 0}, {"a.warp", 50}, {"a.level", 70}, {"a.pan", -35}, {"b.on", 1},
        {"b.engine", 6}, {"b.shape", 22}, {"b.warp", 55}, {"b.fine", 7}, {"b.level", 60}, {"b.pan", 35},
        {"c.on", 1}, {"c.engine", 6}, {"c.shape", 10}, {"c.warp", 45}, {"c.fine", -6}, {"c.level", 55},
        {"filter", 0}, {"amp.attack", 260}, {"amp.decay", 800}, {"amp.sustain", 100}, {"amp.release", 700},
        {"vibrato", 12}, {"lfo1.rate", 5.3}, {"lfo1.delay", 450}, {"drift", 12}, {"voice.velocity", 35},
        {"fx.ensemble", 25}, {"fx.halo", 40}});
    // A bowed string with vibrato and legato glide.
    add("Strings", "Violin", {
        {"a.engine", 6}, {"a.shape", 50}, {"filter", 0}, {"amp.attack", 120}, {"amp.sustain", 95},
        {"amp.release", 400}, {"vibrato", 16}, {"lfo1.rate", 5.5}, {"lfo1.delay", 300}, {"voice.mode", 2},
        {"voice.glide", 40}, {"fx.halo", 30}, {"amp.decay", 400}});
    // A darker bowed string.
    add("Strings", "Viola", {
        {"a.engine", 6}, {"filter", 2}, {"cutoff", 5000}, {"amp.attack", 150}, {"amp.sustain", 95},
        {"amp.release", 450}, {"vibrato", 14}, {"lfo1.delay", 350}, {"voice.mode", 2}, {"voice.glide", 45},
        {"fx.halo", 30}, {"amp.decay", 400}});
    // A bowed string an octave down.
    add("Strings", "Cello", {
        {"a.engine", 6}, {"a.shape", 15}, {"a.octave", -1}, {"filter", 2}, {"cutoff", 4000},
        {"amp.attack", 180}, {"amp.sustain", 95}, {"amp.release", 500}, {"vibrato", 13}, {"lfo1.delay", 400},
        {"voice.mode", 2}, {"voice.glide", 50}, {"fx.halo", 30}, {"amp.decay", 500}});
    // A bowed string two octaves down, full-bodied, with vibrato.
    add("Strings", "Double Bass (Arco)", {
        {"a.engine", 6}, {"a.shape", 0}, {"a.octave", -2}, {"filter", 2}, {"cutoff", 8000},
        {"amp.attack", 200}, {"amp.sustain", 95}, {"amp.release", 500}, {"vibrato", 16}, {"voice.mode", 2},
        {"fx.halo", 25}});
    // Bowed strings an octave down, doubled and chorused.
    add("Strings", "Cello Section", {
        {"a.engine", 6}, {"a.octave", -1}, {"a.unison", 2}, {"filter", 0}, {"amp.attack", 250},
        {"amp.sustain", 60}, {"amp.release", 700}, {"vibrato", 9}, {"lfo1.delay", 400}, {"fx.ensemble", 25},
        {"fx.halo", 40}, {"b.on", 1}, {"b.engine", 6}, {"b.shape", 35}, {"b.warp", 50}});
    // Bowed strings that swell in slowly and sustain.
    add("Strings", "Slow Strings", {
        {"a.engine", 6}, {"a.unison", 2}, {"filter", 0}, {"amp.attack", 1200}, {"amp.sustain", 70},
        {"amp.release", 1800}, {"vibrato", 8}, {"fx.ensemble", 30}, {"fx.halo", 45}, {"drift", 15}});
    // Short, bowed strings that stop quickly.
    add("Strings", "Staccato Strings", {
        {"a.engine", 6}, {"filter", 0}, {"amp.attack", 10}, {"amp.decay", 500}, {"amp.sustain", 60},
        {"amp.release", 150}, {"voice.velocity", 50}});
    // A detuned saw stack with chorus and a slowly moving filter.
    add("Strings", "Synth Strings", {
        {"a.unison", 4}, {"a.detune", 18}, {"a.spread", 80}, {"cutoff", 2000}, {"amp.attack", 350},
        {"amp.release", 900}, {"fx.ensemble", 45}, {"fx.halo", 35}, {"b.on", 1}, {"b.shape", 70},
        {"b.warp", 20}, {"b.level", 25}, {"drift", 15}, {"fenvamount", 20}, {"mod1.source", 2},
        {"mod1.dest", 14}, {"mod1.amount", 15}, {"lfo2.rate", 0.3}});

    // ---- Brass
    add("Brass", "Brass Section", {
        {"a.unison", 3}, {"a.detune", 9}, {"b.on", 1}, {"b.fine", -6}, {"cutoff", 900}, {"resonance", 15},
        {"fenvamount", 55}, {"fenv.attack", 60}, {"fenv.decay", 400}, {"fenv.sustain", 45}, {"amp.attack", 40},
        {"amp.decay", 500}, {"amp.sustain", 85}, {"amp.release", 250}, {"vibrato", 10}, {"lfo1.delay", 500},
        {"fvelocity", 40}, {"fx.halo", 25}});
    // A single saw with a brassy filter envelope and vibrato.
    add("Brass", "Trumpet", {
        {"cutoff", 1500}, {"fenvamount", 40}, {"fenv.attack", 30}, {"fenv.decay", 300}, {"fenv.sustain", 60},
        {"amp.attack", 25}, {"amp.sustain", 90}, {"amp.release", 150}, {"vibrato", 10}, {"lfo1.delay", 350},
        {"voice.mode", 2}, {"voice.glide", 20}, {"fx.halo", 25}, {"amp.decay", 400}});
    // A dark, hollow brass: a narrow pulse under a low filter that swells slowly.
    add("Brass", "French Horn", {
        {"a.shape", 85}, {"cutoff", 250}, {"fenvamount", 30}, {"fenv.attack", 80}, {"fenv.sustain", 50},
        {"amp.attack", 70}, {"amp.release", 300}, {"vibrato", 6}, {"lfo1.delay", 500}, {"fx.halo", 35}});
    // Two saws with a punchy filter envelope and a little drive.
    add("Brass", "Synth Brass", {
        {"a.unison", 2}, {"a.detune", 12}, {"b.on", 1}, {"b.fine", -5}, {"cutoff", 700}, {"fenvamount", 60},
        {"fenv.attack", 40}, {"fenv.decay", 500}, {"amp.attack", 10}, {"amp.sustain", 55},
        {"amp.release", 250}, {"fx.halo", 25}, {"filter", 1}, {"heat", 5}});

    // ---- Woodwind
    add("Woodwind", "Flute", {
        {"a.shape", 8}, {"noise", 12}, {"noisecolor", 70}, {"mod1.source", 5}, {"mod1.dest", 22},
        {"mod1.amount", 10}, {"amp.attack", 60}, {"amp.decay", 200}, {"amp.sustain", 90}, {"amp.release", 200},
        {"vibrato", 15}, {"lfo1.delay", 250}, {"lfo1.rate", 5}, {"filter", 2}, {"cutoff", 6000},
        {"voice.mode", 2}, {"voice.glide", 30}, {"fx.halo", 30}});
    // A hollow square wave, filtered, with vibrato.
    add("Woodwind", "Clarinet", {
        {"a.shape", 80}, {"a.warp", 30}, {"filter", 2}, {"cutoff", 8000}, {"amp.attack", 40},
        {"amp.release", 150}, {"vibrato", 8}, {"lfo1.delay", 400}, {"voice.mode", 2}, {"voice.glide", 25}});
    // A nasal, narrow pulse under a gentle low-pass, with vibrato.
    add("Woodwind", "Oboe", {
        {"a.shape", 60}, {"a.warp", 70}, {"filter", 2}, {"cutoff", 3000}, {"amp.attack", 35},
        {"amp.release", 150}, {"vibrato", 10}, {"lfo1.delay", 300}, {"voice.mode", 2}, {"voice.glide", 20}});
    // A soft sine with breathy noise under a low filter.
    add("Woodwind", "Pan Flute", {
        {"a.shape", 0}, {"noise", 4}, {"noisecolor", 60}, {"filter", 2}, {"cutoff", 100}, {"amp.attack", 50},
        {"amp.release", 250}, {"vibrato", 7}, {"lfo1.delay", 300}, {"fx.halo", 40}});
    // A reedy pulse with breath, drive and a vowel.
    add("Woodwind", "Breathy Sax", {
        {"a.shape", 65}, {"a.warp", 40}, {"noise", 10}, {"filter", 6}, {"vowel", 40}, {"heat", 25},
        {"amp.attack", 45}, {"amp.release", 200}, {"vibrato", 12}, {"lfo1.delay", 350}, {"voice.mode", 2},
        {"voice.glide", 30}, {"fx.halo", 25}});

    // ---- Arps
    add("Arps", "Mavil Arp Up", {
        {"arp.on", 1}, {"arp.mode", 0}, {"arp.rate", 2}, {"arp.octaves", 2}, {"arp.gate", 50},
        {"cutoff", 1500}, {"resonance", 40}, {"fenvamount", 50}, {"fenv.decay", 180}, {"fenv.sustain", 0},
        {"amp.release", 150}, {"fx.trails", 30}, {"fx.trailsnote", 10}, {"fx.halo", 25}});
    // An up-and-down FM ping over two octaves with a dotted echo.
    add("Arps", "Bouncing Ping", {
        {"arp.on", 1}, {"arp.mode", 2}, {"arp.rate", 2}, {"arp.octaves", 2}, {"a.engine", 2},
        {"a.shape", fmShape(3)}, {"a.warp", 35}, {"filter", 0}, {"amp.decay", 250}, {"amp.sustain", 0},
        {"amp.release", 120}, {"fx.trails", 35}, {"fx.trailsnote", 8}, {"fx.halo", 25}});
    // Modal bells on random notes over three octaves at eighths.
    add("Arps", "Random Bells", {
        {"arp.on", 1}, {"arp.mode", 4}, {"arp.rate", 4}, {"arp.octaves", 3}, {"arp.gate", 90}, {"a.engine", 4},
        {"a.shape", 75}, {"a.warp", 50}, {"filter", 0}, {"amp.decay", 1500}, {"amp.sustain", 30},
        {"amp.release", 800}, {"fx.trails", 25}, {"fx.halo", 35}});
    // Short filtered chords on every eighth.
    add("Arps", "Chord Stabs", {
        {"arp.on", 1}, {"arp.mode", 6}, {"arp.rate", 4}, {"arp.gate", 30}, {"cutoff", 2000}, {"resonance", 25},
        {"fenvamount", 45}, {"fenv.decay", 200}, {"amp.decay", 300}, {"amp.sustain", 0}, {"amp.release", 150},
        {"fx.halo", 25}});
    // A detuned saw chord chopped into short, swung sixteenths, the filter pulsing on the sixteenth.
    add("Arps", "Trance Gate", {
        {"arp.on", 1}, {"arp.mode", 6}, {"arp.rate", 2}, {"arp.gate", 18}, {"arp.swing", 20}, {"a.unison", 1},
        {"a.detune", 22}, {"cutoff", 700}, {"amp.release", 60}, {"fx.trails", 20}, {"fx.halo", 25},
        {"b.on", 1}, {"b.shape", 80}, {"b.octave", 1}, {"filter", 2}, {"heat", 15}, {"mod1.source", 2},
        {"mod1.dest", 14}, {"mod1.amount", 30}, {"lfo2.sync", 3}, {"lfo2.shape", 3}});
    // Fast random blips over four octaves with a resonant filter and echo.
    add("Arps", "Sci-Fi Bleeps", {
        {"arp.on", 1}, {"arp.mode", 4}, {"arp.rate", 0}, {"arp.octaves", 4}, {"a.shape", 100}, {"a.warp", 50},
        {"cutoff", 2500}, {"resonance", 60}, {"amp.decay", 400}, {"amp.sustain", 70}, {"amp.release", 60},
        {"fx.trails", 30}, {"fx.halo", 20}});

    // ---- FX
    // Band-passed noise whose centre drifts on a random LFO; it sustains while held.
    add("FX", "Wind", {
        {"a.engine", 5}, {"a.shape", 30}, {"filter", 4}, {"cutoff", 1500}, {"resonance", 30},
        {"mod1.source", 2}, {"mod1.dest", 14}, {"mod1.amount", 40}, {"lfo2.rate", 0.12}, {"lfo2.shape", 5},
        {"amp.attack", 1500}, {"amp.release", 2500}, {"fx.halo", 50}});
    add("FX", "Riser", {
        {"a.unison", 8}, {"a.detune", 35}, {"filter", 3}, {"cutoff", 120}, {"mod1.source", 3},
        {"mod1.dest", 14}, {"mod1.amount", 80}, {"menv.attack", 6000}, {"menv.decay", 100},
        {"menv.sustain", 100}, {"noise", 20}, {"amp.attack", 4000}, {"amp.release", 1500}, {"fx.halo", 50}});
    // A square whose pitch falls sharply at each start, with an echo.
    add("FX", "Laser Zap", {
        {"a.shape", 100}, {"mod1.source", 3}, {"mod1.dest", 0}, {"mod1.amount", 60}, {"menv.decay", 180},
        {"cutoff", 5000}, {"resonance", 40}, {"amp.decay", 300}, {"amp.sustain", 50}, {"amp.release", 100},
        {"fx.trails", 30}, {"fx.halo", 20}});
    // Noise through a resonant comb that rings at the note.
    add("FX", "Comb Metal", {
        {"a.engine", 5}, {"a.shape", 70}, {"filter", 7}, {"cutoff", 400}, {"resonance", 85}, {"keytrack", 100},
        {"amp.decay", 1500}, {"amp.sustain", 50}, {"amp.release", 800}, {"fx.halo", 35}});
    // Saws through the formant filter whose vowel the eighth-note LFO keeps changing.
    add("FX", "Formant Talker", {
        {"filter", 6}, {"resonance", 45}, {"mod1.source", 1}, {"mod1.dest", 19}, {"mod1.amount", 80},
        {"lfo1.sync", 5}, {"lfo1.delay", 0}, {"amp.release", 300}, {"fx.halo", 25}, {"vowel", 30}});
    // A low saw stack and spectral layer with slow orbit modulation, swelling in; it sustains while held.
    add("FX", "Space Drone", {
        {"a.unison", 3}, {"a.detune", 25}, {"b.on", 1}, {"b.engine", 1}, {"b.octave", -1}, {"b.shape", 80},
        {"b.level", 20}, {"cutoff", 220}, {"amp.attack", 2500}, {"amp.sustain", 100}, {"amp.release", 4000},
        {"lfo2.rate", 0.05}, {"mod1.source", 2}, {"mod1.dest", 13}, {"mod1.amount", 30}, {"orbit", 20},
        {"fx.halo", 40}, {"fx.halodecay", 10}, {"drift", 30}});
    // Spectral and noise oscillators randomly reshaped, with echo and hall.
    add("FX", "Grain Cloud", {
        {"a.engine", 1}, {"a.shape", 30}, {"a.warp", 70}, {"noise", 10}, {"mod1.source", 10}, {"mod1.dest", 4},
        {"mod1.amount", 50}, {"amp.attack", 600}, {"amp.release", 2000}, {"fx.trails", 35}, {"fx.halo", 15},
        {"b.on", 1}, {"b.engine", 5}, {"b.shape", 10}, {"mod2.source", 2}, {"mod2.dest", 22},
        {"mod2.amount", 30}});

    // ---- Mavil
    // A pulse that modulates a second oscillator, the modulation opening and closing as the note blooms.
    add("Mavil", "Seed Bloom", {
        {"a.shape", 40}, {"b.on", 1}, {"b.shape", 60}, {"orbit", 25}, {"sub", 30}, {"mod1.source", 3},
        {"mod1.dest", 13}, {"mod1.amount", 40}, {"menv.decay", 1500}, {"cutoff", 2500}, {"amp.attack", 300},
        {"amp.release", 1200}, {"fx.halo", 40}, {"a.engine", 1}, {"filter", 6}, {"vowel", 70}});
    // A second oscillator an octave up, phase-modulated by the first, slowly churning.
    add("Mavil", "Orbit Tension", {
        {"b.on", 1}, {"b.octave", 1}, {"orbit", 25}, {"mod1.source", 2}, {"mod1.dest", 13},
        {"mod1.amount", 35}, {"lfo2.rate", 0.3}, {"cutoff", 250}, {"resonance", 25},
        {"amp.attack", 150}, {"amp.release", 900}, {"fx.halo", 35}});
    // A spectral choir through a vowel that wanders.
    add("Mavil", "Choir Drift", {
        {"a.unison", 3}, {"filter", 6}, {"vowel", 55}, {"mod1.source", 2}, {"mod1.dest", 19},
        {"mod1.amount", 30}, {"lfo2.rate", 0.2}, {"amp.attack", 500}, {"amp.release", 1500}, {"drift", 35},
        {"fx.ensemble", 30}, {"fx.halo", 50}, {"a.engine", 1}});
    // Two saws under a resonant filter that opens slowly.
    add("Mavil", "Shade Glow", {
        {"b.on", 1}, {"b.level", 10}, {"cutoff", 400}, {"resonance", 20}, {"fenvamount", 40},
        {"fenv.attack", 300}, {"fenv.decay", 1200}, {"fenv.sustain", 30}, {"amp.attack", 200},
        {"amp.release", 900}, {"fx.halo", 40}, {"drift", 10}});
    // Two pulses whose level pulses on the quarter note in a large hall.
    add("Mavil", "Pulse Halo", {
        {"a.shape", 80}, {"a.warp", 90}, {"b.on", 1}, {"b.shape", 90}, {"b.level", 5}, {"cutoff", 300},
        {"mod1.source", 1}, {"mod1.dest", 18}, {"mod1.amount", 60}, {"lfo1.sync", 8}, {"lfo1.delay", 0},
        {"amp.attack", 100}, {"amp.release", 1200}, {"fx.halo", 35}, {"fx.halosize", 90}});
    // A driven saw with the square sub, mono.
    add("Mavil", "Root Heat", {
        {"sub", 50}, {"subshape", 1}, {"heat", 55}, {"cutoff", 800}, {"resonance", 40}, {"fenvamount", 40},
        {"amp.release", 300}, {"fx.halo", 20}, {"voice.mode", 1}});
    add("Mavil", "Trails of Light", {
        {"a.engine", 2}, {"a.shape", fmShape(5)}, {"a.warp", 30}, {"b.on", 1}, {"b.engine", 1},
        {"b.shape", 25}, {"b.level", 40}, {"filter", 0}, {"amp.decay", 1200}, {"amp.sustain", 20},
        {"amp.release", 900}, {"fx.trails", 55}, {"fx.trailsnote", 10}, {"fx.trailsfeedback", 55},
        {"fx.halo", 45}});
    // Two dark spectral layers panned apart and widened, slow in, slow out.
    add("Mavil", "Mist Span", {
        {"a.engine", 1}, {"a.shape", 55}, {"a.warp", 35}, {"b.on", 1}, {"b.engine", 1}, {"b.shape", 75},
        {"b.level", 5}, {"b.pan", 60}, {"a.pan", -60}, {"cutoff", 120}, {"amp.attack", 900},
        {"amp.release", 2500}, {"fx.span", 180}, {"fx.halo", 55}, {"fx.halodecay", 6}});
    return list;
}

} // namespace quorl::stock::mavil
