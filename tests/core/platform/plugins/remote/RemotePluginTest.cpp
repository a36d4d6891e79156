// The remote plug-in proxy against the fake host: launch, the description and its caches,
// requests, changes, the render path with late and crashed hosts, note effects, the window.

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform/plugins/remote/RemoteProtocol.h"
#include "tests/core/platform/plugins/remote/FakeHost.h"

namespace quorl::platform {
namespace {

using instrument::MidiEvent;
using test::eventually;
using test::fakeLaunch;
using test::launchReady;
using test::Role;

// Two lowercase digits per byte, high half first and without separators: the bytes 0x0a and 0xff
// become "0aff".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One entry of the fake host's script: the message number in decimal, a colon, then the payload in
// hex. Message 12 with the bytes 0x0a and 0xff gives "12:0aff"; an empty writer leaves nothing
// after the colon.
std::string scripted(remote::Message message, const remote::Writer& w) {
    return std::to_string(static_cast<std::uint32_t>(message)) + ":" + hex(w.bytes());
}

// A stereo block filled with one value.
struct Stereo {
    Stereo(std::uint32_t frames, float value) : left(frames, value), right(frames, value) {}
    std::vector<float> left, right;
};

// The first samples of a block that meets a change from `from` to `to`: a 64-sample ramp.
float ramp(float from, float to, std::uint32_t i) { return from + (to - from) * static_cast<float>(i + 1) / 65.0f; }

// Takes the characters only, without a terminating zero, so sizes compare exactly with what the
// proxy returns.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(RemoteLaunch, RefusesWithOneSentence) {
    std::string error;
    auto options = fakeLaunch("pass", Role::AudioEffect);
    options.format = "lv2";
    EXPECT_EQ(RemotePlugin::launch(options, error), nullptr);
    EXPECT_EQ(error, "Only VST3, CLAP and version 2 Audio Unit plug-ins run in a host process");
    // Options are built afresh, so the path is the only thing wrong in the second launch and the
    // format can't be what refuses it.
    options = fakeLaunch("pass", Role::AudioEffect);
    options.path = "/nonexistent/QuorlPluginHost";
    EXPECT_EQ(RemotePlugin::launch(options, error), nullptr);
    // The part in brackets is the system's own text for a missing file, so the failure to start
    // the program is reported by launch itself and not later through the status.
    EXPECT_EQ(error, "Couldn't start the plug-in host (No such file or directory)");
}

TEST(RemoteLaunch, HostHoldsOnlyItsDescriptorsAndTheMergedEnvironment) {
    std::string error;
    auto plugin = RemotePlugin::launch(fakeLaunch("probe", Role::AudioEffect, {"PATH=/opt/fake/bin"}), error);
    ASSERT_NE(plugin, nullptr) << error;
    // The probe sends its findings back as the text of a failed load, so here kFailed is the
    // expected outcome.
    ASSERT_TRUE(eventually([&] { return plugin->status() == RemotePlugin::kFailed; }));
    // 0 to 2 are whatever the test runner gave; above them, exactly the socket and the memory.
    const std::string text = plugin->statusText();
    const std::size_t three = text.find("3,4 ");
    ASSERT_NE(three, std::string::npos) << text;
    // Comparing to the end of the text makes a further descriptor after 4 fail the test. "paths=1"
    // with the given value shows that the passed PATH replaced the inherited one and was not added
    // beside it.
    EXPECT_EQ(text.substr(three), "3,4 paths=1 PATH=/opt/fake/bin");
}

TEST(RemoteLoaded, InstallsDescriptionAndAnswersDisplayFromItsCache) {
    // The host never answers, so every text below comes from the description's cache.
    auto plugin = launchReady(fakeLaunch("side", Role::AudioEffect, {"FAKE_HOST_SILENT=1"}), false);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->status(), RemotePlugin::kReady);
    EXPECT_EQ(plugin->statusText(), "Ready");
    ASSERT_EQ(plugin->parameters().size(), 4u);
    EXPECT_EQ(plugin->parameters()[0].title, "Gain");
    EXPECT_EQ(plugin->parameters()[0].units, "dB");
    EXPECT_EQ(plugin->parameters()[1].stepCount, 3);
    EXPECT_TRUE(plugin->parameters()[3].hidden);
    EXPECT_TRUE(plugin->parameters()[0].writable);
    EXPECT_EQ(plugin->normalized(7), 0.5);
    // An id that isn't in the description reads as 0 and is no error.
    EXPECT_EQ(plugin->normalized(1234), 0.0);
    EXPECT_TRUE(plugin->acceptsSidechain());
    EXPECT_EQ(plugin->auxiliaryOutputPairs(), 2u);
    EXPECT_TRUE(plugin->hasEditor());
    EXPECT_EQ(plugin->presets(), (std::vector<ControllablePlugin::Preset>{{"Init", 1}, {"Warm", 0}}));

    EXPECT_EQ(plugin->display(7, 0.5), "Gain 0.500");
    // The parameter has 3 steps, so its labels sit at 0, 1/3, 2/3 and 1; a third is found as label
    // 1.
    EXPECT_EQ(plugin->display(9, 1.0 / 3.0), "Mode 0.333");  // step label 1 of 3
    EXPECT_EQ(plugin->display(9, 1.0), "Mode 1.000");
    EXPECT_EQ(plugin->display(11, 0.0), "");                 // an empty text is a text
    // The local fallback is the bare number with two decimals, without title or unit. That tells
    // it apart from the host's "Gain 0.700".
    EXPECT_EQ(plugin->display(7, 0.7), "0.70");              // not cached, not answered

