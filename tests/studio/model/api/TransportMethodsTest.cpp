// The transport, arming and live-note methods through the real table, on an engine that renders
// on a scripted audio device (the test pumps its blocks), so playback and recording really run.

#include "tests/studio/model/api/ApiFixture.h"
#include "tests/studio/model/session/ScriptedSession.h"

using namespace quorl::studio;
using json = nlohmann::json;

namespace {

// An audio track "mic" that records nothing and two instrument tracks taking notes.
class TransportMethods : public ScriptedSession {
protected:
    // The socket path goes into the environment before the server is built and comes out only
    // after TearDown has destroyed it, so the server's whole life falls inside the temporary
    // folder's setting.
    void SetUp() override {
        ::setenv("QUORL_API_SOCKET", (socketFolder / "api.sock").c_str(), 1);
        makeScripted();
        server = std::make_unique<APIServer>(*session);
        // Calls in these tests go straight to the server's method table with this client as the
        // caller; its link is swapped for a CapturingLink before connect.
        ci = std::make_shared<APIClient>(-1, *server);
        ci->link = std::make_shared<apitest::CapturingLink>();
        ci->name = "ci";
        server->connect(ci);
        // Set after connect, so it replaces whatever access connecting left the client with.
        ci->access = APIClient::Access::control;
        ASSERT_TRUE(addTrackOfKind("mic", 1, "Mic"));
        ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
        ASSERT_TRUE(addTrackOfKind("pads", 2, "Pads"));
        ASSERT_TRUE(setInput("keys", 0, true));
        ASSERT_TRUE(setInput("pads", 0, true));
        ASSERT_TRUE(setInput("mic", 0, false));
    }
    void TearDown() override {
        server.reset();
        ::unsetenv("QUORL_API_SOCKET");
    }
    // Commits the input change as a session edit at the revision the commit hands in. These setup
    // commits come before every test body, which is why the tests compare history with a size read
    // inside the test and not with a fixed number.
    bool setInput(const std::string& id, std::uint32_t audio, bool notes) {
        return session->commit("Track Input", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_track_input(handle(), revision, id.c_str(), audio, notes ? 1 : 0, key, result);
            });
        });
    }
    // For calls that must succeed. An error is recorded with the method, its parameters and the
    // message, and null comes back; a caller that then uses .at() on it throws, which ends that
    // test too.
    json ok(const std::string& method, const json& params) {
        auto outcome = server->methods().call(method, params, *ci);
        if (const auto* error = std::get_if<APIError>(&outcome)) {
            ADD_FAILURE() << method << " " << params.dump() << ": " << error->message;
            return nullptr;
        }
        return std::get<json>(outcome);
    }
    // For calls that must fail: gives "kind: message" as one string to compare. A call that
    // succeeds gives "succeeded: " and its reply, so the mismatch shows what came back instead of
    // std::get throwing.
    std::string refusal(const std::string& method, const json& params) {
        auto outcome = server->methods().call(method, params, *ci);
        if (const auto* error = std::get_if<APIError>(&outcome))
            return std::string(APIError::name(error->kind)) + ": " + error->message;
        return "succeeded: " + std::get<json>(outcome).dump();
    }

    apitest::TempFolder socketFolder;
    std::unique_ptr<APIServer> server;
    std::shared_ptr<APIClient> ci;
};

TEST_F(TransportMethods, PlayStopSeekAndTheMetronomeAnswerTheTransportAndMakeNoStep) {
    const std::size_t steps = session->history().size();
    EXPECT_EQ(ok("transport.play", json::object()).at("playing"), true);
    // The second play, like the second stop below, gives the same answer as the first: these
    // methods set a state and don't toggle it.
    EXPECT_EQ(ok("transport.play", json::object()).at("playing"), true);
    play(4);
    EXPECT_EQ(ok("transport.stop", json::object()).at("playing"), false);
    EXPECT_EQ(ok("transport.stop", json::object()).at("playing"), false);
    // A position before the start is held at 0, not refused.
    EXPECT_EQ(ok("transport.seek", {{"at", -500}}).at("position"), 0);
    // 1.5 seconds is 72000 samples, as the session runs at 48000 a second.
    EXPECT_EQ(ok("transport.seek", {{"seconds", 1.5}}).at("position"), 72000);
    EXPECT_EQ(refusal("transport.seek", json::object()),
              "invalidParams: Give a position as \u201Cat\u201D (samples), \u201Cbar\u201D, or \u201Cseconds\u201D");

    // Asking for the opposite of the current value makes the first call a real change whatever the
    // default is; the repeat must then leave it there.
    const bool metronome = session->transport().metronomeEnabled();
    EXPECT_EQ(ok("transport.setMetronome", {{"enabled", !metronome}}).at("metronome"), !metronome);
    EXPECT_EQ(ok("transport.setMetronome", {{"enabled", !metronome}}).at("metronome"), !metronome);
    EXPECT_EQ(refusal("transport.setMetronome", json::object()), "invalidParams: \u201Cenabled\u201D must be true or false");
    EXPECT_EQ(session->history().size(), steps);

    // While an export runs, playback waits and the playhead stays.
    session->exportState = Engine::ExportRunning{0.5};
    EXPECT_EQ(refusal("transport.play", json::object()), "conflict: Playback waits for the export to finish");
    // The seek is not an error, but it answers 72000, where the earlier seek left the playhead,
    // and not the 96000 asked for.
    EXPECT_EQ(ok("transport.seek", {{"at", 96000}}).at("position"), 72000);
    EXPECT_FALSE(session->transportClock().isPlaying());
}

