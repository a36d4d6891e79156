/*
 * Builds a playable demo song in a session: a synthesized drum loop, keys and bass parts, and a
 * track with an instrument and an arpeggio effect. The build goes through named commits, and later
 * ones refer to tracks, clips and sources by ids that earlier ones set up, so their order matters.
 * The drums are rendered to floats, encoded as 16-bit WAV and written to a file, which is then
 * imported; a file already there is reused. Presets are applied in callbacks once the plug-ins
 * have loaded, which may be after the build has returned.
 */
#include "studio/model/session/documents/DemoSession.h"

#include "studio/model/values/AutomationParameter.h"
#include "studio/model/text/Localized.h"
#include "studio/model/seams/DurableFile.h"
#include "studio/model/session/Session.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <system_error>

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

constexpr const char* drumsTrack = "track-demo-drums";
constexpr const char* keysTrack = "track-demo-keys";
constexpr const char* bassTrack = "track-demo-bass";
constexpr const char* harmelTrack = "track-demo-harmel";
// The voices' lengths are frame counts chosen for this rate, and writeDrumLoop passes 48000 to the
// file separately, so these must change together.
constexpr double rate = 48000.0;

// A beat is the note named by the denominator: in 6/8 an eighth, with six to the bar. A
// denominator of zero counts as 1, avoiding a division by zero.
std::int64_t beatTicks(const MusicalClock& clock) {
    return MusicalClock::ticksPerWhole / std::max(clock.denominator(), 1);
}
std::int64_t barTicks(const MusicalClock& clock) { return beatTicks(clock) * std::max(clock.numerator(), 1); }

// One 32-bit xorshift generator for the whole loop, so the loop is the same on every machine.
struct Noise {
    // The seed must not be zero, because xorshift would then return zero forever.
    std::uint32_t x = 0x9E3779B9u;
    // Scales the 32-bit state to roughly -1 to 1; a state of 2147483648 gives 0.
    float next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return float(double(x) / 4294967296.0 * 2.0 - 1.0);
    }
};

// Adds to what is already in the loop, so overlapping hits sum and may pass 1.0; the encoder turns
// the level down later. The start must not be negative. A tail that reaches the end of the loop is
// cut, not wrapped to the beginning.
void addKick(DemoSession::DrumLoop& loop, std::int64_t at, double gain) {
    const auto total = std::int64_t(loop.left.size());
    double phase = 0.0;
    // The decays advance by one constant factor a frame, the same curve as e^(-k t).
    const double sweepStep = std::exp(-32.0 / rate), bodyStep = std::exp(-7.5 / rate);
    double sweep = 1.0, body = 1.0;
    for (std::int64_t n = 0; n < 21600 && at + n < total; ++n, sweep *= sweepStep, body *= bodyStep) {
        // The pitch falls from 136 Hz towards 46 Hz. Summing the phase frame by frame keeps the
        // wave continuous while the frequency moves.
        phase += 2.0 * std::numbers::pi * (46.0 + 90.0 * sweep) / rate;
        // A click over the first 90 frames, under 2 ms, fading in a straight line from 0.35.
        const double click = n < 90 ? 0.35 * (1.0 - double(n) / 90.0) : 0.0;
        const double value = (click + body * std::sin(phase)) * gain;
        loop.left[std::size_t(at + n)] += float(value);
        loop.right[std::size_t(at + n)] += float(value);
    }
}

// Mixes a decaying tone with decaying noise for up to 12480 frames, 0.26 s. One noise value is
// drawn per frame written, so moving, adding or shortening a hit changes the noise of each later
// snare and hat.
void addSnare(DemoSession::DrumLoop& loop, Noise& noise, std::int64_t at, double gain) {
    const auto total = std::int64_t(loop.left.size());
    double previous = 0.0;
    const double toneStep = std::exp(-28.0 / rate), noiseStep = std::exp(-17.0 / rate);
    double toneDecay = 1.0, noiseDecay = 1.0;
    for (std::int64_t n = 0; n < 12480 && at + n < total; ++n, toneDecay *= toneStep, noiseDecay *= noiseStep) {
        const double t = double(n) / rate;
        const double tone = std::sin(1168.672467135403 * t) * toneDecay;
        const double z = noise.next();
        // Subtracting part of the previous noise value thins out the low frequencies, so the noise
        // sits above the tone.
        const double value = (0.55 * tone + 0.55 * (z - 0.6 * previous) * noiseDecay) * gain;
        previous = z;
        loop.left[std::size_t(at + n)] += float(value * 0.96);
        loop.right[std::size_t(at + n)] += float(value);
    }
}

