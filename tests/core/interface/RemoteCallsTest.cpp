// Plug-ins run by the plug-in host program, attached and followed through the interface with
// the test host program. Every wait is on the proxy's own status, the host's pid or a reply
// that comes after what is awaited in the channel's order; the limit only ends a stuck test.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/interface/Publish.h"
#include "core/interface/plugins/RemotePlugins.h"
#include "tests/core/interface/EngineHandle.h"
#include "tests/core/platform/plugins/remote/FakeHost.h"

namespace {

using quorl::platform::RemotePlugin;
using quorl::platform::test::eventually;

// Shared by the file because the hook function takes no argument that could carry a test's own
// counter. It keeps its value from one test to the next, so a test sets it to zero right before
// the calls it wants to count.
int publications = 0;
void countPublication() { ++publications; }

// The helpers fill in the arguments that stay the same from test to test and work on the inherited
// project and result.
class RemoteCalls : public EngineHandle {
protected:
    // Set before the test body runs, because an attach without a host path is refused as
    // unavailable.
    RemoteCalls() { quorl_set_plugin_host_path(QUORL_FAKE_PLUGIN_HOST); }
    // The hook and the host path are set without naming a project, so they would outlast this one
    // and reach later tests. This body runs before the base class destructor, so the hook is
    // already gone when the base part is torn down.
    ~RemoteCalls() override {
        quorl::interface::detail::setPublishHook(nullptr);
        quorl_set_plugin_host_path(nullptr);
    }

