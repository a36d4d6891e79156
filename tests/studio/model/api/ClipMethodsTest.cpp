// The clip placement methods through the real table: where moved and copied clips land, the
// step labels the session gives, and refusals that change nothing.

#include "tests/studio/model/api/ClipMethodsFixture.h"

using namespace quorl::studio;
using apitest::ClipMethodsFixture;
using json = nlohmann::json;

namespace {

// Adds readers that take either kind of clip, so a check can follow an id without knowing whether
// it names audio or MIDI.
class ClipMethods : public ClipMethodsFixture {
protected:
    // Where a clip lies now: its track and its start (frames or ticks).
    std::pair<std::string, std::int64_t> where(const std::string& id) const {
        // The unit follows the kind of clip: frames for audio, ticks for MIDI. A missing clip
        // gives a track name that no test expects, so the comparison fails without a null pointer
        // being read.
        if (const AudioClip* clip = session->state().audioClip(id)) return {clip->trackID, clip->start};
        if (const MidiClip* clip = session->state().midiClip(id)) return {clip->trackID, clip->startTicks};
        return {"<gone>", 0};
    }
    // A fresh fixture counts 3: `audio`, `midi` and `linked`.
    std::size_t clipCount() const {
        return session->state().audioClips.notes().size() + session->state().midiClips.notes().size();
    }
};

// `params` goes through `fill` before the call, but `expected` is compared as written, so a
// placeholder in it would not be replaced.
struct PlacementRefusal {
    std::string method;
    std::string params;
    std::string expected;
};

TEST_F(ClipMethods, RefusalsNameTheFaultAndChangeNothing) {
    // Where a good entry comes before a bad one, the case shows that the good one is not carried
    // out either. The limits on `times` apply after rounding: 64.5 becomes 65 and is refused,
    // while 64.4 passes in a later test. A NaN is reported as not being a number, but 1e300 as out
    // of range.
    const std::vector<PlacementRefusal> cases{
        {"clip.place", R"({"placements": {"id": "$a", "start": 0}})", "invalidParams: \u201Cplacements\u201D must be an array"},
        {"clip.place", R"({"placements": [{"id": "$a", "start": 0}, 3]})", "invalidParams: \u201Cplacements\u201D must be an array"},
        {"clip.place", R"({})", "invalidParams: \u201Cplacements\u201D must be an array"},
        {"clip.place", R"({"placements": [{"id": "$a", "start": 0}, {"id": "clip-x", "start": 5}]})", "notFound: Unknown clip clip-x"},
        {"clip.place", R"({"placements": [{"id": "$a", "start": 0, "trackId": "@master"}]})", "notFound: Unknown track @master"},
        {"clip.place", R"({"placements": [{"id": "$a"}]})", "invalidParams: \u201Cstart\u201D must be a number"},
        {"clip.place", R"({"placements": [{"id": "$a", "start": true}]})", "invalidParams: \u201Cstart\u201D must be a number"},
        {"clip.place", R"({"placements": [{"id": "$a", "start": "$nan"}]})", "invalidParams: \u201Cstart\u201D must be a number"},
        {"clip.place", R"({"placements": [{"id": "$a", "start": 1e300}]})", "invalidParams: \u201Cstart\u201D is out of range"},
        {"clip.place", R"({"placements": [{"id": "", "start": 0}]})", "invalidParams: \u201Cid\u201D must be a string"},
        {"clip.duplicate", R"({"ids": ["$a", "clip-x"], "bySamples": 0})", "notFound: Unknown clip clip-x"},
        {"clip.duplicate", R"({"ids": ["$a"]})", "invalidParams: \u201CbySamples\u201D must be a number"},
        {"clip.duplicate", R"({"ids": ["$a"], "bySamples": 0, "byTracks": 1e30})", "invalidParams: \u201CbyTracks\u201D is out of range"},
        {"clip.duplicate", R"({"ids": ["$a"], "bySamples": 0, "linked": 1})", "invalidParams: \u201Clinked\u201D must be true or false"},
        {"clip.repeat", R"({"ids": ["$a"], "times": 0})", "invalidParams: times must be 1\u201364"},
        {"clip.repeat", R"({"ids": ["$a"], "times": 65})", "invalidParams: times must be 1\u201364"},
        {"clip.repeat", R"({"ids": ["$a"], "times": 64.5})", "invalidParams: times must be 1\u201364"},
        {"clip.repeat", R"({"ids": ["$a"], "times": -3})", "invalidParams: times must be 1\u201364"},
        {"clip.repeat", R"({"ids": ["$a"], "times": 1e300})", "invalidParams: times must be 1\u201364"},
        {"clip.repeat", R"({"ids": ["$a"], "times": "$nan"})", "invalidParams: \u201Ctimes\u201D must be a number"},
        {"clip.repeat", R"({"ids": ["$a"]})", "invalidParams: \u201Ctimes\u201D must be a number"},
        {"clip.repeat", R"({"ids": ["$a"], "until": "end"})", "invalidParams: \u201Cuntil\u201D must be a number"},
        {"clip.repeat", R"({"ids": ["clip-x"], "times": 2})", "notFound: Unknown clip clip-x"},
    };
    // Taken once, before the loop: nothing is reset between cases, so a change made by one refusal
    // also fails the cases after it.
    const auto revision = session->state().revision;
    const auto before = steps();
    const auto audioAt = where(audio);
    for (const PlacementRefusal& c : cases) {
        EXPECT_EQ(refusal(c.method, fill(c.params)), c.expected) << c.method << " " << c.params;
        EXPECT_EQ(session->state().revision, revision) << c.params;
        EXPECT_EQ(steps(), before) << c.params;
        EXPECT_EQ(where(audio), audioAt) << c.params;
        EXPECT_EQ(clipCount(), 3u) << c.params;
    }
}

TEST_F(ClipMethods, PlaceMovesEveryEntryInOneStep) {
    // Nothing to place: no step, and the position the reply gives is the current one.
    const auto before = steps();
    // An empty list is a success, not a refusal, and still answers with a position.
    json reply = ok("clip.place", {{"placements", json::array()}});
    EXPECT_EQ(reply.at("moved"), json::array());
    EXPECT_EQ(steps(), before);
    expectPositioned(reply);

    // A number under "trackId" names no track: the clip stays on its own, its start still moves
    // (rounded half away from zero); a MIDI clip's start is a tick.
    reply = ok("clip.place", fill(R"({"placements": [{"id": "$a", "start": 1000.5, "trackId": 7},
                                                     {"id": "$m", "start": 960, "trackId": "$B"}]})"));
    EXPECT_EQ(reply.at("moved"), fill(R"(["$a", "$m"])"));
    expectPositioned(reply);
    // 1000.5 rounds to 1001, and the clip is still on "A".
    EXPECT_EQ(where(audio), std::make_pair(a, std::int64_t{1001}));
    // Placing puts the MIDI clip on "B", an audio track, as asked; duplicating further down is
    // stricter about where a copy may go.
    EXPECT_EQ(where(midi), std::make_pair(b, std::int64_t{960}));
    // Two clips moved, yet one step, so a single undo covers the whole request.
    EXPECT_EQ(steps(), before + 1);
    expectClientStep("Move 2 Clips");