    double plain = 3;
    // A failed conversion must leave the caller's value alone, hence the 3 that is still there
    // afterwards.
    EXPECT_FALSE(plugin->toPlain(7, 0.5, plain));
    EXPECT_EQ(plain, 3);
    std::vector<std::uint8_t> bytes = {9};
    EXPECT_FALSE(plugin->state(bytes));  // no answer and no state seen yet
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{9});
    const auto kept = bytesOf("gain=0.3");
    // The proxy keeps the bytes it was given. The silent host can't supply them, so the next call
    // returns exactly "gain=0.3", not a text written anew by the host.
    EXPECT_TRUE(plugin->setState(kept.data(), kept.size()));
    EXPECT_TRUE(plugin->state(bytes));
    EXPECT_EQ(bytes, kept);
}

TEST(RemoteLoaded, ParametersWaitForTakeStatusChange) {
    std::string error;
    auto plugin = RemotePlugin::launch(fakeLaunch("pass", Role::AudioEffect), error);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(eventually([&] { return plugin->status() == RemotePlugin::kReady; }));
    // The status turns ready as soon as the description has arrived, but the parameter list is
    // filled only by takeStatusChange. Its owner therefore decides when the list changes, and must
    // make that call before reading it.
    EXPECT_TRUE(plugin->parameters().empty());
    EXPECT_TRUE(plugin->takeStatusChange());
    EXPECT_EQ(plugin->parameters().size(), 4u);
    // The change is reported once; a second call finds nothing new.
    EXPECT_FALSE(plugin->takeStatusChange());
}

TEST(RemoteRequests, AnswersFromTheHost) {
    auto plugin = launchReady(fakeLaunch("gain", Role::AudioEffect));
    ASSERT_NE(plugin, nullptr);
    // A text the host did not give in time is asked again next time, so a loaded machine only
    // makes these loops turn once more.
    EXPECT_TRUE(eventually([&] { return plugin->display(7, 0.7) == "Gain 0.700"; }));
    EXPECT_EQ(plugin->display(7, 0.7), "Gain 0.700");  // now from the cache
    // Values that have no cache key still reach the host.
    EXPECT_TRUE(eventually([&] { return plugin->display(7, std::nan("")) == "Gain nan"; }));
    EXPECT_TRUE(eventually([&] { return plugin->display(7, INFINITY) == "Gain inf"; }));
    // Comparing the start is enough to prove that the host answered, as the local fallback has no
    // title in front of the number.
    EXPECT_TRUE(eventually([&] { return plugin->display(7, 1e300).starts_with("Gain "); }));

    double out = 0;
    EXPECT_TRUE(eventually([&] { return plugin->toPlain(7, 0.75, out); }));
    // Both conversions fit plain = 24 * normalized - 12: 0.75 gives 6, and 12 gives back 1.
    EXPECT_EQ(out, 6.0);
    EXPECT_TRUE(eventually([&] { return plugin->fromPlain(7, 12.0, out); }));
    EXPECT_EQ(out, 1.0);
    out = 5;
    // Asked once, without a loop: an unknown id and an answer that came too late both return false
    // and leave the value at 5.
    EXPECT_FALSE(plugin->toPlain(99, 0.5, out));
    EXPECT_EQ(out, 5);

    // Written with six decimals, the form in which the fake host saves its gain, so the bytes that
    // come back compare equal.
    const auto state = bytesOf("gain=0.250000");
    EXPECT_TRUE(plugin->setState(state.data(), state.size()));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(plugin->state(bytes));
    EXPECT_EQ(bytes, state);
}

TEST(RemoteRequests, StateThatTheHostCannotSaveIsFalse) {
    auto plugin = launchReady(fakeLaunch("pass", Role::AudioEffect, {"FAKE_HOST_NO_STATE=1"}));
    ASSERT_NE(plugin, nullptr);
    std::vector<std::uint8_t> bytes = {1};
    // The host answers that it has no state. The result is false and the caller's bytes stay as
    // they were, so an earlier saved state isn't overwritten by nothing.
    EXPECT_FALSE(plugin->state(bytes));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{1});
}