    // An OK here means only that the start was accepted; loading goes on in the host, so tests
    // wait with becomes() before they rely on the plug-in. The plug-in id picks how the test host
    // behaves, and message and revision are left in result.
    quorl_status attach(const char* processor, const char* pluginId, const char* environment = nullptr,
                        const char* name = nullptr) {
        return quorl_project_attach_remote(project.get(), processor, "clap", "/nowhere/fake.clap", pluginId, name, 0,
                                           environment, &result);
    }
    // Ask for the text only where a host plug-in is attached: for other processors the call
    // returns 0 and writes nothing to the buffer.
    int status(const char* processor, std::string* text = nullptr) {
        char buffer[64];
        const int code = quorl_plugin_remote_status(project.get(), processor, buffer, sizeof buffer);
        if (text != nullptr) *text = buffer;
        return code;
    }
    // Looks at the status again and again until it equals code, and gives false if the limit runs
    // out. Watching the status takes nothing from the poll: plug-ins seen ready here are still
    // counted by the next quorl_project_poll_remote.
    bool becomes(const char* processor, int code) {
        return eventually([&] { return status(processor) == code; });
    }
    // The proxy itself, for what the tests do directly on it, such as processing a block. It is
    // borrowed, not owned.
    RemotePlugin* remote(const char* processor) { return quorl::interface::remotePlugin(project.get(), processor); }
    // A request answered by the host after everything it sent before: the events of a shown
    // window are all pending once it returns.
    void roundTrip(const char* processor) { (void)quorl_plugin_get_state(project.get(), processor, nullptr, 0); }
    // The returned size is the number of events written. The capacity limits what is copied, not
    // what is removed: events that don't fit are lost, so tests pass 8 where they expect fewer.
    std::vector<quorl_plugin_window_event> take(const char* processor, std::size_t capacity) {
        std::vector<quorl_plugin_window_event> events(capacity);
        events.resize(quorl_plugin_take_window_events(project.get(), processor, events.data(), capacity));
        return events;
    }
};

TEST_F(RemoteCalls, AttachRefusals) {
    struct Case {
        const char* processor;
        const char* format;
        const char* bundle;
        const char* id;
        std::uint32_t role;
        quorl_status status;
        const char* message;
    };
    const char* required = "Processor, format, bundle, plug-in and role are required";
    // Each row spoils one argument of an otherwise complete request, by null, by an empty string
    // or by a role out of range. The "lv2" row has everything it needs, so it gets past that check
    // and is refused for its format, with another status.
    const Case cases[] = {
        {"", "clap", "/b", "pass", 0, QUORL_STATUS_INVALID_ARGUMENT, required},
        {"p", nullptr, "/b", "pass", 0, QUORL_STATUS_INVALID_ARGUMENT, required},
        {"p", "clap", "", "pass", 0, QUORL_STATUS_INVALID_ARGUMENT, required},
        {"p", "clap", "/b", nullptr, 0, QUORL_STATUS_INVALID_ARGUMENT, required},
        {"p", "clap", "/b", "pass", 3, QUORL_STATUS_INVALID_ARGUMENT, required},
        {"p", "lv2", "/b", "pass", 0, QUORL_STATUS_UNAVAILABLE,
         "Only VST3, CLAP and version 2 Audio Unit plug-ins run in a host process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(quorl_project_attach_remote(project.get(), c.processor, c.format, c.bundle, c.id, nullptr, c.role,
                                              nullptr, &result),
                  c.status);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(result.revision, 0u);
    }
    // The rows above all use a real project, so the null one is tried on its own.
    EXPECT_EQ(quorl_project_attach_remote(nullptr, "p", "clap", "/b", "pass", nullptr, 0, nullptr, &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    // Setting a path first makes sure that null really clears it and isn't taken as "no change".
    quorl_set_plugin_host_path(QUORL_FAKE_PLUGIN_HOST);
    quorl_set_plugin_host_path(nullptr);
    EXPECT_EQ(attach("p", "pass"), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "No plug-in host is set");
    // An empty path counts as none, just like null.
    quorl_set_plugin_host_path("");
    EXPECT_EQ(attach("p", "pass"), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "No plug-in host is set");
    // None of the refusals may leave a half-made plug-in behind.
    EXPECT_TRUE(project->engine.livePlugins.empty());
}

TEST_F(RemoteCalls, LoadsToReadyAndOnePollRepublishesOnceForAll) {
    for (const char* id : {"a", "b", "c"}) ASSERT_EQ(attach(id, "pass"), QUORL_STATUS_OK) << result.message;
    EXPECT_STREQ(result.message, "Plug-in starting");
    EXPECT_EQ(result.revision, 0u);
    // The processor decides, not the plug-in: "a" is taken, so asking for "gain" there succeeds
    // with a different message.
    EXPECT_EQ(attach("a", "gain"), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Already attached");
    // Compares addresses: the proxy must use the output engine's own transport and not a copy.
    EXPECT_EQ(remote("a")->transport, project->engine.outputEngine->pluginTransport());

    std::string text;
    // The host may finish before this line runs, so both states are accepted. Code and text come
    // from one call and must belong together.
    const int first = status("a", &text);
    EXPECT_TRUE((first == 1 && text == "Loading") || (first == 2 && text == "Ready")) << first << " " << text;
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(becomes(id, QUORL_REMOTE_READY));
    EXPECT_EQ(status("b", &text), QUORL_REMOTE_READY);
    EXPECT_EQ(text, "Ready");
    EXPECT_GT(quorl_plugin_host_pid(project.get(), "a"), 0);
    // Different pids show that each processor has a host process of its own.
    EXPECT_NE(quorl_plugin_host_pid(project.get(), "a"), quorl_plugin_host_pid(project.get(), "b"));
    // Three bytes hold "Re" and the closing zero; the text is cut, while the code is returned as
    // usual.
    char small[3];
    EXPECT_EQ(quorl_plugin_remote_status(project.get(), "a", small, sizeof small), QUORL_REMOTE_READY);
    EXPECT_STREQ(small, "Re");

    // Counting starts after the attaches, so what they publish is left out.
    publications = 0;
    quorl::interface::detail::setPublishHook(&countPublication);
    // The return value counts plug-ins with news, the hook counts publications: three became
    // ready, yet they share one.
    EXPECT_EQ(quorl_project_poll_remote(project.get()), 3u);
    EXPECT_EQ(publications, 1);
    // Ready puts the parameters the host sent in place.
    EXPECT_GT(quorl_plugin_parameter_count(project.get(), "a"), 0u);
    // The first poll used up the news, so the second finds nothing and publishes nothing.
    EXPECT_EQ(quorl_project_poll_remote(project.get()), 0u);
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(quorl_plugin_late_blocks(project.get(), "a"), 0u);
}

TEST_F(RemoteCalls, PollWithoutHostPluginsOrForAFailedLoadDoesNotRepublish) {
    // A stock device is attached but has no host process, so the poll passes over it.
    ASSERT_EQ(quorl_project_attach_stock(project.get(), "eq", "stock:effect:eq", &result), QUORL_STATUS_OK);
    publications = 0;
    quorl::interface::detail::setPublishHook(&countPublication);
    EXPECT_EQ(quorl_project_poll_remote(project.get()), 0u);
    EXPECT_EQ(quorl_project_poll_remote(nullptr), 0u);
    EXPECT_EQ(publications, 0);

    // The environment: lines beginning with "=", without "=" or empty are dropped; a name=value
    // line, also with an empty value, arrives unchanged. The probe reports the PATH it got.
    ASSERT_EQ(attach("empty", "probe", "=PATH=/opt/bad\nPATH\n\nPATH="), QUORL_STATUS_OK);
    // The second line has no "=" and must neither add a PATH nor clear the one before it.
    ASSERT_EQ(attach("first", "probe", "PATH=/opt/first\nPATH"), QUORL_STATUS_OK);
    // Failing is what the probe is for: its report comes back as the text of the failed load.
    ASSERT_TRUE(becomes("empty", QUORL_REMOTE_FAILED));
    ASSERT_TRUE(becomes("first", QUORL_REMOTE_FAILED));
    publications = 0;
    // Both failures are counted as news, but neither leads to a publication.
    EXPECT_EQ(quorl_project_poll_remote(project.get()), 2u);
    EXPECT_EQ(publications, 0);
    std::string text;
    EXPECT_EQ(status("empty", &text), QUORL_REMOTE_FAILED);
    // The comparison runs to the end of the text, so anything after "PATH=" would fail it. If "
    // paths=" were missing, substr would throw and the test would fail as well.
    EXPECT_EQ(text.substr(text.find(" paths=")), " paths=1 PATH=") << text;
    status("first", &text);
    EXPECT_EQ(text.substr(text.find(" paths=")), " paths=1 PATH=/opt/first") << text;
}

TEST_F(RemoteCalls, AHostThatEndsStopsAndRelaunchesInEachStatus) {
    // The variable makes the host abort at its first block; the closing newline only adds an empty
    // line, which is dropped.
    ASSERT_EQ(attach("fx", "gain", "FAKE_HOST_ABORT=1\n"), QUORL_STATUS_OK);
    ASSERT_TRUE(becomes("fx", QUORL_REMOTE_READY));
    const int firstHost = quorl_plugin_host_pid(project.get(), "fx");
    EXPECT_EQ(quorl_plugin_relaunch(project.get(), "fx", &result), QUORL_STATUS_OK);  // ready: left running
    EXPECT_STREQ(result.message, "Plug-in restarting");
    EXPECT_EQ(quorl_plugin_host_pid(project.get(), "fx"), firstHost);
    EXPECT_EQ(status("fx"), QUORL_REMOTE_READY);
    // Takes up the first ready state, so that the poll after the crash counts the stop alone.
    EXPECT_EQ(quorl_project_poll_remote(project.get()), 1u);

    RemotePlugin* plugin = remote("fx");
    plugin->setOffline(false);
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    plugin->process({}, left.data(), right.data(), 64);  // the host aborts serving this block
    // The block the host never answered counts as late.
    EXPECT_EQ(quorl_plugin_late_blocks(project.get(), "fx"), 1u);
    ASSERT_TRUE(becomes("fx", QUORL_REMOTE_STOPPED));
    std::string text;
    status("fx", &text);
    EXPECT_EQ(text, "The plug-in stopped working");
    // -1 stands for a host that has ended, unlike the 0 given for a processor without one. It is
    // awaited separately, so the test doesn't assume that status and pid change together.
    ASSERT_TRUE(eventually([&] { return quorl_plugin_host_pid(project.get(), "fx") == -1; }));
    EXPECT_EQ(quorl_project_poll_remote(project.get()), 1u);

    ASSERT_EQ(quorl_plugin_relaunch(project.get(), "fx", &result), QUORL_STATUS_OK) << result.message;
    EXPECT_STREQ(result.message, "Plug-in restarting");
    EXPECT_EQ(result.revision, 0u);
    // Read once and then compared twice, because the status may move on between two reads.
    const int code = status("fx");
    EXPECT_TRUE(code == QUORL_REMOTE_LOADING || code == QUORL_REMOTE_READY) << code;
    ASSERT_TRUE(becomes("fx", QUORL_REMOTE_READY));
    EXPECT_GT(quorl_plugin_host_pid(project.get(), "fx"), 0);
    EXPECT_NE(quorl_plugin_host_pid(project.get(), "fx"), firstHost);
    publications = 0;
    quorl::interface::detail::setPublishHook(&countPublication);
    // Coming back after a relaunch is news again and is published like the first load.
    EXPECT_EQ(quorl_project_poll_remote(project.get()), 1u);
    EXPECT_EQ(publications, 1);

    // A failed load is started again and fails again.
    ASSERT_EQ(attach("probe", "probe"), QUORL_STATUS_OK);
    ASSERT_TRUE(becomes("probe", QUORL_REMOTE_FAILED));
    ASSERT_EQ(quorl_plugin_relaunch(project.get(), "probe", &result), QUORL_STATUS_OK) << result.message;
    ASSERT_TRUE(becomes("probe", QUORL_REMOTE_FAILED));
}

TEST_F(RemoteCalls, WindowEventsAreDrainedWhole) {
    // Makes the host send four key events after the window is shown.
    ASSERT_EQ(attach("fx", "pass", "FAKE_HOST_WINDOW_BURST=4"), QUORL_STATUS_OK);
    ASSERT_TRUE(becomes("fx", QUORL_REMOTE_READY));
    // The count passed below is 2, so the call meets the null entry as well.
    const char* presets[] = {"Init", nullptr};
    quorl_plugin_set_remote_accessory(project.get(), "fx", presets, 2, 1, nullptr, 3, -1);
    quorl_plugin_show_remote_editor(project.get(), "fx", nullptr);
    roundTrip("fx");
    EXPECT_TRUE(quorl_plugin_remote_editor_visible(project.get(), "fx"));
    // Five pending (shown and four keys): two taken, three gone.
    quorl_plugin_window_event events[2];
    // Fills the array with a known pattern, so that bytes the call leaves alone can be told from
    // bytes it sets.
    std::memset(events, 0x5a, sizeof events);
    ASSERT_EQ(quorl_plugin_take_window_events(project.get(), "fx", events, 2), 2u);
    EXPECT_EQ(events[0].kind, 1);
    // The kind is at byte 0 and the next field starts at byte 4, so this byte lies in between and
    // keeps the pattern.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&events[0])[1], 0x5au);  // not written
    EXPECT_EQ(events[1].kind, 4);
    EXPECT_EQ(events[1].a, 0u);
    EXPECT_EQ(events[1].b, 1);
    EXPECT_EQ(events[1].character, static_cast<std::uint32_t>('a'));
    // Empty although only two of five were copied: the call above removed the rest too.
    EXPECT_TRUE(take("fx", 8).empty());

    quorl_plugin_hide_remote_editor(project.get(), "fx");
    roundTrip("fx");
    EXPECT_FALSE(quorl_plugin_remote_editor_visible(project.get(), "fx"));
    // A null array takes nothing: the hidden event is still there after it.
    EXPECT_EQ(quorl_plugin_take_window_events(project.get(), "fx", nullptr, 8), 0u);
    const auto hidden = take("fx", 8);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].kind, 2);
}

TEST_F(RemoteCalls, ApplicationStateReachesHostsAttachedBeforeAndAfter) {
    const std::uint32_t keys[] = {62, 60};
    // Neither 5 nor 7 is a plain true value; the project stores both as 1.
    quorl_plugins_set_app_active(project.get(), 5);
    quorl_plugins_set_appearance(project.get(), 7);
    quorl_plugins_set_musical_keys(project.get(), keys, 2);
    EXPECT_EQ(project->appActive, 1);
    EXPECT_EQ(project->darkAppearance, 1);
    // The project keeps the keys in the order given, while the echoed events further down bring 60
    // before 62.
    EXPECT_EQ(project->musicalKeys, (std::vector<std::uint32_t>{62, 60}));

    // Attached after the state was set, so the host can know it only if attaching passes it on.
    ASSERT_EQ(attach("late", "pass", "FAKE_HOST_ECHO_STATE=1"), QUORL_STATUS_OK);
    ASSERT_TRUE(becomes("late", QUORL_REMOTE_READY));
    quorl_plugin_show_remote_editor(project.get(), "late", "Late");
    roundTrip("late");
    auto events = take("late", 8);
    // The shown event, then one echo for each of the two keys.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].a, 60u);
    EXPECT_EQ(events[1].flags, 3u);  // active and dark
    EXPECT_EQ(events[2].a, 62u);

    // Changed afterwards: every host hears it.
    quorl_plugins_set_appearance(project.get(), 0);
    // Null with a count of 4 is read as no keys at all.
    quorl_plugins_set_musical_keys(project.get(), nullptr, 4);
    EXPECT_EQ(project->darkAppearance, 0);
    EXPECT_TRUE(project->musicalKeys.empty());
    // Starts at the second element, so only 60 is held.
    quorl_plugins_set_musical_keys(project.get(), keys + 1, 1);
    quorl_plugins_set_app_active(project.get(), 0);
    quorl_plugin_show_remote_editor(project.get(), "late", "Late");
    roundTrip("late");
    events = take("late", 8);
    // Showing the window again gives a new shown event and a new echo, now with a single key.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].a, 60u);
    EXPECT_EQ(events[1].flags, 0u);
}

// The studio's window goes with the show, so the host's editor stacks with the studio's windows;
// the plain call sends none.
TEST_F(RemoteCalls, ShowingAnEditorOverAWindowSendsThatWindow) {
    ASSERT_EQ(attach("fx", "pass", "FAKE_HOST_ECHO_TRANSIENT=1"), QUORL_STATUS_OK);
    ASSERT_TRUE(becomes("fx", QUORL_REMOTE_READY));
    // The echo returns the low 16 bits in its first number: 0x2a00beef gives 0xbeef.
    quorl_plugin_show_remote_editor_over(project.get(), "fx", "Comp", 0x2a00beefu);
    roundTrip("fx");
    auto events = take("fx", 8);
    ASSERT_EQ(events.size(), 2u); // shown, then the echo
    EXPECT_EQ(events[1].a, 0xbeefu);
    // The window from the call before isn't remembered: this echo carries 0.
    quorl_plugin_show_remote_editor(project.get(), "fx", "Comp");
    roundTrip("fx");
    events = take("fx", 8);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].a, 0u);
}