void addHat(DemoSession::DrumLoop& loop, Noise& noise, std::int64_t at, double gain, bool open) {
    const auto total = std::int64_t(loop.left.size());
    // An open hat lasts 0.32 s with a slow decay, a closed one 0.06 s with a fast one.
    const std::int64_t frames = open ? 15360 : 2880;
    const double decay = open ? 9.0 : 70.0;
    double previous = 0.0;
    const double step = std::exp(-decay / rate);
    double envelope = 1.0;
    for (std::int64_t n = 0; n < frames && at + n < total; ++n, envelope *= step) {
        const double z = noise.next();
        // The full previous value is subtracted here, against 0.6 of it in the snare, which leaves
        // a brighter sound. The weaker left channel places it to the right.
        const double value = (z - previous) * envelope * 0.22 * gain;
        previous = z;
        loop.left[std::size_t(at + n)] += float(value * 0.78);
        loop.right[std::size_t(at + n)] += float(value);
    }
}

// WAV numbers are little-endian; writing byte by byte gives that on any machine. The buffer must
// already be large enough.
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = std::uint8_t(value & 0xff);
    bytes[at + 1] = std::uint8_t(value >> 8);
}
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t((value >> (8 * i)) & 0xff);
}

} // namespace

// ---------------------------------------------------------------- WAV files

std::vector<std::uint8_t> WaveWriter::encode(const std::vector<float>& left, const std::vector<float>& right,
                                             std::int64_t sampleRate) {
    // The left channel sets the length: a longer right channel is cut, a shorter one refused
    // before it could be read past its end.
    const std::size_t frames = left.size();
    if (right.size() < frames) throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                                       "The right channel is shorter than the left");
    // The RIFF size field holds 36 + the data bytes, and the byte rate four bytes a frame.
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    // Checked before any narrowing to 32 bits. At most 1073741814 frames pass, and a rate below
    // 2^30 keeps four times the rate within 32 bits.
    if (std::uint64_t(frames) > (limit - 36) / 4 || sampleRate <= 0 || sampleRate >= (std::int64_t(1) << 30))
        throw std::system_error(std::make_error_code(std::errc::file_too_large),
                                "The audio doesn't fit a WAV file's size fields");
    float peak = 0.0f;
    // With the running peak listed first, a NaN sample never compares greater and so cannot become
    // the peak.
    for (std::size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    if (frames == 0) peak = 1.0f;
    // Loud audio is turned down to a peak of 0.89, quiet audio is never raised. A peak of 1.2
    // gives a scale of about 24302; a peak of 0.5 keeps 32767. The first case also avoids dividing
    // by zero for silence.
    const double scale = peak <= 0.001f ? 32767.0 : 32767.0 * std::min(0.89 / double(peak), 1.0);

    std::vector<std::uint8_t> bytes(44 + frames * 4);
    const auto data = std::uint32_t(frames * 4);
    std::copy_n("RIFF", 4, bytes.begin());
    put32(bytes, 4, 36 + data);
    std::copy_n("WAVEfmt ", 8, bytes.begin() + 8);
    // The format chunk: 16 bytes long, PCM, two channels, then the rate, bytes per second, bytes
    // per frame and bits per sample.
    put32(bytes, 16, 16);
    put16(bytes, 20, 1);
    put16(bytes, 22, 2);
    put32(bytes, 24, std::uint32_t(sampleRate));
    put32(bytes, 28, std::uint32_t(sampleRate * 4));
    put16(bytes, 32, 4);
    put16(bytes, 34, 16);
    std::copy_n("data", 4, bytes.begin() + 36);
    put32(bytes, 40, data);
    const auto sample = [scale](float value) {
        const double scaled = std::round(double(value) * scale); // halves away from zero
        // Non-finite values become silence before the conversion, since turning NaN into an
        // integer is undefined.
        return std::uint16_t(std::int16_t(std::clamp(std::isfinite(scaled) ? scaled : 0.0, -32768.0, 32767.0)));
    };
    // Samples alternate left and right after the 44-byte header: frame 1 puts left at byte 48 and
    // right at 50.
    for (std::size_t i = 0; i < frames; ++i) {
        put16(bytes, 44 + i * 4, sample(left[i]));
        put16(bytes, 46 + i * 4, sample(right[i]));
    }
    return bytes;
}