TEST(RemoteChanges, PresetsChangesGesturesAndRestartsArriveOnce) {
    auto plugin = launchReady(fakeLaunch("gain", Role::AudioEffect));
    ASSERT_NE(plugin, nullptr);
    plugin->setNormalized(7, 0.8);
    // The proxy shows the new value at once, without waiting for the host to confirm it.
    EXPECT_EQ(plugin->normalized(7), 0.8);

    EXPECT_TRUE(plugin->loadPreset(1));  // "Warm" sets the gain to 0.5 and sends all values
    std::vector<ControllablePlugin::Change> changes;
    ASSERT_TRUE(eventually([&] {
        // Each take empties the proxy's list, and the changes may come in several portions, so
        // they are gathered across the turns.
        for (const auto& c : plugin->takeChanges()) changes.push_back(c);
        // One change for each of the four parameters.
        return changes.size() >= 4;
    }));
    EXPECT_EQ(changes[0], (ControllablePlugin::Change{7, 0.5}));
    EXPECT_EQ(plugin->normalized(7), 0.5);
    // What was taken is gone: the same change isn't handed out twice.
    EXPECT_TRUE(plugin->takeChanges().empty());

    // Setting parameter 100 makes the fake host send a begin and an end of a gesture on parameter
    // 7, two restart flags, a new latency and the value 0.9 for parameter 7. The checks below pick
    // these up one by one.
    plugin->setNormalized(100, 0.9);  // the fake's poke
    std::vector<ControllablePlugin::Gesture> gestures;
    ASSERT_TRUE(eventually([&] {
        for (const auto& g : plugin->takeGestures()) gestures.push_back(g);
        return gestures.size() >= 2;
    }));
    EXPECT_EQ(gestures, (std::vector<ControllablePlugin::Gesture>{{7, true}, {7, false}}));
    std::uint32_t flags = 0;
    // Taking the flags clears them, and the two bits may arrive apart, so they are collected with
    // "or" until both are set: 1 | 2 = 3.
    ASSERT_TRUE(eventually([&] { return (flags |= plugin->takeRestartFlags()) == 3u; }));
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
    // The latency is a kept number that changes only when it is refreshed. The refresh returns
    // true when the number moved, here from 0 to 32, and false when it is the same again.
    EXPECT_EQ(plugin->latencyFrames(), 0u);
    EXPECT_TRUE(plugin->refreshLatency());
    EXPECT_EQ(plugin->latencyFrames(), 32u);
    EXPECT_FALSE(plugin->refreshLatency());
    ASSERT_TRUE(eventually([&] { return plugin->normalized(7) == 0.9; }));
    // Asked without a loop: a change carries its display text along, so the text is already in the
    // cache once the value shows.
    EXPECT_EQ(plugin->display(7, 0.9), "Gain 0.900");
}

TEST(RemoteFailure, LoadFailedTexts) {
    struct Case {
        const char* id;
        const char* fault;
        const char* text;
    };
    // A failure with an empty or cut-off text falls back to a general sentence. In the last case
    // "X=1" only fills the field: the unknown id alone makes the load fail.
    for (const Case& c : {Case{"pass", "FAKE_HOST_LOADED=failed", "The bundle holds no such plug-in"},
                          Case{"pass", "FAKE_HOST_LOADED=failed-empty", "The plug-in couldn't be loaded"},
                          Case{"pass", "FAKE_HOST_LOADED=failed-short", "The plug-in couldn't be loaded"},
                          Case{"nope", "X=1", "No plug-in with the id nope"}}) {
        std::string error;
        // The launch succeeds in all four cases, because the program does start. The failed load
        // arrives afterwards as a status.
        auto plugin = RemotePlugin::launch(fakeLaunch(c.id, Role::AudioEffect, {c.fault}), error);
        ASSERT_NE(plugin, nullptr) << error;
        ASSERT_TRUE(eventually([&] { return plugin->status() == RemotePlugin::kFailed; })) << c.fault;
        EXPECT_EQ(plugin->statusText(), c.text) << c.fault;
    }
}

TEST(RemoteFailure, MalformedDescriptionsAreIgnoredWhole) {
    // After the description the host sends a change of parameter 11; once that shows, the
    // description before it on the socket has been handled.
    const std::string sentinel =
        "FAKE_HOST_SEND=" + scripted(remote::Message::Changes, remote::Writer().u32(1).u32(11).f64(0.5).text("x"));
    for (const char* fault : {"malformed-count", "malformed-presets", "malformed-labels", "truncated"}) {
        std::string error;
        auto plugin = RemotePlugin::launch(
            fakeLaunch("pass", Role::AudioEffect, {std::string("FAKE_HOST_LOADED=") + fault, sentinel}), error);
        ASSERT_NE(plugin, nullptr) << error;
        ASSERT_TRUE(eventually([&] { return plugin->normalized(11) == 0.5; })) << fault;
        // A description that can't be read counts neither as loaded nor as failed, so the proxy is
        // still loading.
        EXPECT_EQ(plugin->status(), RemotePlugin::kLoading) << fault;
        // A description that had been accepted would be installed by this call, so without it the
        // empty lists below would prove nothing.
        plugin->takeStatusChange();
        EXPECT_TRUE(plugin->parameters().empty()) << fault;
        EXPECT_TRUE(plugin->presets().empty()) << fault;
        // The description gives parameter 7 a value of 0.5; 0 shows that no part of it was taken
        // over.
        EXPECT_EQ(plugin->normalized(7), 0.0) << fault;
    }
}