TEST_F(RemoteCalls, CallsOnProcessorsWithoutAHostPluginAnswerNothing) {
    ASSERT_EQ(quorl_project_attach_stock(project.get(), "eq", "stock:effect:eq", &result), QUORL_STATUS_OK);
    quorl_plugin_window_event event{};
    // Null, empty, a processor without a host and one that doesn't exist. The cast gives the list
    // a single element type.
    for (const char* id : {static_cast<const char*>(nullptr), "", "eq", "missing"}) {
        SCOPED_TRACE(id == nullptr ? "(null)" : id);
        // Each id is tried with the project and with null, eight combinations in all.
        for (quorl_project* handle : {project.get(), static_cast<quorl_project*>(nullptr)}) {
            // Set anew on each pass; the "x" must survive, since a status of 0 comes with no text.
            char text[8] = "x";
            EXPECT_EQ(quorl_plugin_remote_status(handle, id, text, sizeof text), 0);
            EXPECT_STREQ(text, "x");
            EXPECT_EQ(quorl_plugin_host_pid(handle, id), 0);
            EXPECT_EQ(quorl_plugin_late_blocks(handle, id), 0u);
            EXPECT_FALSE(quorl_plugin_remote_editor_visible(handle, id));
            EXPECT_EQ(quorl_plugin_take_window_events(handle, id, &event, 1), 0u);
            // These three return nothing, so the test only asks that they come back, even with
            // null lists and counts of 2.
            quorl_plugin_show_remote_editor(handle, id, "t");
            quorl_plugin_hide_remote_editor(handle, id);
            quorl_plugin_set_remote_accessory(handle, id, nullptr, 2, 0, nullptr, 2, 0);
            // Relaunch has a result to fill in, so here the refusal comes with a status and a
            // message.
            EXPECT_EQ(quorl_plugin_relaunch(handle, id, &result), QUORL_STATUS_NOT_FOUND);
            EXPECT_STREQ(result.message, "Not a plug-in in a host process");
        }
    }
    // The calls for the whole project must accept a null one too.
    quorl_plugins_set_app_active(nullptr, 1);
    quorl_plugins_set_appearance(nullptr, 1);
    quorl_plugins_set_musical_keys(nullptr, nullptr, 0);
}

} // namespace
