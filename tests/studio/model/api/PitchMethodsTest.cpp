// clip.pitch.get and clip.pitch.set on a sung line the test writes (three held notes with a
// light vibrato), analysed by the engine's own background worker, and the edit-list builder
// on its own.

#include "tests/studio/model/api/ClipMethodsFixture.h"
#include "studio/model/api/methods/PitchEditPlan.h"
#include "studio/model/api/APIClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace apitest {

using namespace quorl::studio;
using Note = Notes::PitchNote;
namespace plan = quorl::studio::api_pitch;

// ---------------------------------------------------------------- the edit-list builder

Note note(std::int64_t start, std::int64_t end, double centre) { return Note{start, end, centre, std::nullopt, 0, 0}; }

TEST(PitchEditPlan, OperationsMakeOrChangeTheEditCoveringEachChosenNote) {
    const std::vector<Note> chosen{note(0, 1000, 60.3), note(1000, 2000, 61.4)};
    const PitchEdit existing{1000, 2000, 61.5, 1.0, 0.2, 1.0, 0};

    plan::PitchOperations shift;
    shift.by = 2;
    EXPECT_EQ(plan::applyPitchOperations({existing}, chosen, shift),
              (std::vector<PitchEdit>{{1000, 2000, 61.5, 3.0, 0.2, 1.0, 0}, {0, 1000, 60.3, 2.0, 0.0, 1.0, 0}}));

    // Correction replaces the shift, from the existing edit's centre; C major allows 60 and 62.
    plan::PitchOperations correct;
    correct.correct = plan::Correction{0, 1, 1.0};
    const auto corrected = plan::applyPitchOperations({existing}, chosen, correct);
    ASSERT_EQ(corrected.size(), 2u);
    EXPECT_NEAR(corrected[0].shift, 0.5, 1e-9);  // 61.5 to 62
    EXPECT_NEAR(corrected[1].shift, -0.3, 1e-9); // 60.3 to 60
    correct.correct->amount = 0.5;
    // Half the way: 61.4 moves by 0.3 toward 62.
    EXPECT_NEAR(plan::applyPitchOperations({}, chosen, correct)[1].shift, 0.3, 1e-9);

    // Reset first removes the chosen notes' edits, then the rest applies to fresh ones.
    plan::PitchOperations reset;
    reset.reset = true;
    reset.by = 1;
    reset.glideMs = 10;
    reset.straighten = 0.5;
    reset.vibrato = 0;
    EXPECT_EQ(plan::applyPitchOperations({existing}, {chosen[1]}, reset),
              (std::vector<PitchEdit>{{1000, 2000, 61.4, 1.0, 0.5, 0.0, 480}}));
    reset.by.reset();
    reset.straighten.reset();
    reset.vibrato.reset();
    reset.glideMs.reset();
    EXPECT_TRUE(plan::applyPitchOperations({existing}, chosen, reset).empty());
}

TEST(PitchEditPlan, GlidesAreWholeFramesEvenForHugeTimes) {
    EXPECT_EQ(plan::glideFrames(10), 480);
    EXPECT_EQ(plan::glideFrames(0.03), 1);
    EXPECT_EQ(plan::glideFrames(-0.03), -1);
    EXPECT_GT(plan::glideFrames(1e300), 0);
    EXPECT_LT(plan::glideFrames(-1e300), 0);
}

} // namespace apitest

namespace apitest {

// Track "B" holds `sung`: half a second each at 60.3, 61.4 and 64 semitones, with a 5-cent
// vibrato, placed at 0.
class PitchMethods : public ClipMethodsFixture {
protected:
    static constexpr std::int64_t stepFrames = 24000;

