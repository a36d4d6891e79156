/*
 * Auditions small WAV files written on the spot and checks the player's rate, ending, pitch and
 * progress, and its background reads. Time moves by hand: output->feed() queues sound,
 * device->pump(block) renders a block, and timers.runPending() delivers posted events, such as the
 * end of a sound, to the player. step() and playToEnd() go through that cycle; tests that need a
 * gap between its parts call them one by one. Lengths are therefore counted in rendered frames,
 * 48,000 to the second, and do not depend on the machine's speed.
 */
#include "tests/studio/model/library/PreviewFixture.h"

#include <QSignalSpy>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "studio/model/library/AuditionDecoder.h"

namespace quorl::studio {
namespace {

using Kind = LibraryItem::Kind;

// ---------------------------------------------------------------- rates and settings

TEST(LibraryPreviewRate, FollowsTheProjectTempoWithinHalfAndDouble) {
    struct Case {
        bool match;
        std::optional<int> sound;
        double project;
        double rate;
    };
    // The rate is project tempo over sound tempo, held between 0.5 and 2: 120 / 100 gives 1.2, 120
    // / 300 = 0.4 is raised to 0.5, and 200 / 60 = 3.3 is cut to 2. With matching off, or a tempo
    // that is missing, zero or not a number, the sound plays at its own speed.
    const std::array cases{
        Case{true, 60, 120, 2.0},   Case{true, 100, 120, 1.2}, Case{true, 240, 120, 0.5},
        Case{true, 300, 120, 0.5},  Case{true, 60, 200, 2.0},  Case{true, std::nullopt, 120, 1.0},
        Case{false, 60, 120, 1.0},  Case{true, 0, 120, 1.0},   Case{true, 60, 0, 1.0},
        Case{true, 60, std::nan(""), 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LibraryPreview::rateFor(c.match, c.sound, c.project), c.rate)
            << c.match << " " << c.sound.value_or(-1) << " " << c.project;
}

using LibraryPreviewTest = PreviewFixture;

TEST_F(LibraryPreviewTest, SettersSignalOnlyOnChangeButApplyEveryTime) {
    QSignalSpy tempo(preview.get(), &LibraryPreview::projectTempoChanged);
    QSignalSpy match(preview.get(), &LibraryPreview::matchTempoChanged);
    QSignalSpy volume(preview.get(), &LibraryPreview::volumeChanged);
    const int before = preview->rateApplications();
    // 120 is already the project tempo, so this call sends no signal; the one counted below comes
    // from 90.
    preview->setProjectTempo(120);
    preview->setProjectTempo(90);
    preview->setProjectTempo(std::nan("")); // not a tempo: kept
    preview->setMatchTempo(false);
    preview->setVolume(0.8f);
    preview->setVolume(std::nanf(""));
    preview->setVolume(3.0f);
    EXPECT_EQ(tempo.count(), 1);
    EXPECT_EQ(preview->projectTempo(), 90);
    EXPECT_EQ(match.count(), 0);
    // The four are the three tempo calls, NaN included, and setMatchTempo(false). Volume has no
    // part in the rate.
    EXPECT_EQ(preview->rateApplications(), before + 4);
    EXPECT_TRUE(preferences->contains(LibraryPreview::matchTempoKey)); // stored though unchanged
    EXPECT_EQ(volume.count(), 1);
    // 3.0 is held to the top of the range, 1.0. Setting 0.8 changed nothing and NaN was passed
    // over, hence the single signal.
    EXPECT_EQ(preview->volume(), 1.0f);

    QSignalSpy playing(preview.get(), &LibraryPreview::playingPathChanged);
    preview->stop(); // idle: nothing changes
    EXPECT_EQ(playing.count(), 0);
}

TEST_F(LibraryPreviewTest, MatchTempoSurvivesARestartAndChangesSpeedWithinAChunk) {
    preview->setMatchTempo(true);
    launch();
    EXPECT_TRUE(preview->matchTempo());

    preview->setMatchTempo(false);
    preview->play(sound("Loop 60bpm.wav", 3.0));
    ASSERT_TRUE(preview->playingPath());
    // The name says 60 bpm against a project at 120, but with matching off that has no effect yet.
    EXPECT_EQ(preview->rate(), 1.0);
    // Lets the queue and the stretch fill up, so that the frames used per block are steady before
    // they are measured.
    for (int i = 0; i < 20; ++i) step();
    // File frames consumed per block, at rate 1 and once matching puts it at 2.
    auto perBlock = [&] {
        const double before = output->filePlayed();
        step();
        return output->filePlayed() - before;
    };
    EXPECT_NEAR(perBlock(), block, 2);
    preview->setMatchTempo(true);
    // The new rate is reported at once, although the sound follows later.
    EXPECT_EQ(preview->rate(), 2.0);
    // What was queued before plays out first: the ring's share, then what the stretch made of
    // the chunk in hand (the stretch works in bursts of about a chunk).
    const int allowed = int((2 * AuditionOutput::queuedFrames + 2 * AuditionOutput::chunkFrames) / block) + 1;
    // Each test of the condition plays another block. The loop ends once a block uses up twice its
    // length of file, with 2 frames of slack, or when the allowance is spent, which the next check
    // reports.
    int blocks = 0;
    while (perBlock() < 2 * block - 2 && blocks < allowed) ++blocks;
    EXPECT_LT(blocks, allowed);
    EXPECT_NEAR(perBlock(), 2 * block, 2);
}

// ---------------------------------------------------------------- playing and ending

TEST_F(LibraryPreviewTest, EndsByItselfAfterTheSoundAtItsRate) {
    preview->setProjectTempo(120);
    preview->setMatchTempo(true);
    struct Case {
        const char* name;
        double rendered;
    };
    // One second of sound each: at 120 bpm the rate is 1 and it lasts 48,000 frames, at 60 bpm the
    // rate is 2 and it lasts 24,000.
    for (const auto& c : {Case{"one 120bpm.wav", 48000}, Case{"two 60bpm.wav", 24000}}) {
        QSignalSpy progressed(preview.get(), &LibraryPreview::progressChanged);
        preview->play(sound(c.name, 1.0));
        ASSERT_EQ(preview->playingPath(), path(c.name));
        double most = 0;
        const std::uint64_t start = output->rendered();
        // The limit of three seconds turns a sound that does not end into a failed check instead
        // of a hang.
        while (preview->playingPath() && output->rendered() - start < 48000 * 3) {
            step();
            // Progress falls back to 0 at the end, so its highest value has to be caught along the
            // way.
            most = std::max(most, preview->progress());
        }
        EXPECT_NEAR(double(output->rendered() - start), c.rendered, block) << c.name;
        EXPECT_FALSE(preview->playingPath());
        EXPECT_EQ(preview->progress(), 0);
        EXPECT_GT(most, 0.9) << c.name;
        EXPECT_LE(most, 1.0);
        EXPECT_GT(progressed.count(), 10);
    }
}

TEST_F(LibraryPreviewTest, EndsOnceItsLastFrameHasBeenHeard) {
    // The device's latency is waited out after the last frame is rendered.
    latency = 4800;
    // A new launch after the change, so that the output under test is made with this latency.
    launch();
    preview->play(sound("late.wav", 0.5));
    EXPECT_NEAR(double(playToEnd()), 24000 + 4800, block);

    // A file whose data stops short of what its header says ends where its data ends.
    writePreviewWav(path("short.wav"), 48000, 1, 48000, previewSine(440, 48000));
    // 44 bytes of header and 12,000 mono frames of 2 bytes are left, a quarter of the 48,000
    // frames the header promises.
    std::filesystem::resize_file(path("short.wav"), 44 + 2 * 12000);
    preview->play(item("short.wav"));
    ASSERT_TRUE(preview->playingPath());
    EXPECT_NEAR(double(playToEnd()), 12000 + 4800, block);
    EXPECT_FALSE(preview->playingPath());
}

TEST_F(LibraryPreviewTest, ASecondPlayVoidsTheFirstsEnd) {
    const LibraryItem first = sound("first.wav", 0.05);
    const LibraryItem second = sound("second.wav", 1.0);
    preview->play(first);
    // The first plays to its end and its end is posted, but not yet handled.
    for (int i = 0; i < 10; ++i) {
        // Feeding and pumping without timers.runPending() keeps the end of the first sound waiting
        // in the queue.
        output->feed();
        device->pump(block);
    }
    output->feed();
    preview->play(second);
    // Now the first sound's end arrives, while the second is playing. It must be recognised as
    // belonging to the first, or it would stop the wrong sound.
    timers.runPending();
    EXPECT_EQ(preview->playingPath(), second.path);
    EXPECT_NEAR(double(playToEnd()), 48000, block);
}

TEST_F(LibraryPreviewTest, KeepsThePitchWhenTheTempoChanges) {
    preview->setProjectTempo(120);
    preview->setMatchTempo(true);
    preview->play(sound("tone 80bpm.wav", 3.0)); // rate 1.5
    ASSERT_EQ(preview->rate(), 1.5);
    device->clearRecording();
    // The recording was cleared before the first block, so it holds at least the 9,600 frames
    // skipped below plus the 48,000 measured. Change these numbers together, or the transform
    // reads past the end. The sound is long enough: 3 s at rate 1.5 last 2 s, or 96,000 frames.
    while (output->rendered() < 48000 + 9600) {
        output->feed();
        device->pump(block);
    }
    const std::vector<float> captured = device->recordedLeft();
    // The strongest frequency near 440 Hz over one second past the start, by a Hann-windowed
    // transform scanned finely enough to tell 2 cents (0.5 Hz) apart.
    const std::size_t skip = 9600, length = 48000;
    double best = 0, bestHz = 0;
    for (double hz = 430; hz <= 450; hz += 0.05) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(length - 1));
            const double phase = 2 * M_PI * hz * double(i) / 48000.0;
            re += window * captured[skip + i] * std::cos(phase);
            im += window * captured[skip + i] * std::sin(phase);
        }
        // The squared strength is enough to find the peak, so no root is taken.
        if (re * re + im * im > best) best = re * re + im * im, bestHz = hz;
    }
    // Playing the samples faster without correcting the pitch would move the tone to 660 Hz, about
    // 702 cents up.
    EXPECT_NEAR(1200 * std::log2(bestHz / 440.0), 0, 2) << bestHz;
}