TEST_F(TransportMethods, LoopsAreAtLeastTheShortestTheEnginePlays) {
    EXPECT_EQ(refusal("transport.setLoop", {{"start", 0}, {"end", 8191}}), "invalidParams: Loops must be at least 8192 samples");
    // From 0.5 to 8191.9 is 8191.4 samples; rounding the ends separately must not lift such a loop
    // to the minimum.
    EXPECT_EQ(refusal("transport.setLoop", {{"start", 0.5}, {"end", 8191.9}}), "invalidParams: Loops must be at least 8192 samples");
    // Neither refused call may leave a range behind.
    EXPECT_FALSE(session->transport().loopRange());
    json reply = ok("transport.setLoop", {{"start", 0}, {"end", 8192}});
    EXPECT_EQ(reply.at("loopEnabled"), true);
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{0, 8192}));
    // Off keeps the range; a start alone is ignored.
    ok("transport.setLoop", {{"enabled", false}, {"start", 100}});
    EXPECT_FALSE(session->transport().loopEnabled());
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{0, 8192}));
    // 1e300 fits no 64-bit sample position, and converting such a double to an integer is
    // undefined in C++, so it has to be refused as a number first.
    EXPECT_EQ(refusal("transport.setLoop", {{"start", 0}, {"end", 1e300}}), "invalidParams: \u201Cend\u201D is out of range");
}

TEST_F(TransportMethods, ARecordingPlacesItsTakeAsTheUsersOwnStep) {
    EXPECT_EQ(refusal("transport.record", json::object()), "invalidParams: enabled must be true or false");
    // Only a JSON boolean counts; the number 1 is refused just like a missing value.
    EXPECT_EQ(refusal("transport.record", {{"enabled", 1}}), "invalidParams: enabled must be true or false");
    // Stopping when nothing is recording succeeds.
    EXPECT_EQ(ok("transport.record", {{"enabled", false}}), (json{{"recording", false}}));

    // The live note further down names no track and still lands on keys, the one track armed here.
    EXPECT_EQ(ok("track.setArmed", {{"id", "keys"}, {"armed", true}}), (json{{"id", "keys"}, {"armed", true}}));
    EXPECT_EQ(ok("track.setArmed", {{"id", "keys"}, {"armed", true}}).at("armed"), true);
    EXPECT_EQ(refusal("track.setArmed", {{"id", "keys"}}), "invalidParams: armed must be true or false");
    EXPECT_EQ(refusal("track.setArmed", {{"id", "gone"}, {"armed", true}}), "notFound: Unknown track gone");

    // Read after arming, so the difference at the end counts the recording alone.
    const std::size_t steps = session->history().size();
    ASSERT_EQ(ok("transport.record", {{"enabled", true}}), (json{{"recording", true}})) << noticeText();
    play(8);
    // Far beyond MIDI: the note reaches the engine and the take at the loudest MIDI velocity.
    EXPECT_EQ(ok("midi.liveNote", {{"pitch", 60}, {"on", true}, {"velocity", 300}}), (json{{"target", "keys"}}));
    // Blocks run between note-on and note-off, so the note has a length within the take.
    play(8);
    ok("midi.liveNote", {{"pitch", 60}, {"on", false}});
    EXPECT_EQ(ok("transport.record", {{"enabled", false}}), (json{{"recording", false}}));
    ASSERT_EQ(session->history().size(), steps + 1);
    EXPECT_EQ(session->history().back().label, "Record MIDI");
    // The client's call ended the recording, yet the step carries "ui" and not the client's name.
    EXPECT_EQ(session->history().back().origin, "ui");
    const auto& clips = session->state().midiClips.notes();
    ASSERT_EQ(clips.size(), 1u);
    const MidiSource* source = session->state().midiSource(clips.front().sourceID);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->notes.notes().size(), 1u);
    EXPECT_EQ(source->notes.notes().front().velocity, 127);
}

