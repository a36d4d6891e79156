#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "studio/model/library/AuditionOutput.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "tests/studio/model/library/AuditionEngine.h"

namespace quorl::studio {

// Writes a 16-bit PCM WAV whose sample of channel c at frame i is `sample(i, c)` in -1 to 1.
inline void writePreviewWav(const std::string& file, int rate, int channels, std::int64_t frames,
                            const std::function<double(std::int64_t, int)>& sample) {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto data = static_cast<std::uint32_t>(frames * channels * 2);
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(data);
    std::vector<std::int16_t> block;
    block.reserve(static_cast<std::size_t>(channels) * 4096);
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            block.push_back(static_cast<std::int16_t>(std::lround(std::clamp(sample(i, c), -1.0, 1.0) * 32767.0)));
        if (block.size() >= static_cast<std::size_t>(channels) * 4096 || i + 1 == frames) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
            block.clear();
        }
    }
}

inline std::function<double(std::int64_t, int)> previewSine(double hz, int rate, double level = 0.5) {
    return [=](std::int64_t i, int) { return level * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate); };
}

// A player on a document engine's scripted output device, fed by hand, on virtual time and a
// hand-run executor, with its preferences and sounds in a temporary folder.
class PreviewFixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t block = 512;

    PreviewFixture() { launch(); }

    std::string path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }
    LibraryItem item(const std::string& name, LibraryItem::Kind kind = LibraryItem::Kind::audio) const {
        LibraryItem result;
        result.path = path(name);
        result.folder = folder.path().toStdString();
        result.kind = kind;
        return result;
    }
    // A sound of `seconds` at `rate`, a quiet sine.
    LibraryItem sound(const std::string& name, double seconds, int rate = 48000, int channels = 1) const {
        writePreviewWav(path(name), rate, channels, static_cast<std::int64_t>(std::llround(seconds * rate)),
                        previewSine(440, rate));
        return item(name);
    }
    // The next launch: a new engine, output and player over the preferences as stored.
    void launch() {
        preview.reset();
        output.reset();
        engine.reset();
        if (preferences) preferences->sync();
        preferences = std::make_unique<Preferences>(path("prefs.ini"));
        engine = scriptedAuditionEngine(timers, device, latency);
        ASSERT_TRUE(engine);
        output = std::make_unique<AuditionOutput>([this] { return engine; }, AuditionOutput::Feeding::byHand);
        preview = std::make_unique<LibraryPreview>(
            LibraryPreview::Services{preferences.get(), &timers, &background, output.get()});
    }
    // One block of the device's clock: the feeder tops up, the block plays, the main thread
    // gets what was posted and the progress timer's due ticks.
    void step() {
        output->feed();
        device->pump(block);
        output->feed();
        timers.advance(std::chrono::nanoseconds(std::int64_t(1e9 * block / 48000.0)));
    }
    // Stream frames rendered until the audition ends by itself (or `limit`).
    std::uint64_t playToEnd(std::uint64_t limit = 48000 * 10) {
        const std::uint64_t start = output->rendered();
        while (preview->playingPath() && output->rendered() - start < limit) step();
        return output->rendered() - start;
    }
    void settle() {
        while (background.runAll() > 0) timers.runPending();
        timers.runPending();
    }

    QTemporaryDir folder;
    FakeTimerService timers;
    ManualExecutor background;
    std::unique_ptr<Preferences> preferences;
    platform::ScriptedAudioDevice* device = nullptr;
    std::uint32_t latency = 0; // of the next device made
    std::shared_ptr<const Engine> engine;
    std::unique_ptr<AuditionOutput> output;
    std::unique_ptr<LibraryPreview> preview;
};

} // namespace quorl::studio