TEST_F(LibraryPreviewTest, AnAuditionEndsWithItsEngineWhichItDoesNotKeepAlive) {
    preview->play(sound("long.wav", 3.0));
    ASSERT_TRUE(preview->playingPath());
    for (int i = 0; i < 4; ++i) step();
    // The document's engine stops (another document comes, the device failed): the rest
    // will not play, so the player is idle again.
    quorl_result result{};
    ASSERT_EQ(quorl_project_audio_preview_stop(engine->handle(), &result), QUORL_STATUS_OK);
    // The player is not told by the stop itself: the next feed finds the engine stopped and posts
    // the end, and the timers deliver it.
    output->feed();
    timers.runPending();
    EXPECT_FALSE(preview->playingPath());
    // The document lets its engine go: nothing of the player holds it, and with no engine
    // nothing plays.
    const std::weak_ptr<const Engine> held = engine;
    // Drops the fixture's own reference. The weak pointer expires here only if neither the player
    // nor its output keeps another.
    engine.reset();
    EXPECT_TRUE(held.expired());
    preview->play(sound("next.wav", 1.0));
    EXPECT_FALSE(preview->playingPath());
}

// ---------------------------------------------------------------- files

TEST_F(LibraryPreviewTest, PlaysFilesOfAnyRateAndWidthThroughTheSameOutput) {
    // Both files last half a second, 22,050 frames at 44,100 and 48,000 at 96,000, so each must
    // come out as 24,000 frames at the device's rate.
    writePreviewWav(path("mono.wav"), 44100, 1, 22050, previewSine(440, 44100));
    writePreviewWav(path("six.wav"), 96000, 6, 48000, [](std::int64_t i, int c) {
        return c == 0 || c == 1 ? 0.5 * std::sin(2 * M_PI * 440 * double(i) / 96000) : 0.0;
    });
    for (const char* name : {"mono.wav", "six.wav"}) {
        preview->play(item(name));
        ASSERT_EQ(preview->playingPath(), path(name));
        device->clearRecording();
        const std::uint64_t start = output->rendered();
        while (preview->playingPath() && output->rendered() - start < 48000 * 2) step();
        float loudest = 0;
        // The right side is the one to check, since a mono file has to be spread to both.
        for (const float sample : device->recordedRight()) loudest = std::max(loudest, std::fabs(sample));
        EXPECT_NEAR(double(output->rendered() - start), 24000, block) << name; // half a second each
        EXPECT_GT(loudest, 0.1f) << name;
    }
}