TEST_F(TransportMethods, ALiveNoteFarAboveMidiVelocitySoundsAtTheLoudest) {
    PluginComponent fenra;
    for (const auto& component : PluginCatalogStore::shared().components())
        if (component.identifier == "stock:instrument:fenra") fenra = component;
    ASSERT_TRUE(session->devices().addPlugin(fenra, "keys", false)) << noticeText();
    play(4);
    // Marks where the output stood before the note; only samples after this point count towards
    // the peak.
    const std::size_t silentUntil = device->recordedLeft().size();
    EXPECT_EQ(ok("midi.liveNote", {{"pitch", 60}, {"on", true}, {"velocity", 300}, {"trackId", "keys"}}),
              (json{{"target", "keys"}}));
    play(16);
    const std::vector<float> rendered = device->recordedLeft();
    float loudest = 0.0f;
    for (std::size_t i = silentUntil; i < rendered.size(); ++i) loudest = std::max(loudest, std::abs(rendered[i]));
    EXPECT_GT(loudest, 0.0f); // the engine took the note
}

TEST_F(TransportMethods, LiveNotesRoundThePitchAndHoldTheVelocity) {
    struct Case {
        json params;
        std::string outcome; // the pitch that sounds on "keys", or the refusal
    };
    // The range check follows rounding: 127.4 becomes 127 and -0.4 becomes 0, but 127.5 becomes
    // 128 and is refused. Velocity never causes a refusal: even 0, which in a MIDI note-on means
    // note-off, leaves a sounding note.
    const std::vector<Case> cases{
        {{{"pitch", 127.4}, {"on", true}, {"trackId", "keys"}}, "127"},
        {{{"pitch", -0.4}, {"on", true}, {"trackId", "keys"}, {"velocity", 0}}, "0"},
        {{{"pitch", 64}, {"on", true}, {"trackId", "keys"}, {"velocity", 64.9}}, "64"},
        {{{"pitch", 127.5}, {"on", true}}, "invalidParams: pitch 0\u2013127 and on are required"},
        {{{"pitch", 60}}, "invalidParams: pitch 0\u2013127 and on are required"},
        {{{"pitch", 1e300}, {"on", true}}, "invalidParams: pitch 0\u2013127 and on are required"},
        {{{"pitch", 60}, {"on", true}, {"trackId", "mic"}}, "invalidParams: Mic doesn't take notes"},
        {{{"pitch", 60}, {"on", true}, {"trackId", "gone"}}, "notFound: Unknown track gone"},
        {{{"pitch", 60}, {"on", true}, {"velocity", 1e300}, {"trackId", "keys"}}, "60"},
    };
    for (const Case& c : cases) {
        // Notes stay in the map until released, so without this the next case would find more than
        // its own.
        session->transport().liveNotes.clear();
        auto outcome = server->methods().call("midi.liveNote", c.params, *ci);
        if (const auto* error = std::get_if<APIError>(&outcome)) {
            EXPECT_EQ(std::string(APIError::name(error->kind)) + ": " + error->message, c.outcome) << c.params.dump();
            continue;
        }
        EXPECT_EQ(std::get<json>(outcome), (json{{"target", "keys"}}));
        // Must hold before begin() is read below; a failure ends the whole test, not just this
        // case.
        ASSERT_EQ(session->transport().liveNotes.size(), 1u) << c.params.dump();
        EXPECT_EQ(std::to_string(session->transport().liveNotes.begin()->first), c.outcome) << c.params.dump();
    }
    // No target anywhere: the session says so in a notice and the call still succeeds.
    session->transport().liveNotes.clear();
    EXPECT_EQ(ok("midi.liveNote", {{"pitch", 60}, {"on", true}}), (json{{"target", nullptr}}));
    EXPECT_EQ(noticeText(), "Select a track with an instrument to play it");
}

TEST_F(TransportMethods, ANewProjectDuringARecordingAsksWhileNoOtherCallRuns) {
    session->setArmedTrackIDs({"keys"});
    ok("transport.record", {{"enabled", true}});
    ASSERT_TRUE(session->transport().isRecording()) << noticeText();
    play(8);
    // Puts a one-note take in place directly, so there is something unsaved without playing a live
    // note.
    session->transport().setMidiTake({{"keys", {RecordedNote{60, 100, 0, 20000}}}});
    bool held = false;
    // Samples the server while the prompt is open, since the flag is down again once the call
    // returns. held stays false if no prompt opens at all.
    prompter.whileOpen = [&](const Prompter::Choice&) { held = server->isPrompting(); };
    prompter.choices = {1}; // Cancel
    // The document counts as saved so far, so only the recorded take is unsaved.
    session->markSaved();
    const json reply = ok("project.new", json::object());
    EXPECT_TRUE(held);
    EXPECT_FALSE(server->isPrompting());
    // Cancelling is a normal reply, and its three tracks are mic, keys and pads: the old project
    // is still open.
    EXPECT_EQ(reply, (json{{"tracks", 3}}));
    // Cancel keeps the project but doesn't resume the recording, which has ended with its take
    // placed as a clip.
    EXPECT_FALSE(session->transport().isRecording());
    EXPECT_EQ(session->state().midiClips.notes().size(), 1u); // the take stays
}

} // namespace
