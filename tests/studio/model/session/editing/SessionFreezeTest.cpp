/*
 * Follows a track freeze from request to outcome: the session renders the track to a WAV file in
 * the freeze folder, then records a step that makes the track play that file until it is unfrozen.
 * freezeTrack() returns while the render is still running, with freezingTrackID() set, so a test
 * waits with freezeEnds() before it looks at the result. freezeProblem() gives the reason for a
 * refusal beforehand, and freezeFinished() is called directly to cover failed and cancelled
 * renders. The checks read the folder's files, the history and the latest notice.
 */
#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include "studio/model/session/Session.h"

namespace {

using quorl::studio::Clips;
using quorl::studio::Engine;
using quorl::studio::NewTrack;

class Freezing : public RecoveryFixture {
protected:
    // Leaves one track with the id t and one imported clip. The slash in its name, Bass/Line,
    // matters later, when the name becomes part of a file name.
    void SetUp() override {
        make();
        recordNotices();
        const std::string file = writeWav("tone.wav", 1, 48000, 48000);
        ASSERT_TRUE(session->demoCommit("Import", [&](const Engine& engine, std::uint64_t base) {
            return engine.importAudio(file, "t", std::string("Bass/Line"), 0, base);
        }));
    }
    const quorl::studio::Track& track(const std::string& id) const { return *session->state().track(id); }
    // With an error_code a missing folder gives an empty range instead of an exception, so the
    // result is then an empty list.
    std::vector<std::filesystem::path> renders() const {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Clips::freezeFolder(), error))
            found.push_back(entry.path());
        return found;
    }
    // The id clears when the render is over, whether or not the freeze succeeded, so a true result
    // says nothing about success.
    bool freezeEnds() {
        return runUntil([&] { return !session->clips().freezingTrackID().has_value(); });
    }
};

TEST_F(Freezing, ATrackRendersIntoTheFreezeFolderPlaysItAndUnfreezesToItsDevices) {
    // Gives the track a device, so that the comparison after unfreezing has something to find
    // missing.
    ASSERT_TRUE(session->demoCommit("Trim", [](const Engine& e, std::uint64_t b) { return e.addTrim("t", b); }));
    const auto devicesBefore = session->state().processors.notes();

    session->clips().freezeTrack("t");
    EXPECT_EQ(session->clips().freezingTrackID(), "t");
    EXPECT_EQ(noticeText(), "Freezing Bass/Line…");
    ASSERT_TRUE(freezeEnds()) << "the render never ended";
    EXPECT_EQ(session->clips().freezeProgress(), 0.0);
    EXPECT_EQ(noticeText(), "Froze Bass/Line: its instrument and plug-ins rest until you unfreeze it");
    EXPECT_EQ(session->undoTitle(), "Undo Freeze Bass/Line");
    ASSERT_TRUE(track("t").frozenSource.has_value());

    // The separator in the name never leads out of the freeze folder.
    const auto files = renders();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("Bass-Line-", 0), 0u) << name;
    // The slash has become a hyphen. After these 10 characters come 8 that tell renders apart and
    // the 4 of the extension, 22 in all.
    EXPECT_EQ(name.size(), std::string("Bass-Line-").size() + 8 + 4) << name;
    EXPECT_EQ(files[0].extension(), ".wav");
    // At least one bar at the opening tempo, though the clip ends after one second.
    const std::string probed = probe(files[0].string(), "sample_rate,duration_ts");
    EXPECT_NE(probed.find("sample_rate=48000"), std::string::npos) << probed;
    const auto at = probed.find("duration_ts=");
    ASSERT_NE(at, std::string::npos) << probed;
    // The search text is 12 characters long, and stoll stops at the first character after the
    // digits. For a WAV stream this duration counts samples, so it compares directly with
    // samplesPerBar().
    EXPECT_GE(std::stoll(probed.substr(at + 12)), std::int64_t(session->state().clock.samplesPerBar()));

    // Asking gives the reason as a value; trying to freeze then shows the same text as a notice.
    EXPECT_EQ(session->clips().freezeProblem("t"), "Bass/Line is already frozen");
    session->clips().freezeTrack("t");
    EXPECT_EQ(noticeText(), "Bass/Line is already frozen");

    session->clips().unfreezeTrack("t");
    EXPECT_EQ(session->undoTitle(), "Undo Unfreeze Bass/Line");
    EXPECT_FALSE(track("t").frozenSource.has_value());
    EXPECT_EQ(session->state().processors.notes(), devicesBefore);
    EXPECT_EQ(renders().size(), 1u) << "the render is kept after unfreezing";

    // Unfreezing a track that is not frozen records nothing.
    const auto entries = session->history().size();
    session->clips().unfreezeTrack("t");
    session->clips().unfreezeTrack("nope");
    EXPECT_EQ(session->history().size(), entries);
}