    void SetUp() override {
        ClipMethodsFixture::SetUp();
        ASSERT_EQ(session->clips().importDecoded({writeSung()}, b, 0), 1) << noticeText();
        for (const AudioClip& clip : session->state().audioClips.notes())
            if (clip.trackID == b) sung = clip.id;
        ASSERT_FALSE(sung.empty());
    }
    // The engine analyses on its own worker; the session collects from its timer. The wait is
    // for the worker only, bounded; the collection is the timer's tick called directly.
    void analysed() {
        const std::string source = clipNamed(sung).sourceID;
        session->notes().requestPitchAnalysis(source);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (session->engine().requestPitchAnalysis(source) != Engine::PitchAnalysisState::ready &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        session->notes().collectPitchAnalyses();
        ASSERT_TRUE(session->notes().pitchAnalyses().contains(source));
    }
    json notes() { return ok("clip.pitch.get", {{"id", sung}}).at("notes"); }
    std::vector<PitchEdit> edits() const { return clipNamed(sung).pitchEdits; }

    std::string sung;

private:
    std::string writeSung() const {
        const std::string file = socketFolder / "Sung.wav";
        std::ofstream out(file, std::ios::binary);
        const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const std::uint32_t frames = 3 * stepFrames;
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
        const double steps[]{60.3, 61.4, 64.0};
        double phase = 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double t = double(i) / 48000.0;
            const double pitch = steps[i / stepFrames] + 0.05 * std::sin(2 * pi * 5.5 * t);
            phase += 2 * pi * 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0) / 48000.0;
            put16(std::uint16_t(std::int16_t(std::lround(0.4 * std::sin(phase) * 32767.0))));
        }
        return file;
    }
};

TEST_F(PitchMethods, TheAnalysisIsAskedForOnceAndReadWhenStored) {
    // Missing: exactly "analysing", and "curve" is not read yet.
    EXPECT_EQ(ok("clip.pitch.get", {{"id", sung}, {"curve", "yes"}}), (json{{"state", "analysing"}}));
    EXPECT_EQ(refusal("clip.pitch.set", {{"id", sung}, {"by", 1}}),
              "conflict: The clip's notes are still being found: ask clip.pitch.get until it's ready");
    analysed();

    const json ready = ok("clip.pitch.get", {{"id", sung}, {"curve", true}});
    EXPECT_EQ(ready.at("state"), "ready");
    const std::int64_t hop = ready.at("hop");
    ASSERT_GT(hop, 0);
    const json& found = ready.at("notes");
    ASSERT_EQ(found.size(), 3u) << found.dump();
    const double centres[]{60.3, 61.4, 64.0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(found[i].at("centre").get<double>(), centres[i], 0.1) << found[i].dump();
        EXPECT_EQ(found[i].at("sung"), found[i].at("centre"));
        EXPECT_EQ(found[i].at("edited"), false);
        EXPECT_FALSE(found[i].contains("shift"));
    }
    const json& curve = ready.at("curve");
    EXPECT_EQ(curve.size(), session->notes().pitchAnalyses().at(clipNamed(sung).sourceID).notes.size());
    EXPECT_NEAR(curve[std::size_t(stepFrames / 2 / hop)].get<double>(), 60.3, 0.15);
    EXPECT_EQ(refusal("clip.pitch.get", {{"id", sung}, {"curve", "yes"}}),
              "invalidParams: \u201Ccurve\u201D must be true or false");

    // A second clip of the same recording shares the analysis at once.
    session->clips().moveClips({sung}, 480000, 0, true, false);
    std::string copy;
    for (const AudioClip& clip : session->state().audioClips.notes())
        if (clip.trackID == b && clip.id != sung) copy = clip.id;
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(ok("clip.pitch.get", {{"id", copy}}).at("state"), "ready");
}