    // Only the label is checked here: one given in the request replaces the session's own wording.
    // The negative start is accepted, but where the clip lands is not compared.
    ok("clip.place", fill(R"({"placements": [{"id": "$a", "start": -2.5, "trackId": "$B"}], "label": "Tidy"})"));
    expectClientStep("Tidy");
}

// The cases pin five rules. 480000 - 1000000 is below zero and becomes 0. Half a sample rounds up
// to 1. 1.9 tracks is cut to 1, which is "$B", where rounding to 2 would point at the bus. Five
// tracks up from the first stays on the first, and one down from the last stays on the last. For
// MIDI, 48000 samples come to 1920 ticks, 25 samples a tick.
TEST_F(ClipMethods, DuplicateClampsTimeAndMovesOverTracksOnly) {
    struct Case {
        std::string ids;
        std::string by; // the offset members
        std::string track;
        std::int64_t start;
    };
    // "$A" and "$B" are neighbours; the bus follows "$B", and "$K" is the last track.
    const std::vector<Case> cases{
        {R"(["$a"])", R"("bySamples": -1000000)", "$A", 0},
        {R"(["$a"])", R"("bySamples": 0.5, "byTracks": 1)", "$B", audioStart + 1},
        {R"(["$a"])", R"("bySamples": 0, "byTracks": 1.9)", "$B", audioStart},
        {R"(["$a"])", R"("bySamples": 0, "byTracks": -5)", "$A", audioStart},
        {R"(["$m"])", R"("bySamples": 48000, "byTracks": 1)", "$K", 1920},
    };
    // The copies pile up from case to case, but the originals don't move, so each case measures
    // from the same place.
    for (const Case& c : cases) {
        const json reply = ok("clip.duplicate", fill("{\"ids\": " + c.ids + ", " + c.by + "}"));
        ASSERT_EQ(reply.at("created").size(), 1u) << c.by;
        const std::string copy = reply.at("created")[0];
        EXPECT_EQ(copy.rfind("clip-", 0), 0u) << copy;
        EXPECT_EQ(where(copy), std::make_pair(fill("\"" + c.track + "\"").get<std::string>(), c.start)) << c.by;
        // Unlike `clip.repeat`, which leaves the selection alone, duplicating replaces it with the
        // copy.
        EXPECT_EQ(session->selection().clipIDs, std::set<std::string>{copy}) << "the copy is selected";
        expectPositioned(reply);
    }

    // Next to a bus the copy keeps the clip's own track.
    ok("clip.place", fill(R"({"placements": [{"id": "$a", "start": 0, "trackId": "$B"}]})"));
    // One track down from "$B" is the bus, so the copy stays on "$B".
    const json reply = ok("clip.duplicate", fill(R"({"ids": ["$a"], "bySamples": 0, "byTracks": 1})"));
    EXPECT_EQ(where(reply.at("created")[0]).first, b);
}