TEST_F(Freezing, RefusalsComeInTheirOrderAsWarnings) {
    const auto bus = session->tracks().addTrack(NewTrack::bus, std::string("Drum Bus"));
    ASSERT_TRUE(bus);
    ASSERT_TRUE(addTrack("empty"));
    struct Case {
        std::string trackID;
        std::string problem;
    } cases[] = {
        {"gone", "That track is gone"},
        {*bus, "Buses can't be frozen"},
        {"empty", "Track empty has nothing to render"},
    };
    // Each case asks first and then tries, and both must give the same text, with a warning and no
    // freeze left running.
    for (const auto& c : cases) {
        EXPECT_EQ(session->clips().freezeProblem(c.trackID), c.problem) << c.trackID;
        session->clips().freezeTrack(c.trackID);
        EXPECT_EQ(noticeText(), c.problem);
        EXPECT_EQ(session->notice()->tone, Tone::warning);
        EXPECT_FALSE(session->clips().freezingTrackID());
    }
    // Track t can be frozen while nothing is rendering, so the refusals that follow come from the
    // running render alone.
    EXPECT_EQ(session->clips().freezeProblem("t"), std::nullopt);

    // A running export holds every freeze back, and so does a running freeze.
    session->exportState = Engine::ExportRunning{0.5};
    EXPECT_EQ(session->clips().freezeProblem("t"), "Wait for the current render to finish");
    session->exportState = Engine::ExportIdle{};
    session->clips().freezeTrack("t");
    EXPECT_EQ(session->clips().freezeProblem("t"), "Wait for the current render to finish");
    EXPECT_EQ(session->clips().freezeProblem(*bus), "Buses can't be frozen") << "the earlier checks still come first";
    // The freeze started above is still running, so it is waited out before the fixture is torn
    // down.
    ASSERT_TRUE(freezeEnds());
}

TEST_F(Freezing, AnUnfinishedRenderLeavesNoFileAndOnlyAFailureSpeaks) {
    // No freeze has run in this test, and writing the partial file by hand needs the folder.
    std::filesystem::create_directories(Clips::freezeFolder());
    struct Case {
        Engine::ExportState outcome;
        std::string notice;
    } cases[] = {
        {Engine::ExportFailed{"Disk full"}, "Freeze failed: Disk full"},
        {Engine::ExportCancelled{}, "<quiet>"},
        {Engine::ExportIdle{}, "<quiet>"},
    };
    for (const auto& c : cases) {
        const auto render = Clips::freezeFolder() / "Bass-0000.wav";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // freezeFinished() runs. The file is written again for each case because the case before
        // it removed it.
        std::ofstream(render) << "partial";
        // A known notice to start from: if it is still there afterwards, the outcome said nothing.
        session->show("<quiet>", Tone::info);
        const auto entries = session->history().size();
        session->clips().freezeFinished("t", render, c.outcome);
        EXPECT_FALSE(std::filesystem::exists(render));
        EXPECT_EQ(noticeText(), c.notice);
        EXPECT_EQ(session->history().size(), entries);
        EXPECT_FALSE(track("t").frozenSource);
    }
}

TEST_F(Freezing, ARenderOfADeletedTrackIsNamedTrackAndRecordsNothing) {
    session->clips().freezeTrack("t");
    // The track goes while its render is running, so it is missing by the time the finished render
    // is to be recorded.
    ASSERT_TRUE(session->tracks().removeTracks({"t"}));
    ASSERT_TRUE(freezeEnds());
    EXPECT_EQ(noticeText().rfind("Freeze Track", 0), std::string::npos);
    // The engine refuses to freeze a track that is gone; the commit reports that.
    EXPECT_EQ(session->notice()->tone, Tone::warning) << noticeText();
    EXPECT_EQ(session->undoTitle().find("Freeze"), std::string::npos);
}

TEST_F(Freezing, TwoFreezesOfTracksWithTheSameNameWriteDifferentFiles) {
    const std::string file = writeWav("tone2.wav", 1, 48000, 24000);
    ASSERT_TRUE(session->demoCommit("Import", [&](const Engine& engine, std::uint64_t base) {
        return engine.importAudio(file, "u", std::string("Bass/Line"), 0, base);
    }));
    session->clips().freezeTrack("t");
    // One freeze runs at a time: without this wait the second would be refused.
    ASSERT_TRUE(freezeEnds());
    session->clips().freezeTrack("u");
    ASSERT_TRUE(freezeEnds());
    EXPECT_TRUE(track("t").frozenSource && track("u").frozenSource);
    // Both file names start with the same track name, so the characters after it must differ. A
    // count of 1 would mean that the second render had replaced the first.
    EXPECT_EQ(renders().size(), 2u);
}

} // namespace