// An hour-long take's curve is larger than a client's frame: the whole curve is never sent in
// one reply, and the pages a client asks for each fit and join into the whole curve.
TEST_F(PitchMethods, ALongCurveIsReadInPagesThatEachFitAFrame) {
    analysed();
    const std::string source = clipNamed(sung).sourceID;
    auto analyses = session->notes().pitchAnalyses();
    PitchAnalysis& hour = analyses.at(source);
    const std::size_t frames = std::size_t(3600 * 48000 / hour.hop);
    hour.notes.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
        hour.notes[i] = i % 7 == 3 ? -1.0f : 48.0f + float(i % 4093) * 0.00731f;
    session->notes().setPitchAnalyses(std::move(analyses));
    const auto expected = [&](std::size_t i) { return hour.notes[i] < 0 ? json(nullptr) : json(hour.notes[i]); };
    // The envelope a server wraps round a result, with room for a long id.
    const auto fits = [](const json& result) {
        return json{{"jsonrpc", "2.0"}, {"id", std::string(200, 'x')}, {"result", result}}.dump().size() + 1 <=
               quorl::studio::APIClient::bufferCap;
    };

    const json whole = ok("clip.pitch.get", {{"id", sung}, {"curve", true}});
    EXPECT_FALSE(whole.contains("curve"));
    EXPECT_EQ(whole.at("curveTotal"), frames);
    EXPECT_EQ(whole.at("notes").size(), 3u);
    EXPECT_TRUE(whole.at("note").get<std::string>().find("from and count") != std::string::npos) << whole.at("note");

    // Asking for everything from a frame gives as much as fits; the next page starts where it ended.
    std::size_t next = 0, pages = 0;
    while (next < frames) {
        const json page = ok("clip.pitch.get", {{"id", sung}, {"curve", true}, {"from", next}, {"count", frames}});
        ASSERT_TRUE(fits(page)) << "page " << pages;
        ASSERT_EQ(page.at("curveFrom"), next);
        ASSERT_EQ(page.at("curveTotal"), frames);
        const std::size_t count = page.at("curveCount");
        ASSERT_EQ(page.at("curve").size(), count);
        ASSERT_GT(count, 0u);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(page.at("curve")[i], expected(next + i)) << next + i;
        next += count;
        ++pages;
    }
    EXPECT_GE(pages, 3u);

    // Ranges are whole frames cut to the curve; a range past the end is empty.
    const struct {
        json from, count;
        std::size_t wantFrom, wantCount;
    } ranges[]{{-5, 3, 0, 3}, {frames - 2, 10, frames - 2, 2}, {frames + 9, 10, frames, 0}, {10.9, 2.5, 10, 2}, {4, -1, 4, 0}};
    for (const auto& range : ranges) {
        const json page = ok("clip.pitch.get", {{"id", sung}, {"curve", true}, {"from", range.from}, {"count", range.count}});
        EXPECT_EQ(page.at("curveFrom"), range.wantFrom) << range.from;
        EXPECT_EQ(page.at("curveCount"), range.wantCount) << range.count;
        for (std::size_t i = 0; i < range.wantCount; ++i)
            EXPECT_EQ(page.at("curve")[i], expected(range.wantFrom + i));
    }
    EXPECT_EQ(refusal("clip.pitch.get", {{"id", sung}, {"curve", true}, {"from", "start"}}),
              "invalidParams: \u201Cfrom\u201D must be a number");
    EXPECT_EQ(refusal("clip.pitch.get", {{"id", sung}, {"curve", true}, {"count", std::nan("")}}),
              "invalidParams: \u201Ccount\u201D must be a number");
}