TEST_F(LibraryPreviewTest, ReadsInformationAndOverviewFromTheFile) {
    writePreviewWav(path("info.wav"), 48000, 1, 96000, [](std::int64_t i, int) { return i < 48000 ? 0.5 : 0.0; });
    EXPECT_EQ(LibraryPreview::info(path("info.wav")), (LibraryPreview::Info{2.0, 48000, 1}));
    const auto read = LibraryPreview::read(path("info.wav"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, (LibraryPreview::Info{2.0, 48000, 1}));
    // The 96,000 frames fall into 256 parts of 375 each. Part 127 ends exactly at frame 48,000,
    // where the sound stops, so 128 is the first silent one. The small tolerance above zero leaves
    // room for rounding to 16 bits.
    ASSERT_EQ(read->second.size(), 256u);
    EXPECT_NEAR(read->second[0], 0.5, 0.001);
    EXPECT_NEAR(read->second[127], 0.5, 0.001);
    EXPECT_EQ(read->second[128], 0.0f);
    EXPECT_EQ(read->second[255], 0.0f);

    writePreviewWav(path("empty.wav"), 48000, 2, 0, previewSine(440, 48000));
    const auto empty = LibraryPreview::read(path("empty.wav"));
    ASSERT_TRUE(empty);
    // A file with no frames is still readable: it has a length of 0 and a flat overview of the
    // usual size.
    EXPECT_EQ(empty->first.duration, 0);
    EXPECT_EQ(empty->second, std::vector<float>(256, 0.0f));
    preview->play(item("empty.wav"));
    playToEnd(48000);
    EXPECT_FALSE(preview->playingPath());
    EXPECT_EQ(preview->progress(), 0);
}

TEST_F(LibraryPreviewTest, FilesThatCannotBeReadFailSilentlyAndLoseNothing) {
    const LibraryItem playing = sound("playing.wav", 1.0);
    writePreviewWav(path("whole.wav"), 48000, 1, 4800, previewSine(440, 48000));
    std::filesystem::copy_file(path("whole.wav"), path("cut.wav"));
    std::filesystem::resize_file(path("cut.wav"), 20); // cut inside its header
    // Opening a pipe for reading normally waits for a writer, and none comes here. Code that
    // opened it like an ordinary file would hang the test.
    ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0600), 0);
    for (const char* name : {"missing.wav", "cut.wav", "pipe.wav"}) {
        EXPECT_FALSE(LibraryPreview::info(path(name))) << name;
        EXPECT_FALSE(LibraryPreview::read(path(name))) << name;
        // A good sound is started first, so the check below also shows that a failed play stops
        // what was running and does not leave it on.
        preview->play(playing);
        preview->play(item(name));
        EXPECT_FALSE(preview->playingPath()) << name;
        EXPECT_EQ(preview->progress(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(path("cut.wav")));
    EXPECT_EQ(std::filesystem::file_size(path("cut.wav")), 20u);
    // The player still plays what it can open.
    preview->play(playing);
    EXPECT_EQ(preview->playingPath(), playing.path);
}

TEST_F(LibraryPreviewTest, SamplerPresetsAreNeitherPlayedNorRead) {
    // The content is a valid WAV, so the item's kind is the one thing that keeps it from being
    // played or read.
    writePreviewWav(path("kit.quorlsampler"), 48000, 1, 4800, previewSine(440, 48000));
    const LibraryItem preset = item("kit.quorlsampler", Kind::preset);
    preview->play(preset);
    preview->load(preset);
    preview->loadInfo(preset);
    EXPECT_FALSE(preview->playingPath());
    EXPECT_EQ(background.runAll(), 0u);
    EXPECT_FALSE(preview->entry(preset.path).info());
}

// ---------------------------------------------------------------- background reads

TEST_F(LibraryPreviewTest, LoadsEachFileOnceAndRetriesAfterAFailure) {
    const LibraryItem missing = item("later.wav");
    preview->load(missing);
    preview->load(missing);
    // runAll() returns how many jobs it ran: the second load found the first still waiting and
    // added none.
    EXPECT_EQ(background.runAll(), 1u);
    timers.runPending();
    EXPECT_FALSE(preview->entry(missing.path).overview());

    writePreviewWav(missing.path, 48000, 1, 4800, previewSine(440, 48000));
    // The spies and later checks hold on to this entry, so loading has to fill it in place and not
    // put a new one under the path.
    auto& entry = preview->entry(missing.path);
    QSignalSpy info(&entry, &LibraryPreview::Entry::infoChanged);
    QSignalSpy overview(&entry, &LibraryPreview::Entry::overviewChanged);
    // The failure was not remembered as an answer, so this load reads again, and the file now
    // exists.
    preview->load(missing);
    settle();
    ASSERT_TRUE(entry.overview());
    EXPECT_EQ(entry.overview()->size(), 256u);
    EXPECT_EQ(entry.info(), (LibraryPreview::Info{0.1, 48000, 1}));
    EXPECT_EQ(info.count(), 1);
    EXPECT_EQ(overview.count(), 1);
    preview->load(missing); // already there
    preview->loadInfo(missing);
    // A full load brings the information as well, so neither call has anything left to read.
    EXPECT_EQ(background.runAll(), 0u);

    const LibraryItem other = sound("other.wav", 0.5);
    preview->loadInfo(other);
    preview->loadInfo(other);
    EXPECT_EQ(background.runAll(), 1u);
    timers.runPending();
    EXPECT_EQ(preview->entry(other.path).info(), (LibraryPreview::Info{0.5, 48000, 1}));
    // loadInfo() fills in the information alone; the overview waits for a load().
    EXPECT_FALSE(preview->entry(other.path).overview());
}

} // namespace
} // namespace quorl::studio
