#pragma once

#include "tests/studio/model/session/CommandFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

// A session whose new media go into the fixture's folder, with generated audio placed as clips:
// a click track, a sine, a tone under noise and a stepped "sung" tone.
class ClipAudioFixture : public CommandFixture {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", folder.filePath("data").toUtf8().constData(), 1);
        CommandFixture::SetUp();
        audioTrack = track(NewTrack::audio, "Audio");
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    static constexpr double rate = 48000.0;
    static constexpr double pi = 3.14159265358979323846;

    // A mono 16-bit 48 kHz WAV of `frames` frames, sample i given by `sample` (full scale ±1).
    std::filesystem::path write(const std::string& name, std::uint32_t frames,
                                const std::function<double(std::uint32_t)>& sample) {
        const std::filesystem::path file = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(file, std::ios::binary);
        const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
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
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double v = std::clamp(sample(i), -1.0, 1.0);
            put16(std::uint16_t(std::int16_t(std::lround(v * 32767.0))));
        }
        return file;
    }

    // Short decaying bursts on every beat at `bpm`, louder on each bar's first beat.
    std::filesystem::path clickTrack(double bpm, double seconds, const std::string& name = "click.wav") {
        const double beat = rate * 60.0 / bpm;
        return write(name, std::uint32_t(seconds * rate), [=](std::uint32_t i) {
            const double sinceBeat = std::fmod(double(i), beat);
            const int beatIndex = int(double(i) / beat);
            if (sinceBeat > 1200) return 0.0;
            const double level = beatIndex % 4 == 0 ? 0.9 : 0.5;
            return level * std::exp(-sinceBeat / 200.0) * std::sin(2 * pi * 1500.0 * double(i) / rate);
        });
    }
    std::filesystem::path sine(double hz, double amplitude, double seconds, const std::string& name = "sine.wav") {
        return write(name, std::uint32_t(seconds * rate),
                     [=](std::uint32_t i) { return amplitude * std::sin(2 * pi * hz * double(i) / rate); });
    }
    // Noise alone for the first second, then a tone over the same noise.
    std::filesystem::path noisyTone(double seconds, const std::string& name = "noisy.wav") {
        auto noise = std::make_shared<std::mt19937>(7);
        return write(name, std::uint32_t(seconds * rate), [=](std::uint32_t i) {
            std::uniform_real_distribution<double> hiss(-0.05, 0.05);
            const double tone = i >= 48000 ? 0.4 * std::sin(2 * pi * 440.0 * double(i) / rate) : 0.0;
            return tone + hiss(*noise);
        });
    }
    // A voice-like tone holding MIDI pitch `pitches[k]` for `noteSeconds` each, harmonics included.
    std::filesystem::path sungSteps(const std::vector<double>& pitches, double noteSeconds,
                                    const std::string& name = "sung.wav") {
        const auto perNote = std::uint32_t(noteSeconds * rate);
        auto phase = std::make_shared<double>(0.0);
        return write(name, perNote * std::uint32_t(pitches.size()), [=](std::uint32_t i) {
            const double midi = pitches[std::min<std::size_t>(i / perNote, pitches.size() - 1)];
            const double hz = 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
            *phase += 2 * pi * hz / rate;
            return 0.4 * std::sin(*phase) + 0.15 * std::sin(2 * *phase) + 0.08 * std::sin(3 * *phase);
        });
    }

    // The file placed as one clip on the audio track at `at`; its id.
    std::string place(const std::filesystem::path& file, std::int64_t at = 0) {
        const std::int64_t placed = session->clips().importDecoded({file}, audioTrack, at);
        EXPECT_EQ(placed, 1) << noticeText();
        std::string id;
        for (const auto& clip : session->state().audioClips.notes())
            if (clip.start == at && clip.trackID == audioTrack) id = clip.id;
        EXPECT_FALSE(id.empty());
        return id;
    }
    const quorl::studio::AudioClip& clip(const std::string& id) const {
        const auto* found = session->state().audioClip(id);
        EXPECT_NE(found, nullptr) << id;
        static const quorl::studio::AudioClip none{};
        return found != nullptr ? *found : none;
    }

    // What ffprobe reads of a WAV: "codec,rate,channels,frames"; empty without ffprobe.
    static std::string probe(const std::filesystem::path& file) {
        const std::string command = "ffprobe -v error -select_streams a:0 -show_entries "
                                    "stream=sample_rate,channels,duration_ts -of csv=p=0 '" + file.string() + "'";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
            ::pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    static bool hasFFprobe() { return std::system("command -v ffprobe > /dev/null 2>&1") == 0; }

    std::string audioTrack;
};
