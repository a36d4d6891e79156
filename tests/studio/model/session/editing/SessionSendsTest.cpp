/*
 * Exercises sends, sidechain keys and extra instrument outputs through the session's track
 * commands. A test builds a small routing, issues a command, and compares the resulting state, the
 * step count and the notice. The tone tells who declined: the session answers a pointless request
 * with an info notice, while a refusal by the engine, such as a routing loop, arrives as a
 * warning. The last test swaps a stub instrument into the engine so that output channels can be
 * made without a real plug-in.
 */
#include "tests/studio/model/session/ScriptedSession.h"

#include "tests/studio/model/session/CommandFixture.h"

#include <QSignalSpy>

#include <cmath>

using namespace quorl::studio;

class SendCommands : public CommandFixture {
protected:
    // Returns the first match, which is enough because a pair of track and bus has at most one
    // send, or null when there is none. The pointer leads into the session's state, which a commit
    // replaces, so tests copy the Send before changing anything.
    const Send* sendBetween(const std::string& from, const std::string& to) const {
        for (const auto& send : session->state().sends.notes())
            if (send.trackID == from && send.busID == to) return &send;
        return nullptr;
    }
};

TEST_F(SendCommands, ASendIsAddedOncePerTrackAndBus) {
    const std::string a = track(), bus = track(NewTrack::bus);
    const auto id = session->tracks().addSend(a, bus, -6, true);
    ASSERT_TRUE(id) << noticeText();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(id->rfind("send-", 0), 0u);
    EXPECT_EQ(id->size(), 5u + 36u);
    EXPECT_EQ(newest().label, "Send to “Bus 1”");
    EXPECT_EQ(newest().origin, "ui");
    ASSERT_NE(sendBetween(a, bus), nullptr);
    EXPECT_EQ(*sendBetween(a, bus), (Send{*id, a, bus, -6, true}));
    EXPECT_FALSE(session->notice());

    // Gain and fader position do not matter: the pair already has its send.
    const std::size_t after = steps();
    EXPECT_FALSE(session->tracks().addSend(a, bus, 0, false));
    EXPECT_EQ(steps(), after);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(noticeText(), "That track already sends there");
    EXPECT_EQ(session->notice()->tone, Tone::info);
    // Nothing was changed, so the notice must not offer an undo; it would take back the earlier,
    // unrelated step.
    EXPECT_FALSE(session->notice()->undoRevision);

    session->setNotice(std::nullopt);
    // A fresh track has no send to the bus yet, so the level is the sole reason left for a
    // refusal.
    const std::string b = track();
    EXPECT_FALSE(session->tracks().addSend(b, bus, std::nan(""), false));
    EXPECT_EQ(noticeText(), "A send level must be a finite number of decibels.");
}

TEST_F(SendCommands, SendsThatWouldLoopAreRefusedByTheEngine) {
    const std::string one = track(NewTrack::bus), two = track(NewTrack::bus);
    // With one feeding two, a send from two to one would close the circle one, two, one.
    session->tracks().setOutput(one, two);
    const std::size_t before = steps();
    EXPECT_FALSE(session->tracks().addSend(two, one, 0, false));
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_TRUE(session->state().sends.notes().empty());
}

TEST_F(SendCommands, LevelsPreviewWithoutStepsAndCommitOnce) {
    const std::string a = track(), bus = track(NewTrack::bus);
    ASSERT_TRUE(session->tracks().addSend(a, bus, 0, false));
    // A copy on purpose: it keeps the level of 0 from before the previews and stays valid after
    // the commit below.
    const Send send = *sendBetween(a, bus);
    const std::size_t before = steps();
    QSignalSpy state(session.get(), &Session::stateChanged);
    // A preview accepts NaN without a step or a state change. None of these levels may reach the
    // history, or dragging a fader would fill it with steps.
    for (double level : {-1.0, -3.0, -9.5, std::nan("")}) session->tracks().previewSendLevel(send, level);
    EXPECT_EQ(state.count(), 0);
    // Asks the engine directly, so a step the session had not yet picked up would show as well.
    EXPECT_EQ(session->engine().history().size(), before);
    EXPECT_EQ(sendBetween(a, bus)->gainDB, 0); // the state holds the last committed level

    session->tracks().setSendLevel(send, -9.5);
    EXPECT_EQ(newest().label, "Send Level");
    EXPECT_EQ(sendBetween(a, bus)->gainDB, -9.5);
    // Setting the level must carry the other fields of the send over unchanged.
    EXPECT_EQ(sendBetween(a, bus)->preFader, false);
    // Compared with the send as the caller read it, not the fresh state.
    session->tracks().setSendLevel(*sendBetween(a, bus), -9.5);
    EXPECT_EQ(steps(), before + 1);
    session->tracks().setSendLevel(*sendBetween(a, bus), INFINITY);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(noticeText(), "A send level must be a finite number of decibels.");
}