TEST(RemoteMessages, ShortPayloadsFromTheHost) {
    using remote::Message;
    using remote::Writer;
    // The order matters: each malformed frame stands among good ones, so the test also shows that
    // a bad payload doesn't disturb the frames after it.
    const std::vector<std::string> frames = {
        scripted(Message::Restart, Writer().u32(3)),                    // 4 bytes: ignored
        scripted(Message::Key, Writer().u32(49).u32(1).u32(0)),         // 12 bytes: ignored
        scripted(Message::MenuChoice, Writer().u32(1)),                 // 4 bytes: ignored
        scripted(Message::EditorShown, Writer()),                       // short: hidden
        scripted(Message::Key, Writer().u32(49).u32(2).u32(0x100000).u32(' ')),
        scripted(Message::MenuChoice, Writer().u32(1).i32(-1)),
        // Two records announced, the second cut short: the first applies.
        scripted(Message::Changes, Writer().u32(2).u32(7).f64(0.25).text("quarter").u32(9).f64(1.0)),
        scripted(Message::Gestures, Writer().u32(3).u32(7).u32(1).u32(9)),
        scripted(Message::Presets, Writer().u32(1).text("Later").u32(1)),
        scripted(Message::Presets, Writer().u32(9).text("Short").u32(1)),  // count too large: ignored
        scripted(Message::Changes, Writer().u32(1).u32(11).f64(0.5).text("last")),
    };
    std::string script = "FAKE_HOST_SEND=";
    // All frames go into one setting, each ended by a semicolon, and the host sends them in this
    // order.
    for (const auto& f : frames) script += f + ";";
    auto plugin = launchReady(fakeLaunch("pass", Role::AudioEffect, {"FAKE_HOST_SILENT=1", script}), false);
    ASSERT_NE(plugin, nullptr);
    // The last frame sets parameter 11: once it shows, every frame before it was handled.
    ASSERT_TRUE(eventually([&] { return plugin->normalized(11) == 0.5; }));

    // The restart frame had 4 bytes, so its value 3 isn't applied even though the number itself
    // was complete.
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
    // The second list announces 9 presets and holds one. It is dropped whole, unlike changes and
    // gestures, and the list before it stays.
    EXPECT_EQ(plugin->presets(), (std::vector<ControllablePlugin::Preset>{{"Later", 1}}));
    EXPECT_EQ(plugin->display(7, 0.25), "quarter");
    // The cut record of parameter 9 is missing, while the whole record before it and the later
    // frame are both there.
    EXPECT_EQ(plugin->takeChanges(), (std::vector<ControllablePlugin::Change>{{7, 0.25}, {11, 0.5}}));
    // Three gestures were announced, but the second ends after its id, so reading stops after the
    // first.
    EXPECT_EQ(plugin->takeGestures(), (std::vector<ControllablePlugin::Gesture>{{7, true}}));
    EXPECT_FALSE(plugin->editorVisible());
    const auto events = plugin->takeWindowEvents();
    // Hidden, key and menu choice. The short key and the short choice leave no event behind.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, RemotePlugin::WindowEvent::kHidden);
    // The payload's four numbers follow the kind in the order in which they were written.
    EXPECT_EQ(events[1], (RemotePlugin::WindowEvent{RemotePlugin::WindowEvent::kKey, 49, 2, 0x100000, ' '}));
    EXPECT_EQ(events[2], (RemotePlugin::WindowEvent{RemotePlugin::WindowEvent::kMenuChoice, 1, -1, 0, 0}));
}

TEST(RemoteMessages, DisplayCacheIsEmptiedOncePastItsLimit) {
    // The description leaves 7 entries; 8186 new keys fill the cache to 8193, and the next
    // insertion empties it first, so the 8187th change is the first of what is left.
    auto plugin = launchReady(fakeLaunch("pass", Role::AudioEffect, {"FAKE_HOST_SILENT=1", "FAKE_HOST_CHANGES_BURST=8200"}), false);
    ASSERT_NE(plugin, nullptr);
    // Changes are numbered from 0 and use the ids 1000 to 9199; the last one shows that the whole
    // burst was handled.
    ASSERT_TRUE(eventually([&] { return plugin->normalized(1000 + 8199) == 0.5; }));
    // The description's own text "Gain 0.500" went with the rest, so even this value gets the
    // two-decimal fallback.
    EXPECT_EQ(plugin->display(7, 0.5), "0.50");
    // Number 8185 is the 8186th change and the last one before the emptying: 7 + 8186 = 8193
    // entries. Number 8186 is stored into the emptied cache, so its text survives.
    EXPECT_EQ(plugin->display(1000 + 8185, 0.5), "0.50");
    EXPECT_EQ(plugin->display(1000 + 8186, 0.5), "t8186");
    EXPECT_EQ(plugin->display(1000 + 8199, 0.5), "t8199");
}

TEST(RemoteRender, CrossFadesIntoTheHostsOutput) {
    auto plugin = launchReady(fakeLaunch("gain", Role::AudioEffect));
    ASSERT_NE(plugin, nullptr);
    Stereo block(128, 1.0f);
    plugin->process({}, block.left.data(), block.right.data(), 128);
    // The first block fades from the dry 1.0 to the host's 0.5: about 0.992 at sample 0 and 0.508
    // at sample 63. From sample 64 on it is the host's output alone.
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(block.left[i], ramp(1.0f, 0.5f, i)) << i;
    EXPECT_FLOAT_EQ(block.left[64], 0.5f);
    EXPECT_FLOAT_EQ(block.right[127], 0.5f);
    Stereo next(128, 1.0f);
    plugin->process({}, next.left.data(), next.right.data(), 128);
    // The fade belongs to the change from dry to host output, so a second answered block starts at
    // full effect.
    EXPECT_FLOAT_EQ(next.left[0], 0.5f);
    EXPECT_EQ(plugin->lateBlocks(), 0u);
}