TEST_F(PitchMethods, OperationsOnChosenNotesAreOneStepEach) {
    analysed();
    const json found = notes();
    ASSERT_EQ(found.size(), 3u);
    const std::int64_t first = found[0].at("start"), second = found[1].at("start"), third = found[2].at("start");

    // Shift two notes by 2 semitones; the first then sings 2 above its centre.
    ok("clip.pitch.set", {{"id", sung}, {"notes", {first, "x", third}}, {"by", 2}});
    expectClientStep("Edit Pitch");
    json now = notes();
    EXPECT_EQ(now[0].at("edited"), true);
    EXPECT_NEAR(now[0].at("sung").get<double>(), now[0].at("centre").get<double>() + 2, 1e-9);
    EXPECT_EQ(now[1].at("edited"), false);
    EXPECT_EQ(now[2].at("shift"), 2.0);

    // By 30 is held to 24; reset with by starts the note afresh.
    ok("clip.pitch.set", {{"id", sung}, {"notes", {first}}, {"by", 30}});
    EXPECT_EQ(notes()[0].at("shift"), 24.0);
    ok("clip.pitch.set", {{"id", sung}, {"notes", {first}}, {"reset", true}, {"by", -1}});
    EXPECT_EQ(notes()[0].at("shift"), -1.0);

    // C major: 60.3 to 60, 61.4 to 62 (D is nearer than C), 64 stays; at 0.5, half of each.
    ok("clip.pitch.set", {{"id", sung}, {"correct", {{"key", 0}, {"scale", 1}}}});
    now = notes();
    const double centres[]{now[0].at("centre"), now[1].at("centre"), now[2].at("centre")};
    EXPECT_NEAR(now[0].at("sung").get<double>(), 60.0, 1e-9);
    EXPECT_NEAR(now[1].at("sung").get<double>(), 62.0, 1e-9);
    EXPECT_NEAR(now[2].at("sung").get<double>(), 64.0, 1e-9);
    ok("clip.pitch.set", {{"id", sung}, {"notes", {second}}, {"correct", {{"key", 0}, {"scale", 1}, {"amount", 0.5}}}});
    EXPECT_NEAR(notes()[1].at("shift").get<double>(), (62.0 - centres[1]) / 2, 1e-9);

    // A glide of 10 ms is 480 frames, read back as 10 ms; one longer than the note is held to it.
    ok("clip.pitch.set", {{"id", sung}, {"notes", {third}}, {"glideMs", 10}});
    EXPECT_EQ(notes()[2].at("glideMs"), 10.0);
    ok("clip.pitch.set", {{"id", sung}, {"notes", {third}}, {"glideMs", 1e12}});
    const PitchEdit last = edits().back();
    EXPECT_EQ(last.transition, last.end - last.start);

    const std::size_t before = steps();
    const struct {
        json params;
        const char* refusal;
    } cases[]{
        {{{"notes", {first + 1}}, {"by", 1}}, "notFound: Some of those notes aren't in the clip (see clip.pitch.get)"},
        {{{"correct", {{"key", 12}}}}, "invalidParams: key 0-11, scale 0-12"},
        {{{"correct", {{"scale", 13}}}}, "invalidParams: key 0-11, scale 0-12"},
        {{{"correct", {{"key", 1.5}}}}, "invalidParams: key 0-11, scale 0-12"},
        {{{"by", "up"}}, "invalidParams: \u201Cby\u201D must be a number"},
    };
    for (const auto& c : cases) {
        json params = c.params;
        params["id"] = sung;
        EXPECT_EQ(refusal("clip.pitch.set", params), c.refusal) << params.dump();
    }
    EXPECT_EQ(steps(), before);
}

TEST_F(PitchMethods, AWholeListReplacesTheEditsAndOverlapsKeepTheEarlier) {
    analysed();
    ok("clip.pitch.set", {{"id", sung},
                          {"edits", {{{"start", 1000.5}, {"end", 20000}, {"shift", 1}},
                                     {{"start", 10000}, {"end", 30000}, {"centre", 61}, {"shift", -40}},
                                     {{"start", 30000}, {"end", 40000}, {"centre", 61}, {"shift", -40}, {"glideMs", 5}}}}});
    expectClientStep("Pitch Edits");
    const std::vector<PitchEdit> kept = edits();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].start, 1001);
    EXPECT_NEAR(kept[0].centre, 60.3, 0.1) << "the sung pitch of the range";
    EXPECT_EQ(kept[1].start, 30000);
    EXPECT_EQ(kept[1].shift, -24.0);
    EXPECT_EQ(kept[1].transition, 240);

    const std::size_t before = steps();
    EXPECT_EQ(refusal("clip.pitch.set", {{"id", sung}, {"edits", {{{"start", 5}, {"end", 5}}}}}),
              "invalidParams: Each edit needs end after start");
    EXPECT_EQ(refusal("clip.pitch.set", {{"id", sung}, {"edits", {{{"start", 0}}}}}),
              "invalidParams: \u201Cend\u201D must be a number");
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(edits(), kept);

    ok("clip.pitch.set", {{"id", sung}, {"edits", json::array()}});
    expectClientStep("Pitch Edits");
    EXPECT_TRUE(edits().empty());
    const std::size_t cleared = steps();
    ok("clip.pitch.set", {{"id", sung}, {"edits", json::array()}});
    EXPECT_EQ(steps(), cleared);
}

} // namespace apitest