TEST_F(SendCommands, RemovingASendOffersUndo) {
    const std::string a = track(), bus = track(NewTrack::bus);
    ASSERT_TRUE(session->tracks().addSend(a, bus, -4, false));
    const Send send = *sendBetween(a, bus);
    session->tracks().removeSend(send);
    EXPECT_EQ(newest().label, "Remove Send");
    EXPECT_EQ(sendBetween(a, bus), nullptr);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(noticeText(), "Removed a send");
    EXPECT_EQ(session->notice()->tone, Tone::info);
    // The undo offer is tied to the revision the removal produced, which is the current one here.
    EXPECT_EQ(session->notice()->undoRevision, session->state().revision);

    session->undo();
    ASSERT_NE(sendBetween(a, bus), nullptr);
    // Undo brings back the same send with its id, level and fader position, not a new one like it.
    EXPECT_EQ(*sendBetween(a, bus), send);
    // Redo removes the send again, so the next call names one that no longer exists.
    session->redo();

    // Gone already: the engine refuses, and there is nothing to say was removed.
    session->setNotice(std::nullopt);
    const std::size_t before = steps();
    session->tracks().removeSend(send);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_NE(noticeText(), "Removed a send");
}

TEST_F(SendCommands, KeySourcesLeaveOutEverythingThatHearsTheTrack) {
    const std::string a = track(NewTrack::instrument), bus = track(NewTrack::bus);
    const std::string c = track(NewTrack::instrument), d = track(NewTrack::instrument);
    const std::string e = track(NewTrack::bus);
    // From here a is heard in two ways: by bus through its output, and by c through the key of a
    // device on it.
    session->tracks().setOutput(a, bus);
    ASSERT_TRUE(addPlugin(c, "keyed-by-a", "clap:effect:keyed"));
    session->tracks().setSidechains(*device("keyed-by-a"), {KeySource{a, 0}});
    ASSERT_EQ(device("keyed-by-a")->sidechains, (std::vector<KeySource>{{a, 0}}));
    // d sends to e; nothing of a reaches either.
    ASSERT_TRUE(session->tracks().addSend(d, e, 0, false));

    std::vector<std::string> offered;
    for (const auto& t : session->tracks().sidechainSources(a)) offered.push_back(t.id);
    // Keying a from itself, from bus or from c would feed its own signal back. That leaves d and
    // e, in project order.
    EXPECT_EQ(offered, (std::vector<std::string>{d, e}));

    offered.clear();
    for (const auto& t : session->tracks().sidechainSources(std::string(masterID))) offered.push_back(t.id);
    // Nothing in this project takes its signal from the master, so the full list is offered.
    EXPECT_EQ(offered, (std::vector<std::string>{a, bus, c, d, e}));

    // The question has a direction, from the first track to the second, and follows outputs, sends
    // and keys alike. A track reaches itself, which is what keeps it out of its own list.
    EXPECT_TRUE(session->tracks().keys(a, a));
    EXPECT_TRUE(session->tracks().keys(a, bus));
    EXPECT_TRUE(session->tracks().keys(a, c)); // through the key link alone
    EXPECT_FALSE(session->tracks().keys(c, a));
    EXPECT_TRUE(session->tracks().keys(d, e));
    EXPECT_FALSE(session->tracks().keys(e, d));
}