TEST(RemoteRender, LateBlockPlaysDryThenRampsBack) {
    // The second process call is the one withheld, so the first gives a normal block to fade away
    // from.
    auto plugin = launchReady(fakeLaunch("gain", Role::AudioEffect, {"FAKE_HOST_WITHHOLD=2"}));
    ASSERT_NE(plugin, nullptr);
    Stereo first(128, 1.0f);
    plugin->process({}, first.left.data(), first.right.data(), 128);
    EXPECT_FLOAT_EQ(first.left[127], 0.5f);

    plugin->setOffline(false);  // the withheld call gives up after 80 % of its duration
    Stereo late(128, 1.0f);
    plugin->process({}, late.left.data(), late.right.data(), 128);
    EXPECT_EQ(plugin->lateBlocks(), 1u);
    // No host output exists for this block, so the fade starts from the last level played, 0.5,
    // and rises to the dry input.
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(late.left[i], ramp(0.5f, 1.0f, i)) << i;
    EXPECT_FLOAT_EQ(late.left[64], 1.0f);

    // The host still owns the block: this one is not sent, and plays dry without a ramp.
    Stereo busy(128, 0.75f);
    plugin->process({}, busy.left.data(), busy.right.data(), 128);
    EXPECT_FLOAT_EQ(busy.left[0], 0.75f);
    // A block that wasn't sent is not a late one, so the count stays where it was.
    EXPECT_EQ(plugin->lateBlocks(), 1u);

    plugin->reset();  // the fake publishes the withheld call
    // Offline again, so the short time limit no longer applies to the block that has to come back
    // from the host.
    plugin->setOffline(true);
    Stereo back(128, 1.0f);
    plugin->process({}, back.left.data(), back.right.data(), 128);
    // The last block played was dry, so the return to the host's output fades in the same way as
    // the very first block did.
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(back.left[i], ramp(1.0f, 0.5f, i)) << i;
    EXPECT_FLOAT_EQ(back.left[100], 0.5f);
    EXPECT_EQ(plugin->lateBlocks(), 1u);
}

TEST(RemoteRender, ReleasesOfMissedBlocksReachTheHostLater) {
    auto plugin = launchReady(fakeLaunch("synth", Role::Instrument, {"FAKE_HOST_WITHHOLD=2"}));
    ASSERT_NE(plugin, nullptr);
    Stereo first(128, 0.3f);
    // The fields are frame, type, channel, then the two data values: note 60 starts at frame 70
    // with velocity 100.
    const std::vector<MidiEvent> on = {{70, MidiEvent::kNoteOn, 0, 60, 100, 0}};
    plugin->process(on, first.left.data(), first.right.data(), 128);
    // The fake synth marks a note on with 1.0 in the left channel at its frame; releases show in
    // the right channel, which the checks further down read.
    EXPECT_FLOAT_EQ(first.left[70], 1.0f);  // instruments ignore their input
    EXPECT_FLOAT_EQ(first.left[0], 0.0f);

    plugin->setOffline(false);
    // Of these four events only the note off and the pedal going up (controller 64 at 0) are kept
    // for later. The note on and the pedal going down are dropped, because starting them late
    // would sound wrong or leave a note held.
    const std::vector<MidiEvent> missed = {{70, MidiEvent::kNoteOn, 0, 62, 100, 0},
                                           {80, MidiEvent::kNoteOff, 0, 60, 0, 0},
                                           {90, MidiEvent::kControlChange, 0, 64, 0, 0},
                                           {95, MidiEvent::kControlChange, 0, 64, 127, 0}};
    Stereo late(128, 0.3f);
    plugin->process(missed, late.left.data(), late.right.data(), 128);
    EXPECT_EQ(plugin->lateBlocks(), 1u);
    EXPECT_FLOAT_EQ(late.left[127], 0.0f);  // an instrument's dry signal is silence

    Stereo busy(128, 0.3f);
    const std::vector<MidiEvent> offWhileBusy = {{10, MidiEvent::kAllNotesOff, 0, 0, 0, 0}};
    // This block isn't sent at all, yet its all-notes-off joins the two releases kept from the
    // late block, which makes three.
    plugin->process(offWhileBusy, busy.left.data(), busy.right.data(), 128);

    plugin->reset();
    plugin->setOffline(true);
    Stereo next(128, 0.3f);
    plugin->process({}, next.left.data(), next.right.data(), 128);
    // Three releases at frame 0, seen through the dry-to-wet ramp's first step; no note on.
    EXPECT_FLOAT_EQ(next.right[0], 3.0f / 65.0f);
    // The whole left channel is summed, so a late note on would show at whatever frame it was
    // placed.
    float ons = 0;
    for (float v : next.left) ons += v;
    EXPECT_EQ(ons, 0.0f);
    Stereo after(128, 0.3f);
    plugin->process({}, after.left.data(), after.right.data(), 128);
    EXPECT_FLOAT_EQ(after.right[0], 0.0f);  // sent once
}