TEST_F(ClipMethods, DuplicateLabelsAndLinksAsAsked) {
    // 192000 samples are 7680 ticks, two bars, which puts the copy just past `linked`. The label
    // is singular because the id given twice counts as one clip.
    json reply = ok("clip.duplicate", fill(R"({"ids": ["$m", "$m"], "bySamples": 192000, "linked": true})"));
    expectClientStep("Duplicate Linked Clip");
    ASSERT_EQ(reply.at("created").size(), 1u) << "a repeated id counts once";
    const MidiClip copy = *session->state().midiClip(reply.at("created")[0].get<std::string>());
    EXPECT_EQ(copy.sourceID, session->state().midiClip(midi)->sourceID);

    // Without "linked", the copies are independent.
    reply = ok("clip.duplicate", fill(R"({"ids": ["$a", "$m", "$l"], "bySamples": 960000})"));
    expectClientStep("Duplicate 3 Clips");
    ASSERT_EQ(reply.at("created").size(), 3u);
    for (const json& id : reply.at("created")) {
        // The audio copy is not found here and is passed over. Comparing with `midi` is enough for
        // the copy of `linked` too, since the two originals share one source.
        if (const MidiClip* made = session->state().midiClip(id.get<std::string>())) {
            EXPECT_NE(made->sourceID, session->state().midiClip(midi)->sourceID) << "an unlinked copy owns its notes";
        }
    }
}