TEST_F(SendCommands, SidechainLabelsCountTheTracksNamed) {
    const std::string keys = track(NewTrack::instrument, "Keys");
    const std::string kick = track(NewTrack::audio, "Kick"), snare = track(NewTrack::audio, "Snare");
    ASSERT_TRUE(addPlugin(keys, "sampler", "clap:effect:gate"));
    struct Case {
        std::vector<KeySource> sources;
        const char* label;
    };
    // The label counts distinct tracks, not entries: two entries from Kick still name Kick. The
    // order matters, since the cases run on one device and an unchanged list makes no step.
    // Clearing needs a list before it, and the last case leaves Snare in place for the repeat
    // below.
    const Case cases[] = {
        {{{kick, 0}, {kick, 1}}, "Sidechain from “Kick”"},
        {{{kick, 0}, {snare, 1}}, "Sidechain from 2 Sources"},
        {{}, "Clear Sidechain"},
        {{{snare, 0}}, "Sidechain from “Snare”"},
    };
    for (const Case& c : cases) {
        // The device is looked up again in each round, because the previous commit changed its
        // sidechains.
        session->tracks().setSidechains(*device("sampler"), c.sources);
        EXPECT_EQ(newest().label, c.label);
        EXPECT_EQ(device("sampler")->sidechains, c.sources);
    }
    const std::size_t after = steps();
    session->tracks().setSidechains(*device("sampler"), {{snare, 0}});
    EXPECT_EQ(steps(), after);
    EXPECT_FALSE(session->notice());

    // Keying from the track's own output would loop: the engine refuses.
    session->tracks().setSidechains(*device("sampler"), {{keys, 0}});
    EXPECT_EQ(steps(), after);
    EXPECT_EQ(session->notice()->tone, Tone::warning);
}

TEST_F(SendCommands, ADeviceWithoutExtraOutputsGetsNoChannels) {
    const std::string a = track();
    session->tracks().addTrim(a);
    // Copied out of the state, so it stays usable for the calls that follow.
    const Processor trim = session->state().devicesOn(a).front();
    const std::size_t before = steps();
    EXPECT_TRUE(session->tracks().createOutputChannels(trim).empty());
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(noticeText(), "Trim has no extra outputs");
    EXPECT_EQ(session->notice()->tone, Tone::info);
}

namespace {

// A running instrument with three extra stereo outputs.
class MultiOutput final : public quorl::instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::Instrument; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // Leaves the buffers untouched. The test needs the number of output pairs, not sound.
    void process(std::span<const quorl::instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return 3; }
};

} // namespace

class OutputChannels : public ScriptedSession {};

TEST_F(OutputChannels, EachExtraPairGetsOneChannelOnce) {
    makeScripted();
    const std::string drums = *session->tracks().addTrack(NewTrack::instrument, std::string("Drums"));
    const std::string after = *session->tracks().addTrack(NewTrack::audio);
    // The device is added through the C interface, inside a commit that supplies the revision and
    // the step's label. That way its id is known to be "kit".
    ASSERT_TRUE(session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_add_audio_unit(handle(), revision, drums.c_str(), "kit", "clap:instrument:kit",
                                                "Kit", key, result);
        });
    }));
    // The stub has to be filed under the id the device was added with; that is how the device is
    // matched with a running instrument and its 3 extra pairs.
    handle()->engine.livePlugins["kit"] = std::make_unique<MultiOutput>();
    const Processor kit = session->state().devicesOn(drums).front();

    const auto added = session->tracks().createOutputChannels(kit);
    ASSERT_EQ(added.size(), 3u) << noticeText();
    EXPECT_EQ(session->history().back().label, "Output Channels for “Kit”");
    std::vector<std::string> order;
    for (const auto& t : session->state().tracks.notes()) order.push_back(t.id);
    // The new channels go directly below their instrument, ahead of the track that followed it,
    // instead of at the end of the list.
    EXPECT_EQ(order, (std::vector<std::string>{drums, added[0], added[1], added[2], after}));
    for (const auto& id : added) {
        ASSERT_TRUE(session->state().track(id)->source);
        EXPECT_EQ(session->state().track(id)->source->processorID, "kit");
    }
    EXPECT_FALSE(session->notice());

    // Every pair has its channel now: nothing is added.
    EXPECT_TRUE(session->tracks().createOutputChannels(kit).empty());
    // Drums, three channels and the audio track make 5, the same as before the repeat.
    EXPECT_EQ(session->state().tracks.notes().size(), 5u);
}