void WaveWriter::write(const std::vector<float>& left, const std::vector<float>& right, std::int64_t sampleRate,
                       const fs::path& to) {
    const auto bytes = encode(left, right, sampleRate);
    // A failed write becomes an exception, which build turns into a notice.
    if (auto error = writeDurably(to, bytes.data(), bytes.size())) throw std::system_error(error, to.string());
}

// ---------------------------------------------------------------- the parts

std::vector<NoteWrite> DemoSession::keysPart(const MusicalClock& clock) {
    // Each row is one bar's chord as MIDI keys. The four rows play twice to fill eight bars and
    // line up with the four bass roots.
    static constexpr int chords[4][5] = {
        {57, 60, 64, 67, 71}, {53, 57, 60, 64, 69}, {55, 60, 64, 67, 71}, {55, 59, 62, 64, 69}};
    const std::int64_t beat = beatTicks(clock), bar = barTicks(clock);
    std::vector<NoteWrite> notes;
    for (int i = 0; i < 8; ++i) {
        for (int t = 0; t < 5; ++t) {
            const int pitch = chords[i % 4][t];
            const std::string tail = std::to_string(i) + "-a-" + std::to_string(t);
            // Each voice starts 18 ticks after the one before and a little softer, like a strum:
            // the fifth is 72 ticks late at velocity 76. The bar and voice numbers keep the note
            // ids unique.
            notes.push_back({"demo-keys-" + tail, pitch, 92 - 4 * t, bar * i + 18 * t, beat + beat / 2, std::nullopt});
        }
        for (int t = 0; t < 5; ++t) {
            const int pitch = chords[i % 4][t];
            const std::string tail = std::to_string(i) + "-b-" + std::to_string(t);
            // The chord returns two and a half beats into the bar, softer. Multiplying before
            // halving keeps the half beat exact even if a beat had an odd number of ticks.
            notes.push_back({"demo-keys-" + tail, pitch, 74 - 3 * t, bar * i + (5 * beat) / 2 + 18 * t,
                             beat + beat / 2, std::nullopt});
        }
    }
    return notes;
}

std::vector<NoteWrite> DemoSession::bassPart(const MusicalClock& clock) {
    static constexpr int roots[4] = {45, 41, 48, 43};
    const std::int64_t beat = beatTicks(clock), bar = barTicks(clock);
    std::vector<NoteWrite> notes;
    for (int i = 0; i < 8; ++i) {
        const int root = roots[i % 4];
        const std::string head = "demo-bass-" + std::to_string(i) + "-";
        const std::int64_t start = bar * i;
        // The root holds for a beat and a half, its octave fills the half beat before beat four,
        // and the root returns exactly as the octave ends.
        notes.push_back({head + "0", root, 110, start, (3 * beat) / 2, std::nullopt});
        notes.push_back({head + "1", root + 12, 88, start + beat * 2 + beat / 2, beat / 2, std::nullopt});
        notes.push_back({head + "2", root, 100, start + 3 * beat, (3 * beat) / 4, std::nullopt});
    }
    return notes;
}

// ---------------------------------------------------------------- the drum loop

