// The engine's internals come in before Qt (see ScriptedSession.h).
#include "tests/studio/model/session/ScriptedSession.h"

namespace {

// A swap on a session whose engine plays on a scripted device: whatever runs in the outgoing
// project stops before the new one comes in.
class DocumentSwap : public ScriptedSession {
protected:
    // Saves the package from a second engine that gets no tracks, so opening it must give an empty
    // document. Failures are reported with EXPECT because gtest's ASSERT macros return without a
    // value and would not compile in a function returning a string.
    std::string package() {
        const std::string path = folder.filePath("Next.quorl").toStdString();
        auto made = Engine::init(timers);
        EXPECT_TRUE(made.ok());
        EXPECT_TRUE(made.value().save(path).ok());
        return path;
    }
};

// Arming, recording and a live note are all under way before the swap, and the ASSERTs prove it,
// so the later checks cannot pass merely because nothing was running.
TEST_F(DocumentSwap, StopsTakesPlaybackAndArmingFirst) {
    makeScripted();
    ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
    const std::string next = package();
    session->transport().toggleArm("keys");
    ASSERT_EQ(session->armedTrackIDs(), std::set<std::string>{"keys"});
    session->transport().startRecording();
    ASSERT_TRUE(session->transport().isRecording());
    play(4);
    session->transport().liveNote(60, 100, true);
    play(4);
    session->transport().liveNote(60, 0, false);
    play(2);
    // Kept only to compare addresses after the swap; it must not be dereferenced once openNow has
    // replaced the engine.
    const auto outgoing = &session->engine();

    session->openNow(next);
    EXPECT_NE(&session->engine(), outgoing);
    EXPECT_FALSE(session->transport().isRecording());
    EXPECT_TRUE(session->armedTrackIDs().empty());
    EXPECT_FALSE(session->transportClock().isPlaying());
    EXPECT_EQ(session->transportClock().position(), 0);
    EXPECT_FALSE(session->isDirty());
    EXPECT_TRUE(session->state().tracks.notes().empty());
    EXPECT_EQ(session->documentURL(), next);
}

TEST_F(DocumentSwap, StopsPlaybackAndForgetsTheOutgoingPluginWindows) {
    makeScripted();
    const std::string next = package();
    session->transport().startPlayback();
    play(4);
    ASSERT_TRUE(session->transportClock().isPlaying());
    // The window is registered under the plugin ID "fx-1" with null pointers, since the test looks
    // only at the list of open IDs.
    session->plugins().present(nullptr, "fx-1", "FX", nullptr, nullptr, nullptr);
    ASSERT_EQ(session->plugins().openWindowIDs(), std::vector<std::string>{"fx-1"});
    session->openNow(next);
    EXPECT_FALSE(session->transportClock().isPlaying());
    EXPECT_TRUE(session->plugins().openWindowIDs().empty());
    EXPECT_TRUE(session->pluginsToReopen.empty());
}

} // namespace
