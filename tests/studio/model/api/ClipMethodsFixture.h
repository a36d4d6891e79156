/*
 * Builds a session with known tracks and clips before each test and gives tests the means to send
 * requests and read back results. SetUp writes a tone to a WAV file, imports it and makes two MIDI
 * clips; `fill` then puts the ids made there into request text, so it needs SetUp to have run.
 * `toneSample` says what the file holds and `samples` what the engine holds, for tests to compare.
 * The sine formula stands in both `toneSample` and `writeTone`, and the two must change together.
 */
#pragma once

#include "tests/studio/model/api/EditMethodsFixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace apitest {

// Audio tracks "A" and "B", a bus, and the instrument track "Keys" last, in that order. "A"
// holds `audio`, a 10 s decoded tone placed at 480000; "Keys" holds `midi` (bar 1) and
// `linked` (bar 2), which share one note source.
class ClipMethodsFixture : public EditMethodsFixture {
protected:
    static constexpr std::int64_t toneFrames = 480000;
    // In frames, so the clip spans 480000 to 960000, and an edge-to-edge copy starts at 960000.
    static constexpr std::int64_t audioStart = 480000;
    static constexpr double pi = 3.14159265358979323846;

    void SetUp() override {
        EditMethodsFixture::SetUp();
        // Tests of `byTracks` count over tracks in this order, so a track added in between changes
        // their expected results.
        a = *session->tracks().addTrack(quorl::studio::NewTrack::audio, std::string("A"));
        b = *session->tracks().addTrack(quorl::studio::NewTrack::audio, std::string("B"));
        bus = *session->tracks().addTrack(quorl::studio::NewTrack::bus);
        keys = *session->tracks().addTrack(quorl::studio::NewTrack::instrument, std::string("Keys"));

        // A failed import ends SetUp here, before `front()` would read an empty list.
        ASSERT_EQ(session->clips().importDecoded({writeTone()}, a, audioStart), 1) << noticeText();
        audio = session->state().audioClips.notes().front().id;
        midi = *session->notes().createMidiClip(keys, 0, 3840, false);
        // `midi` stays at tick 0 and a second clip appears one bar later; the asserts below hold
        // it to the same source.
        session->clips().moveClips({midi}, bar, 0, true, true);
        for (const quorl::studio::MidiClip& clip : session->state().midiClips.notes())
            if (clip.id != midi) linked = clip.id;
        ASSERT_FALSE(linked.empty());
        ASSERT_EQ(session->state().midiClip(linked)->sourceID, session->state().midiClip(midi)->sourceID);
        // Tests start with no clip selected, whatever the steps above left selected.
        selectClips({});
    }

    // The tone's sample i as written: a quarter-scale 440 Hz sine in 16 bits.
    static double toneSample(std::int64_t i) {
        // Rounding to a 16-bit step comes first, as in the file: at frame 900, a crest, 8191.75
        // becomes 8192, giving about 0.25001.
        return std::lround(0.25 * std::sin(2 * pi * 440.0 * double(i) / 48000.0) * 32767.0) / 32767.0;
    }

    // The decoded samples of an audio clip's source from `start`, as the engine holds them.
    std::vector<float> samples(const std::string& clipID, std::int64_t start, std::int64_t count) const {
        const std::string source = clipNamed(clipID).sourceID;
        std::vector<float> out;
        // With one frame to a peak, the peak's high is the sample itself.
        for (const quorl::studio::WavePeak& peak : session->engine().peaks(source, start, 1, count))
            out.push_back(peak.high);
        return out;
    }

    // An unknown id fails the test but still yields an empty clip, so the caller's later checks
    // can run.
    const quorl::studio::AudioClip& clipNamed(const std::string& id) const {
        const auto* found = session->state().audioClip(id);
        EXPECT_NE(found, nullptr) << id;
        static const quorl::studio::AudioClip none{};
        return found != nullptr ? *found : none;
    }

    void selectClips(std::set<std::string> ids) {
        quorl::studio::Selection next = session->selection();
        next.clipIDs = std::move(ids);
        session->setSelection(std::move(next));
    }

    std::filesystem::path takes() const { return session->transport().takeURL(std::nullopt).parent_path(); }
    std::set<std::string> filesInTakes() const {
        std::set<std::string> names;
        std::error_code error;
        // With the error code given, a folder that can't be opened reads as an empty set instead
        // of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(takes(), error))
            names.insert(entry.path().filename().string());
        return names;
    }

    // "$A", "$B", "$U" (bus), "$K" (Keys), "$a" (audio), "$m" (midi), "$l" (linked), "$nan".
    json fill(const std::string& text) const {
        return EditMethodsFixture::fill(
            text, {{"$A", a}, {"$B", b}, {"$U", bus}, {"$K", keys}, {"$a", audio}, {"$m", midi}, {"$l", linked}});
    }
    void expectClientStep(const std::string& label) const {
        EXPECT_EQ(head().label, label);
        EXPECT_EQ(head().origin, "api:ci") << head().label;
    }

    std::string a, b, bus, keys, audio, midi, linked;

private:
    std::filesystem::path writeTone() const {
        const std::filesystem::path file = socketFolder / "Tone.wav";
        std::ofstream out(file, std::ios::binary);
        const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const auto frames = static_cast<std::uint32_t>(toneFrames);
        out.write("RIFF", 4);
        // The bytes after this field: 36 of headers and 480000 * 2 of samples, 960036 in all.
        put32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(1);
        put32(48000);
        put32(96000);
        put16(2);
        put16(16);
        out.write("data", 4);
        put32(frames * 2);
        for (std::uint32_t i = 0; i < frames; ++i)
            put16(std::uint16_t(std::int16_t(std::lround(0.25 * std::sin(2 * pi * 440.0 * double(i) / 48000.0) * 32767.0))));
        return file;
    }
};

} // namespace apitest