DemoSession::DrumLoop DemoSession::renderDrumLoop(const MusicalClock& clock) {
    // Audio frames per tick, from the clock's first tempo segment if it has one, otherwise from
    // the tempo at 960 ticks a quarter. At 96 BPM that is 48000 * 60 / 92160 = 31.25, making a
    // quarter-note beat 30000 frames.
    const double perTick = clock.segments().empty()
                               ? rate * 60.0 / (clock.tempo() * 960.0)
                               : clock.segments().front().samplesPerTick;
    const double beat = perTick * (3840.0 / double(std::max(clock.denominator(), 1)));
    const double bar = clock.samplesPerBar();
    // A negative length becomes an empty loop, in which the voices write nothing.
    const auto frames = std::size_t(std::max(0.0, bar * 4.0));
    DrumLoop loop{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    // One generator serves all four bars, so the order of the snare and hat calls below is part of
    // the sound.
    Noise noise;
    const auto at = [](double position) { return std::int64_t(position); };
    for (int k = 0; k < 4; ++k) {
        const double s = bar * k;
        addKick(loop, at(s), 0.95);
        addKick(loop, at(s + 1.5 * beat), 0.7 * 0.95);
        addKick(loop, at(s + 2 * beat), 0.95 * 0.95);
        // The extra kick half a beat before the bar line comes in the second and fourth bars only.
        if (k == 1 || k == 3) addKick(loop, at(s + 3.5 * beat), 0.6 * 0.95);
        addSnare(loop, noise, at(s + beat), 0.9);
        addSnare(loop, noise, at(s + 3 * beat), 0.95);
        addSnare(loop, noise, at(s + 2.75 * beat), 0.22);
        // Hats fall on every half beat, softer between the beats. Only the last one of the loop is
        // open; with 30000 frames a beat in 4/4 it has 15000 frames left of its 15360, so the
        // loop's end trims it.
        for (int h = 0; h < 8; ++h)
            addHat(loop, noise, at(s + 0.5 * h * beat), h % 2 == 0 ? 1.0 : 0.62, k == 3 && h == 7);
    }
    return loop;
}

fs::path DemoSession::writeDrumLoop(const MusicalClock& clock) {
    const fs::path folder = Session::applicationSupport() / "Demo" / "v1";
    const fs::path file = folder / "Demo Drums.wav";
    std::error_code error;
    // Anything longer than a bare 44-byte header is reused, whatever clock is passed. A change to
    // the rendering therefore shows only under a new folder or file name. A missing file sets the
    // error and falls through to rendering.
    if (const auto size = fs::file_size(file, error); !error && size > 44) return file;
    const DrumLoop loop = renderDrumLoop(clock);
    fs::create_directories(folder, error);
    if (error) throw std::system_error(error, folder.string());
    WaveWriter::write(loop.left, loop.right, 48000, file);
    return file;
}

// ---------------------------------------------------------------- building

void DemoSession::build(Session& session) {
    // Must match the tempo committed below, since the loop and all note positions are computed
    // from this clock.
    const MusicalClock clock(96.0, 4, 4, {});
    // Audio positions are in frames and MIDI positions in ticks: bar counts frames, eightBars
    // counts ticks, and the two must not be mixed.
    const auto bar = std::int64_t(clock.samplesPerBar());
    const std::int64_t eightBars = barTicks(clock) * 8;

    if (!session.demoCommit(localized("Tempo"), [](const Engine& e, std::uint64_t b) { return e.setTempo(96.0, b); }))
        return;

    bool drums = true;
    fs::path loop;
    // Failing to write the drums costs only the drums, and the rest of the song is still built. A
    // refused import further down ends the build instead.
    try {
        loop = writeDrumLoop(clock);
    } catch (const std::exception& failure) {
        session.show(localized("Couldn't create the demo drums: ") + failure.what(), Notice::Tone::warning);
        drums = false;
    }
    if (drums) {
        if (!session.demoCommit(localized("Import Drums"), [&](const Engine& e, std::uint64_t b) {
                return e.importAudio(loop, drumsTrack, localized("Drums"), 0, b);
            }))
            return;
        // The import is given no clip id, so the new clip is found by its track. Its id is copied
        // because the next commit may replace the clips this reference points to.
        const auto& clips = session.state().audioClips.notes();
        const auto first = std::find_if(clips.begin(), clips.end(),
                                        [](const AudioClip& clip) { return clip.trackID == drumsTrack; });
        if (first != clips.end()) {
            const std::string clipID = first->id;
            // The loop is four bars long; a second copy at bar four covers the eight bars of the
            // other parts.
            session.demoCommit(localized("Duplicate Clip"), [&](const Engine& e, std::uint64_t b) {
                return e.duplicateClips({ClipPlacement{clipID, drumsTrack, bar * 4}}, {"clip-demo-drums-2"}, false, b);
            });
        }
    }

    const auto newTrack = [&](const char* id, const std::string& name) {
        session.demoCommit(localized("New Track"), [&](const Engine& e, std::uint64_t b) {
            return e.addTrack(id, name, NewTrack::instrument, b);
        });
    };
    newTrack(keysTrack, localized("Keys"));
    newTrack(bassTrack, localized("Bass"));
    const auto newClip = [&](const char* track, const char* clip, const char* source) {
        session.demoCommit(localized("New MIDI Clip"), [&](const Engine& e, std::uint64_t b) {
            return e.createMidiClip(track, clip, source, 0, eightBars, b);
        });
    };
    // Clips come before notes, because writeNotes addresses the sources named here.
    newClip(keysTrack, "clip-demo-keys", "midi-source-demo-keys");
    newClip(bassTrack, "clip-demo-bass", "midi-source-demo-bass");
    const auto addNotes = [&](const char* source, const std::vector<NoteWrite>& notes) {
        session.demoCommit(localized("Add Notes"), [&](const Engine& e, std::uint64_t b) {
            return e.writeNotes(source, notes, {}, b);
        });
    };
    addNotes("midi-source-demo-keys", keysPart(clock));
    addNotes("midi-source-demo-bass", bassPart(clock));

    const auto pan = [&](const char* track, double value) {
        session.demoCommit(localized("Pan"), [&](const Engine& e, std::uint64_t b) { return e.setPan(track, value, b); });
    };
    const auto volume = [&](const char* track, double dB) {
        session.demoCommit(localized("Volume"), [&](const Engine& e, std::uint64_t b) { return e.setGain(track, dB, b); });
    };
    pan(keysTrack, -0.18);
    const std::int64_t barT = barTicks(clock);
    // The keys rise from -24 to -3 dB over two bars, hold until bar six, dip to -9 at bar seven
    // and are back at -3 by bar eight.
    const std::vector<AutomationPoint> points = {
        {0, -24.0, 0.0}, {barT * 2, -3.0, 0.0}, {barT * 6, -3.0, 0.0}, {barT * 7, -9.0, 0.0}, {barT * 8, -3.0, 0.0}};
    session.demoCommit(localized("Automation"), [&](const Engine& e, std::uint64_t b) {
        return e.setAutomation("lane-demo-keys-gain", keysTrack, AutomationParameter::gain(), points, b);
    });
    volume(keysTrack, -3.0);
    volume(bassTrack, -1.5);
    volume(drumsTrack, -2.0);
    newTrack(harmelTrack, localized("Harmel Arp"));
    volume(harmelTrack, -10.0);
    pan(harmelTrack, 0.25);

    const std::pair<const char*, const char*> devices[] = {{"stock:instrument:fenra", "Fenra Bell"},
                                                           {"stock:note-effect:harmel", "Live Arpeggio"}};
    for (const auto& [identifier, presetName] : devices) {
        const auto& components = PluginCatalogStore::shared().components();
        const auto component = std::find_if(components.begin(), components.end(),
                                            [&wanted = identifier](const PluginComponent& c) { return c.identifier == wanted; });
        // A device missing from the catalog is skipped, and the demo goes on without it.
        if (component == components.end()) continue;
        const auto deviceID = session.devices().addPlugin(*component, harmelTrack, false);
        if (!deviceID) continue;
        // The callback may run after the session is destroyed; the guarded pointer then reads null
        // and nothing is touched.
        QPointer<Session> guard(&session);
        const std::string wanted = presetName;
        const std::string id = *deviceID;
        session.plugins().whenLoaded(id, [guard, id, wanted] {
            if (!guard) return;
            Session& s = *guard;
            const auto presets = s.engine().pluginPresets(id);
            const auto preset = std::find_if(presets.begin(), presets.end(), [&](const Engine::PluginPreset& p) {
                // Matches the end of the name, so a preset listed with a prefix before "Fenra
                // Bell" is found too. The size check comes first, since the subtraction would wrap
                // on a shorter name.
                return p.name.size() >= wanted.size() && p.name.compare(p.name.size() - wanted.size(), wanted.size(), wanted) == 0;
            });
            if (preset == presets.end()) return;
            // This may run long after the build: an edit the user made meanwhile must keep the
            // document dirty, so only a document still as the build left it counts as saved.
            const bool untouched = !s.isDirty();
            if (!s.devices().loadPluginPreset(id, preset->index)) return;
            // The preset's state is committed before the document is marked saved, so that this
            // edit counts as part of the saved demo.
            s.devices().commitPluginState(id);
            if (untouched) s.markSaved();
        });
    }

    auto automation = session.visibleAutomation();
    automation[keysTrack] = AutomationParameter::gain();
    session.setVisibleAutomation(std::move(automation));
    // Follows all the direct commits, so the finished demo opens without unsaved changes.
    session.markSaved();

    Selection selection = session.selection();
    selection.trackIDs = {keysTrack};
    selection.primaryTrackID = keysTrack;
    session.setSelection(std::move(selection));
    // The loop range is in frames, like the audio clips, and covers the same eight bars as the
    // MIDI clips.
    session.transport().setLoop(FrameRange{0, bar * 8}, true);
    session.arrangementViewport().zoomToFit(bar * 8);
    if (!Session::snapshotLaunch)
        session.show(localized("Demo loaded. Press Space to play."), Notice::Tone::success);
}

} // namespace quorl::studio