TEST(RemoteRender, LongBlockGoesInChunksWithItsPoints) {
    auto plugin = launchReady(fakeLaunch("gain", Role::AudioEffect));
    ASSERT_NE(plugin, nullptr);
    // Sent as chunks of 4096, 4096 and 1808 frames.
    Stereo block(10000, 1.0f);
    plugin->automate(7, 0.25, 0);
    // Points are given in frames of the whole block and have to be moved into their chunk: 5000
    // becomes frame 904 of the second, 9000 becomes frame 808 of the third.
    plugin->automate(7, 0.75, 5000);
    plugin->automate(7, 1.0, 9000);
    plugin->process({}, block.left.data(), block.right.data(), 10000);
    // Read after sample 64, where the opening fade is over and only the gain counts.
    EXPECT_FLOAT_EQ(block.left[100], 0.25f);
    EXPECT_FLOAT_EQ(block.left[4096], 0.25f);  // the second chunk starts where the first ended
    EXPECT_FLOAT_EQ(block.left[4999], 0.25f);
    EXPECT_FLOAT_EQ(block.left[5000], 0.75f);
    EXPECT_FLOAT_EQ(block.left[8999], 0.75f);
    EXPECT_FLOAT_EQ(block.left[9000], 1.0f);
    EXPECT_FLOAT_EQ(block.right[9999], 1.0f);
    EXPECT_EQ(plugin->lateBlocks(), 0u);
    // The queue was emptied: the next block keeps the last value.
    Stereo next(64, 0.5f);
    plugin->process({}, next.left.data(), next.right.data(), 64);
    // Input 0.5 at the kept gain of 1. Had the old points been played again, the gain of 0.25
    // would give 0.125 here.
    EXPECT_FLOAT_EQ(next.left[0], 0.5f);
}

TEST(RemoteRender, SidechainInAndExtraPairsAddedOut) {
    auto plugin = launchReady(fakeLaunch("side", Role::AudioEffect));
    ASSERT_NE(plugin, nullptr);
    Stereo block(128, 0.5f);
    std::vector<float> key(128, 0.25f);
    std::vector<std::vector<float>> aux(4, std::vector<float>(128, 1.0f));
    // Buffers 0 and 1 form the first extra pair, 2 and 3 the second. The missing left side of the
    // second pair must not stop its right side.
    float* pointers[4] = {aux[0].data(), aux[1].data(), nullptr, aux[3].data()};
    plugin->sidechainBuffers[0] = {key.data(), key.data()};
    plugin->auxiliaryOutputBuffers = pointers;
    plugin->auxiliaryOutputBufferCount = 4;
    plugin->process({}, block.left.data(), block.right.data(), 128);
    // The main output is the input plus the key signal: 0.5 + 0.25.
    EXPECT_FLOAT_EQ(block.left[100], 0.75f);
    // Extra outputs are added to what the buffer holds, 1.0 + 0.125, and don't replace it. Sample
    // 5 lies inside the main output's fade, yet has the full value, so these pairs aren't faded.
    EXPECT_FLOAT_EQ(aux[0][5], 1.125f);
    EXPECT_FLOAT_EQ(aux[1][127], 1.125f);
    EXPECT_FLOAT_EQ(aux[2][5], 1.0f);  // a null buffer is skipped
    EXPECT_FLOAT_EQ(aux[3][5], 1.25f);

    plugin->sidechainBuffers[0] = {key.data(), nullptr};  // half a pair is no sidechain
    plugin->auxiliaryOutputBufferCount = 1;               // no whole pair
    Stereo alone(128, 0.5f);
    plugin->process({}, alone.left.data(), alone.right.data(), 128);
    EXPECT_FLOAT_EQ(alone.left[100], 0.5f);
    // Still the sum from the first block: with a count of 1 there is no whole pair, so nothing was
    // added a second time.
    EXPECT_FLOAT_EQ(aux[0][5], 1.125f);
}

TEST(RemoteNotes, NoteEffectRunsInTheHost) {
    auto plugin = launchReady(fakeLaunch("notes", Role::NoteEffect));
    ASSERT_NE(plugin, nullptr);
    const std::vector<MidiEvent> in = {{5, MidiEvent::kNoteOn, 2, 60, 90, 0}, {9, MidiEvent::kControlChange, 2, 1, 7, 0}};
    std::vector<MidiEvent> out(512);
    ASSERT_EQ(plugin->processNotes(in, out, 256), 2u);
    // The fake note effect moves notes up an octave, 60 to 72, and keeps frame, channel and
    // velocity. Other events come back unchanged.
    EXPECT_EQ(out[0], (MidiEvent{5, MidiEvent::kNoteOn, 2, 72, 90, 0}));
    EXPECT_EQ(out[1], in[1]);
    std::vector<MidiEvent> small(1);
    // The result is limited by the room the caller gives: two events are available, one fits and
    // one is reported.
    EXPECT_EQ(plugin->processNotes(in, small, 256), 1u);
    // A block the host cannot take passes its notes through unchanged.
    EXPECT_EQ(plugin->processNotes(in, out, 4097), 2u);
    EXPECT_EQ(out[0], in[0]);
}

TEST(RemoteNotes, HostsOutputIsBoundedAndChecked) {
    auto plugin = launchReady(fakeLaunch("notes", Role::NoteEffect, {"FAKE_HOST_WILD_NOTES=1"}));
    ASSERT_NE(plugin, nullptr);
    // More room than 512, so the limit reached below is the proxy's own and not the size of this
    // buffer.
    std::vector<MidiEvent> out(600);
    const std::size_t written = plugin->processNotes({}, out, 256);
    // 512 records at most; the one on channel 16 and the one with key 200 are dropped.
    EXPECT_EQ(written, 510u);
    // A frame beyond the block is moved to its last frame, 255, and the event is kept. A channel
    // or key out of range drops the event instead.
    EXPECT_EQ(out[0].frame, 255u);
    for (std::size_t i = 0; i < written; ++i) {
        EXPECT_LE(out[i].channel, 15);
        EXPECT_LE(out[i].data1, 127);
        EXPECT_LT(out[i].frame, 256u);
    }
}

