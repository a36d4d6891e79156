// The clip edit methods through the real table: audio edits read back from the engine's own
// samples of the new recording, undo bringing the old one back, and the delete, mute, split,
// trim and make-unique steps with their labels and refusals.

#include "tests/studio/model/api/ClipMethodsFixture.h"

#include <functional>

using namespace quorl::studio;
using apitest::ClipMethodsFixture;
using json = nlohmann::json;

namespace {

class ClipEditMethods : public ClipMethodsFixture {
protected:
    // The samples the tone holds from source frame `from`, `count` of them.
    static std::vector<double> tone(std::int64_t from, std::int64_t count) {
        std::vector<double> out;
        for (std::int64_t i = 0; i < count; ++i) out.push_back(toneSample(from + i));
        return out;
    }
    // Each read sample within `tolerance` of the expected one (a NaN expects nothing); the
    // first miss is named.
    static void expectNear(const std::vector<float>& read, const std::vector<double>& expected, double tolerance,
                           const std::string& what) {
        ASSERT_EQ(read.size(), expected.size()) << what;
        for (std::size_t i = 0; i < read.size(); ++i)
            if (!std::isnan(expected[i]) && std::abs(double(read[i]) - expected[i]) > tolerance) {
                ADD_FAILURE() << what << ": sample " << i << " is " << read[i] << ", not " << expected[i];
                return;
            }
    }
};

struct ClipEditRefusal {
    std::string method;
    std::string params;
    std::string expected;
};

TEST_F(ClipEditMethods, RefusalsNameTheFaultAndChangeNothing) {
    const std::vector<ClipEditRefusal> cases{
        {"clip.editAudio", R"({"id": "$a", "operation": "silence"})", "invalidParams: silence needs a range"},
        {"clip.editAudio", R"({"id": "$a", "operation": "delete"})", "invalidParams: delete needs a range"},
        {"clip.editAudio", R"({"id": "$a", "operation": "insertSilence"})",
         "invalidParams: insertSilence needs a range (its length, at its start)"},
        {"clip.editAudio", R"({"id": "$a", "operation": "gain"})", "invalidParams: gain needs amount (dB)"},
        {"clip.editAudio", R"({"id": "$a", "operation": "gain", "amount": "6"})", "invalidParams: \u201Camount\u201D must be a number"},
        {"clip.editAudio", R"({"id": "$a", "operation": "reduceNoise"})",
         "invalidParams: reduceNoise needs noise: [start, end] of noise alone"},
        {"clip.editAudio", R"({"id": "$a", "operation": "reduceNoise", "noise": [9, 3]})",
         "invalidParams: \u201Cnoise\u201D is [start, end] in samples, end after start"},
        {"clip.editAudio", R"({"id": "$a", "operation": "louder"})", "invalidParams: Unknown operation louder"},
        {"clip.editAudio", R"({"id": "$a", "operation": "fadeIn", "curve": 2})", "invalidParams: \u201Ccurve\u201D must be a string"},
        {"clip.editAudio", R"({"id": "$m", "operation": "reverse"})", "invalidParams: $m is a MIDI clip"},
        {"clip.editAudio", R"({"id": "clip-x", "operation": "reverse"})", "notFound: Unknown audio clip clip-x"},
        {"clip.editAudio", R"({"id": "$a", "operation": "gain", "amount": 60})", "failed: Gain is -48 to +48 dB"},
        {"clip.editAudio", R"({"id": "$a", "operation": "reduceNoise", "noise": [480000, 480100]})",
         "failed: The noise sample is too short (at least 43 ms)"},
        {"clip.editAudio", R"({"id": "$a", "operation": "delete", "range": [0, 2000000]})",
         "failed: That would delete all of it"},
        {"clip.makeUnique", R"({"ids": ["$m", "clip-x"]})", "notFound: Unknown clip clip-x"},
        {"clip.remove", R"({"ids": ["$a", "clip-x"]})", "notFound: Unknown clip clip-x"},
        {"clip.remove", R"({"ids": "$a"})", "invalidParams: \u201Cids\u201D must be an array of strings"},
        {"clip.setMuted", R"({"ids": ["$a"]})", "invalidParams: muted must be true or false"},
        {"clip.setMuted", R"({"ids": ["$a"], "muted": 1})", "invalidParams: \u201Cmuted\u201D must be true or false"},
        {"clip.split", R"({"ids": ["$a"]})", "invalidParams: Give a position as \u201Cat\u201D (samples), \u201Cbar\u201D, or \u201Cseconds\u201D"},
        {"clip.split", R"({"ids": ["$a", "$m"], "at": 600000})", "failed: The playhead must be inside every clip being split"},
        {"clip.trim", R"({"id": "$a", "start": 0, "sourceOffset": 0, "length": 0.4})",
         "invalidParams: start and sourceOffset are 0 or more, length more than 0"},
        {"clip.trim", R"({"id": "$a", "start": -1, "sourceOffset": 0, "length": 10})",
         "invalidParams: start and sourceOffset are 0 or more, length more than 0"},
        {"clip.trim", R"({"id": "$a", "start": 0, "sourceOffset": "$nan", "length": 10})",
         "invalidParams: \u201CsourceOffset\u201D must be a number"},
        {"clip.trim", R"({"id": "$a", "start": 0, "sourceOffset": 470000, "length": 20000})",
         "failed: Audio region range is invalid"},
        {"clip.trim", R"({"id": "$m", "start": 0, "sourceOffset": 0, "length": 10})", "invalidParams: $m is a MIDI clip"},
    };
    const auto revision = session->state().revision;
    const auto before = steps();
    const AudioClip held = clipNamed(audio);
    const auto files = filesInTakes();
    for (const ClipEditRefusal& c : cases) {
        EXPECT_EQ(refusal(c.method, fill(c.params)), fill("\"" + c.expected + "\"").get<std::string>())
            << c.method << " " << c.params;
        EXPECT_EQ(session->state().revision, revision) << c.params;
        EXPECT_EQ(steps(), before) << c.params;
        EXPECT_EQ(clipNamed(audio), held) << c.params;
        EXPECT_EQ(session->state().midiClips.notes().size(), 2u) << c.params;
        EXPECT_EQ(filesInTakes(), files) << "a refused edit leaves no file: " << c.params;
    }
}

TEST_F(ClipEditMethods, SpansAreTwoTruncatedNumbersEndAfterStart) {
    const std::string message = "invalidParams: \u201Crange\u201D is [start, end] in samples, end after start";
    for (const char* range : {"null", "480000", "[480000]", "[480000, 480010, 480020]", "[5000, 5000]", "[\"1\", 2]",
                              "[true, 480010]", "{}"})
        EXPECT_EQ(refusal("clip.editAudio", fill(std::string(R"({"id": "$a", "operation": "silence", "range": )") +
                                                 range + "}")),
                  message)
            << range;

    // [10.9, 20.2] of the clip's timeline is source frames 10 to 20: frame 10 is silenced
    // (toward the middle of so short a range the edit's edge ramps meet), 9 and 20 are not.
    ok("clip.editAudio", fill(R"({"id": "$a", "operation": "silence", "range": [480010.9, 480020.2]})"));
    const std::vector<float> read = samples(audio, 9, 12);
    ASSERT_EQ(read.size(), 12u);
    EXPECT_NEAR(read[0], toneSample(9), 1e-4);
    EXPECT_LT(std::abs(read[1]), std::abs(toneSample(10)) - 1e-3);
    for (std::size_t i = 1; i <= 10; ++i) EXPECT_LT(std::abs(read[i]), std::abs(toneSample(9 + std::int64_t(i))));
    EXPECT_NEAR(read[11], toneSample(20), 1e-4);
}

TEST_F(ClipEditMethods, EditsRewriteTheRecordingAndUndoBringsTheOldOneBack) {
    // The edits glide in and out over a short ramp (3 ms) at each edge of their range, so the
    // samples within a ramp of an edge are not compared.
    const std::int64_t ramp = 144;
    const double skip = std::nan("");
    const double gain6 = std::pow(10.0, 6.0 / 20.0);
    struct Case {
        std::string params;
        std::int64_t from, count; // the source frames read back
        std::function<double(std::int64_t)> expected;
        std::int64_t frames; // the new recording's length
    };
    const std::int64_t second = 48000;
    auto near = [&](std::int64_t i, std::int64_t edge) { return i >= edge - ramp && i < edge + ramp; };
    const std::vector<Case> cases{
        // Silence is zero over the range and the tone on either side.
        {R"({"operation": "silence", "range": [528000, 576000]})", second - 400, second + 800,
         [&](std::int64_t i) {
             if (near(i, second) || near(i, 2 * second)) return skip;
             return i >= second && i < 2 * second ? 0.0 : toneSample(i);
         },
         toneFrames},
        // +6 dB over the whole clip is the tone times 10^(6/20).
        {R"({"operation": "gain", "amount": 6})", 1000, 4800, [&](std::int64_t i) { return gain6 * toneSample(i); },
         toneFrames},
        // A reversed second is the tone's second mirrored.
        {R"({"operation": "reverse", "range": [528000, 576000]})", second - 400, second + 800,
         [&](std::int64_t i) {
             if (near(i, second) || near(i, 2 * second)) return skip;
             return i >= second && i < 2 * second ? toneSample(3 * second - 1 - i) : toneSample(i);
         },
         toneFrames},
        // One second of silence goes in at the range's start, the tone following on.
        {R"({"operation": "insertSilence", "range": [528000, 576000]})", second - 400, second + 800,
         [&](std::int64_t i) {
             if (near(i, second) || near(i, 2 * second)) return skip;
             return i < second ? toneSample(i) : i < 2 * second ? 0.0 : toneSample(i - second);
         },
         toneFrames + second},
        // A deleted second closes up: the tone's third second follows its first.
        {R"({"operation": "delete", "range": [528000, 576000]})", second - 400, 800,
         [&](std::int64_t i) { return near(i, second) ? skip : i < second ? toneSample(i) : toneSample(i + second); },
         toneFrames - second},
        // Noise reduction and DC removal make a new recording of the same length.
        {R"({"operation": "reduceNoise", "noise": [480000, 528000]})", 0, 0, nullptr, toneFrames},
        {R"({"operation": "removeDC"})", 0, 0, nullptr, toneFrames},
        // Normalising without an amount brings the peak to full scale.
        {R"({"operation": "normalize"})", 1000, 4800, [&](std::int64_t i) { return toneSample(i) / 0.25; }, toneFrames},
    };
    for (const Case& c : cases) {
        const AudioClip before = clipNamed(audio);
        const json reply = ok("clip.editAudio", fill(R"({"id": "$a", )" + c.params.substr(1)));
        ASSERT_TRUE(reply.is_object()) << c.params;
        EXPECT_EQ(reply.at("id"), audio);
        expectPositioned(reply);
        expectClientStep("Edit Audio");
        const AudioClip& after = clipNamed(audio);
        EXPECT_NE(after.sourceID, before.sourceID) << c.params;
        EXPECT_EQ(after.sourceFrames, c.frames) << c.params;
        if (!c.expected) {
            session->undo();
            EXPECT_EQ(clipNamed(audio).sourceID, before.sourceID) << c.params;
            continue;
        }
        std::vector<double> expected;
        for (std::int64_t i = c.from; i < c.from + c.count; ++i) expected.push_back(c.expected(i));
        expectNear(samples(audio, c.from, c.count), expected, 1e-4, c.params);

        session->undo();
        EXPECT_EQ(clipNamed(audio).sourceID, before.sourceID) << "undo plays the old recording again: " << c.params;
        expectNear(samples(audio, c.from, c.count), tone(c.from, c.count), 1e-4, "after undo: " + c.params);
    }
}

TEST_F(ClipEditMethods, FadesCoverTheWholeClipWithoutARangeAndTakeAnyCurveName) {
    const json reply = ok("clip.editAudio", fill(R"({"id": "$a", "operation": "fadeIn", "curve": "wobbly", "label": "Soften"})"));
    expectClientStep("Soften");
    EXPECT_EQ(reply.at("id"), audio);
    // The start is silent, the middle is quieter than the tone, the end is the tone.
    const std::vector<float> start = samples(audio, 0, 1);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0], 0.0f);
    const std::int64_t peak = 48000 * 5 + 27; // near a crest of the tone, mid-clip
    const std::vector<float> middle = samples(audio, peak, 1);
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_LT(std::abs(middle[0]), std::abs(toneSample(peak)) - 0.01);
    expectNear(samples(audio, toneFrames - 10, 10), tone(toneFrames - 10, 10), 2e-3, "the fade's end");
}