TEST_F(ClipMethods, RepeatPlacesCopiesEdgeToEdgeAndLabelsByCount) {
    // The selected clip is not the one repeated, so a repeat that selected its copies or its
    // original would show.
    selectClips({midi});
    const std::set<std::string> selected = session->selection().clipIDs;

    json reply = ok("clip.repeat", fill(R"({"ids": ["$a"], "times": 3})"));
    expectClientStep("Repeat Clip \u00D73");
    ASSERT_EQ(reply.at("created").size(), 3u);
    std::set<std::int64_t> starts;
    for (const json& id : reply.at("created")) starts.insert(where(id.get<std::string>()).second);
    // The starts are 960000, 1440000 and 1920000. As a set they are compared without regard to the
    // order of the reply, and two copies on one spot would leave it short.
    EXPECT_EQ(starts, (std::set<std::int64_t>{audioStart + toneFrames, audioStart + 2 * toneFrames,
                                              audioStart + 3 * toneFrames}));
    EXPECT_EQ(session->selection().clipIDs, selected) << "the person's selection is kept";

    reply = ok("clip.repeat", fill(R"({"ids": ["$m", "$l"], "times": 1})"));
    // A single repeat is labelled as a duplicate, with no count.
    expectClientStep("Duplicate 2 Clips");
    EXPECT_EQ(reply.at("created").size(), 2u);

    // "until" wins over "times", even one out of range; a position inside the span adds nothing.
    const auto before = steps();
    // 500000.9 lies within the clip's own 480000 to 960000, so there is no gap to fill. With
    // "until" present, the 0 that is refused elsewhere is not an error.
    reply = ok("clip.repeat", fill(R"({"ids": ["$a"], "until": 500000.9, "times": 0})"));
    EXPECT_EQ(reply.at("created"), json::array());
    EXPECT_EQ(steps(), before);
    // The one copy starts at 960000 and would run to 1440000; it is cut at 1200000, leaving 240000
    // frames. The label carries no count, and the 99 has no effect.
    reply = ok("clip.repeat", fill(R"({"ids": ["$a"], "until": 1200000, "times": 99})"));
    expectClientStep("Repeat Clip");
    ASSERT_EQ(reply.at("created").size(), 1u);
    EXPECT_EQ(session->state().audioClip(reply.at("created")[0].get<std::string>())->length, 1200000 - 960000)
        << "the last copy is cut at the position";
    EXPECT_EQ(session->selection().clipIDs, selected);
}

// 64.4 rounds down to 64, the highest number allowed.
TEST_F(ClipMethods, RepeatOfSixtyFourPointFourMakesSixtyFourCopies) {
    const json reply = ok("clip.repeat", fill(R"({"ids": ["$m"], "times": 64.4})"));
    EXPECT_EQ(reply.at("created").size(), 64u);
    expectClientStep("Repeat Clip \u00D764");
    std::int64_t last = 0;
    for (const json& id : reply.at("created")) last = std::max(last, where(id.get<std::string>()).second);
    // `midi` starts at tick 0 and is 3840 long, so the 64th copy starts at 64 * 3840 = 245760.
    EXPECT_EQ(last, 64 * 3840);
}

// The first call works by itself and makes four copies, two of each clip; the second then fails on
// an unknown id. The batch must undo the copies and also leave selected what was selected before
// it began.
TEST_F(ClipMethods, ARepeatTakenBackByItsBatchStillRestoresTheSelection) {
    selectClips({linked});
    const json calls = fill(R"([{"method": "clip.repeat", "params": {"ids": ["$a", "$m"], "times": 2}},
                               {"method": "clip.remove", "params": {"ids": ["clip-x"]}}])");
    // Only the kind of error is compared, not the wording the batch puts after it.
    EXPECT_EQ(refusal("batch", {{"calls", calls}}).rfind("notFound: ", 0), 0u);
    EXPECT_EQ(session->selection().clipIDs, std::set<std::string>{linked});
    EXPECT_EQ(clipCount(), 3u) << "the batch took the copies back";
}

} // namespace