TEST(RemoteFailure, NotReadyInstrumentIsSilentAndEffectPassesThrough) {
    for (Role role : {Role::Instrument, Role::AudioEffect}) {
        auto plugin = launchReady(fakeLaunch("gain", role, {"FAKE_HOST_LOADED=failed"}));
        ASSERT_NE(plugin, nullptr);
        // launchReady also hands back a plug-in whose load failed, so the status is checked before
        // the blocks mean anything.
        EXPECT_EQ(plugin->status(), RemotePlugin::kFailed);
        Stereo block(64, 0.5f);
        plugin->process({}, block.left.data(), block.right.data(), 64);
        // An instrument has no input to pass on, so it gives silence. An effect leaves the track's
        // sound as it was, without a fade.
        EXPECT_FLOAT_EQ(block.left[10], role == Role::Instrument ? 0.0f : 0.5f);
        // There is no host to wait for, so the block isn't late.
        EXPECT_EQ(plugin->lateBlocks(), 0u);
    }
}

TEST(RemoteCrash, EngineGoesOnAndRelaunchRestoresTheState) {
    // The abort comes on the second process call, so the first can show that the restored gain is
    // in use.
    auto plugin = launchReady(fakeLaunch("gain", Role::AudioEffect, {"FAKE_HOST_ABORT=2"}));
    ASSERT_NE(plugin, nullptr);
    const auto state = bytesOf("gain=0.125");
    ASSERT_TRUE(plugin->setState(state.data(), state.size()));
    plugin->setRendering(true);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(plugin->state(bytes));  // answered after the state was applied, in socket order
    // The text given was "gain=0.125"; the six decimals show that the answer was written by the
    // host and isn't the proxy's kept copy.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "gain=0.125000");
    Stereo first(128, 1.0f);
    plugin->process({}, first.left.data(), first.right.data(), 128);
    EXPECT_FLOAT_EQ(first.left[127], 0.125f);
    const std::int32_t firstHost = plugin->processID();
    EXPECT_GT(firstHost, 0);

    plugin->setOffline(false);
    Stereo crashed(128, 1.0f);
    plugin->process({}, crashed.left.data(), crashed.right.data(), 128);  // the host aborts here
    EXPECT_EQ(plugin->lateBlocks(), 1u);
    // By the last sample the fade out of 0.125 is over and the input plays alone.
    EXPECT_FLOAT_EQ(crashed.left[127], 1.0f);
    ASSERT_TRUE(eventually([&] { return plugin->status() == RemotePlugin::kStopped; }));
    EXPECT_EQ(plugin->statusText(), "The plug-in stopped working");
    EXPECT_TRUE(plugin->takeStatusChange());
    // The reader reaped the host; a relaunch must not signal -1 or a stale id (this test
    // process would not survive the first).
    ASSERT_TRUE(eventually([&] { return plugin->processID() == -1; }));

    plugin->reset();  // ends at once: no host to answer
    // With the host gone, the answer is the last state the proxy saw, which is why a project can
    // still be saved after a crash.
    EXPECT_TRUE(plugin->state(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "gain=0.125000");
    Stereo dry(64, 0.9f);
    plugin->process({}, dry.left.data(), dry.right.data(), 64);
    EXPECT_FLOAT_EQ(dry.left[0], 0.9f);
    // Blocks played while the host is stopped don't add to the late count.
    EXPECT_EQ(plugin->lateBlocks(), 1u);

    std::string error;
    ASSERT_TRUE(plugin->relaunch(error)) << error;
    // relaunch returns once the new host is started, before it has loaded, so the caller has to
    // wait for ready as after a first launch.
    EXPECT_EQ(plugin->status(), RemotePlugin::kLoading);
    ASSERT_TRUE(eventually([&] { return plugin->status() == RemotePlugin::kReady; }));
    EXPECT_NE(plugin->processID(), firstHost);
    EXPECT_TRUE(plugin->relaunch(error));  // ready: nothing to do
    plugin->setOffline(true);
    Stereo back(128, 1.0f);
    plugin->process({}, back.left.data(), back.right.data(), 128);
    // The new host's own default would give 0.5. 0.125 shows that the kept state was sent to it
    // again without a call to setState.
    EXPECT_FLOAT_EQ(back.left[127], 0.125f);
    EXPECT_TRUE(plugin->state(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "gain=0.125000");
}

TEST(RemoteCrash, StateSetWhileDownReachesTheRelaunchedHost) {
    // Aborts on the first process call, so no state has ever been read from this host.
    auto plugin = launchReady(fakeLaunch("gain", Role::AudioEffect, {"FAKE_HOST_ABORT=1"}));
    ASSERT_NE(plugin, nullptr);
    plugin->setOffline(false);
    Stereo crashed(64, 1.0f);
    plugin->process({}, crashed.left.data(), crashed.right.data(), 64);
    ASSERT_TRUE(eventually([&] { return plugin->status() == RemotePlugin::kStopped; }));
    const auto state = bytesOf("gain=0.375");
    // With no host to receive it, the state is kept by the proxy and the call still succeeds; the
    // relaunch below hands it over.
    EXPECT_TRUE(plugin->setState(state.data(), state.size()));
    std::string error;
    ASSERT_TRUE(plugin->relaunch(error)) << error;
    ASSERT_TRUE(eventually([&] { return plugin->status() == RemotePlugin::kReady; }));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(plugin->state(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "gain=0.375000");
}

// A relaunch asked the moment the host is killed, before the proxy has seen it go: the host
// still reads as ready, yet the relaunch waits for its end and starts a new one with the state.
TEST(RemoteCrash, RelaunchRightAfterAKillStartsANewHost) {
    // "gain" is relaunched with a state to restore, "pass" without one, so the relaunch is covered
    // with and without a kept state.
    for (const std::string plugin : {"gain", "pass"}) {
        SCOPED_TRACE(plugin);
        auto proxy = launchReady(fakeLaunch(plugin, Role::AudioEffect));
        ASSERT_NE(proxy, nullptr);
        const auto state = bytesOf("gain=0.25");
        const bool keepsState = plugin == "gain";
        if (keepsState) {
            ASSERT_TRUE(proxy->setState(state.data(), state.size()));
        }
        const std::int32_t first = proxy->processID();
        ASSERT_GT(first, 0);

        // The call returns once the signal is sent, so the proxy may not yet know that its host is
        // going.
        ASSERT_EQ(kill(first, SIGKILL), 0);
        std::string error;
        ASSERT_TRUE(proxy->relaunch(error)) << error;
        EXPECT_NE(proxy->processID(), first) << "the killed host was replaced, not waited on later";
        // Signal 0 sends nothing and only asks whether the process exists. A dead process that
        // nobody has waited for still counts as existing, so -1 means it was collected before
        // relaunch returned.
        EXPECT_EQ(kill(first, 0), -1) << "the killed host was reaped";
        // Ready alone would not be enough, as the killed host read as ready too; the id must also
        // be a new one.
        ASSERT_TRUE(eventually([&] { return proxy->status() == RemotePlugin::kReady && proxy->processID() != first; }));
        if (!keepsState) continue;
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(proxy->state(bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "gain=0.250000");
    }
}

// A host that is alive is left alone, however often a relaunch is asked.
TEST(RemoteCrash, RelaunchLeavesALiveHostRunning) {
    auto plugin = launchReady(fakeLaunch("pass", Role::AudioEffect));
    ASSERT_NE(plugin, nullptr);
    const std::int32_t host = plugin->processID();
    std::string error;
    // Asking for a relaunch of a running host succeeds without doing anything, so a caller needn't
    // check the status first.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(plugin->relaunch(error)) << error;
    EXPECT_EQ(plugin->processID(), host);
    EXPECT_EQ(plugin->status(), RemotePlugin::kReady);
    // The repeated calls leave no status change behind for the owner to react to.
    EXPECT_FALSE(plugin->takeStatusChange());
}

TEST(RemoteWindow, EditorEventsArriveInOrder) {
    auto plugin = launchReady(fakeLaunch("pass", Role::AudioEffect, {"FAKE_HOST_WINDOW_BURST=300"}));
    ASSERT_NE(plugin, nullptr);
    // These four settings go out before the editor is asked for, and none of them may add an event
    // of its own to the list checked below.
    plugin->setAccessory({"Init", "Warm"}, 1, {}, -1);
    plugin->setAppActive(true);
    plugin->setAppearance(true);
    plugin->setMusicalKeys({0, 1, 2});
    plugin->showEditor("Fake pass");
    std::vector<RemotePlugin::WindowEvent> events;
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : plugin->takeWindowEvents()) events.push_back(e);
        // One shown event and the burst of 300.
        return events.size() >= 301;
    }));
    EXPECT_TRUE(plugin->editorVisible());
    EXPECT_EQ(events[0].kind, RemotePlugin::WindowEvent::kShown);
    // Each burst event carries its number, so a lost, doubled or swapped one is found at its
    // place.
    for (std::uint32_t i = 0; i < 300; ++i) EXPECT_EQ(events[i + 1], (RemotePlugin::WindowEvent{4, i, 1, 0, 'a'}));
    plugin->hideEditor();
    ASSERT_TRUE(eventually([&] { return !plugin->editorVisible(); }));
    // Taken without a loop: the hidden event has to be in the list by the time editorVisible turns
    // false. Otherwise this would now and then find an empty list.
    EXPECT_EQ(plugin->takeWindowEvents(), (std::vector<RemotePlugin::WindowEvent>{{2, 0, 0, 0, 0}}));
    std::uint32_t w = 0, h = 0;
    // The editor's window belongs to the host process, so opening it inside a view of this process
    // is refused.
    EXPECT_FALSE(plugin->openEditor(nullptr, w, h));
}

TEST(RemoteDestruction, HostThatIgnoresQuitIsKilled) {
    std::int32_t host = -1;
    {
        auto plugin = launchReady(fakeLaunch("pass", Role::AudioEffect, {"FAKE_HOST_IGNORE_QUIT=1"}));
        ASSERT_NE(plugin, nullptr);
        // The id is copied out because the proxy is destroyed at the end of this block, and its
        // destructor has to get rid of the host.
        host = plugin->processID();
        ASSERT_GT(host, 0);
    }
    // Killed and reaped: no such process any more.
    EXPECT_EQ(kill(host, 0), -1);
    // ESRCH says that the process doesn't exist. Another error, such as a missing permission,
    // would also give -1 while the process was still there.
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
} // namespace quorl::platform