TEST_F(ClipEditMethods, RemoveMuteSplitAndTrimMakeOneLabelledStepOrNone) {
    auto before = steps();
    json reply = ok("clip.remove", {{"ids", json::array()}});
    EXPECT_EQ(reply.at("removed"), json::array());
    EXPECT_EQ(steps(), before);

    // Already unmuted: nothing to do. Then muting two of which one is muted changes one.
    ok("clip.setMuted", fill(R"({"ids": ["$a", "$m"], "muted": false})"));
    EXPECT_EQ(steps(), before);
    ok("clip.setMuted", fill(R"({"ids": ["$m"], "muted": true})"));
    expectClientStep("Mute Clip");
    reply = ok("clip.setMuted", fill(R"({"ids": ["$a", "$m"], "muted": true})"));
    expectClientStep("Mute Clip");
    EXPECT_EQ(reply, fill(R"({"ids": ["$a", "$m"], "muted": true, "revision": )" +
                          std::to_string(session->state().revision) + R"(, "head": ")" + session->historyHead() + "\"}"));
    EXPECT_TRUE(clipNamed(audio).muted);

    // A split inside both clips: the left parts keep their ids, the right parts are new.
    ok("clip.place", fill(R"({"placements": [{"id": "$m", "start": 23040}]})")); // frames 576000 on
    reply = ok("clip.split", fill(R"({"ids": ["$a", "$m"], "at": 600000})"));
    expectClientStep("Split 2 Clips");
    ASSERT_EQ(reply.at("created").size(), 2u);
    EXPECT_EQ(clipNamed(audio).length, 600000 - audioStart);
    EXPECT_EQ(clipNamed(reply.at("created")[0].get<std::string>()).start, 600000);
    EXPECT_NE(session->state().midiClip(reply.at("created")[1].get<std::string>()), nullptr);
    // A clip named twice is split once, and its right-hand part answered for both.
    const std::string right = reply.at("created")[0];
    reply = ok("clip.split", fill(R"({"ids": ["$a", "$a"], "at": 540000})"));
    expectClientStep("Split Clip");
    ASSERT_EQ(reply.at("created").size(), 2u);
    EXPECT_EQ(reply.at("created")[0], reply.at("created")[1]);
    EXPECT_EQ(session->state().audioClips.notes().size(), 3u) << "no part is stacked on another";
    EXPECT_EQ(clipNamed(reply.at("created")[0].get<std::string>()).start, 540000);
    EXPECT_EQ(clipNamed(right).start, 600000);
    before = steps();
    EXPECT_EQ(ok("clip.split", {{"ids", json::array()}, {"at", 0}}).at("created"), json::array());
    EXPECT_EQ(steps(), before);

    // Trim to what it is: nothing; to a new stretch, rounded: one step.
    const AudioClip now = clipNamed(audio);
    ok("clip.trim", {{"id", audio}, {"start", now.start}, {"sourceOffset", now.sourceOffset}, {"length", now.length}});
    EXPECT_EQ(steps(), before);
    reply = ok("clip.trim", {{"id", audio}, {"start", 1000.5}, {"sourceOffset", 100.4}, {"length", 48000}});
    expectClientStep("Trim Clip");
    EXPECT_EQ(reply.at("id"), audio);
    EXPECT_EQ(clipNamed(audio).start, 1001);
    EXPECT_EQ(clipNamed(audio).sourceOffset, 100);
    EXPECT_EQ(clipNamed(audio).length, 48000);

    // A clip named twice is deleted once.
    reply = ok("clip.remove", fill(R"({"ids": ["$a", "$l", "$a"]})"));
    expectClientStep("Delete 2 Clips");
    EXPECT_EQ(reply.at("removed"), fill(R"(["$a", "$l", "$a"])"));
    EXPECT_EQ(session->state().audioClip(audio), nullptr);
    EXPECT_EQ(session->state().midiClip(linked), nullptr);
}

TEST_F(ClipEditMethods, MakeUniqueGivesLinkedClipsTheirOwnNotesAndKeepsTheSelection) {
    selectClips({audio});
    const Selection selected = session->selection();
    const auto before = steps();
    // An audio clip has no notes to share: success, and no step.
    ok("clip.makeUnique", fill(R"({"ids": ["$a"]})"));
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->selection(), selected);

    const json reply = ok("clip.makeUnique", fill(R"({"ids": ["$m", "$a"]})"));
    expectClientStep("Make Clip Unique");
    EXPECT_EQ(reply.at("ids"), fill(R"(["$m", "$a"])"));
    EXPECT_NE(session->state().midiClip(midi)->sourceID, session->state().midiClip(linked)->sourceID);
    EXPECT_EQ(session->selection(), selected);

    // The other clip now owns its source alone too.
    ok("clip.makeUnique", fill(R"({"ids": ["$l"]})"));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(refusal("clip.makeUnique", fill(R"({"ids": ["clip-x"]})")), "notFound: Unknown clip clip-x");
    EXPECT_EQ(session->selection(), selected);
}

} // namespace
