// The Host of the program in this process, over the Audio Unit test component, on one end of a
// socket pair: the description with its step labels, the change poll's order within one tick,
// and the replies of the message table. A Host is never destroyed (as in the program), so each
// test leaves its idle render thread behind.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/platform/plugins/remote/RemoteDescription.h"
#include "pluginhost/Host.h"
#include "tests/pluginhost/HostTestAudioUnit.h"

namespace quorl::pluginhost {
namespace {

namespace remote = platform::remote;
namespace au = platform::au;
using remote::Message;
using test::HostTestAudioUnit;
using test::UnitParameter;

// Drives a Host by calling load(), poll() and handle() directly, and reads what it sends from the
// other end of a socket pair. LoadedHost does the set-up, and its next() takes one frame at a time
// in sending order, so a test first has to take the Loaded frame. That order also proves silence:
// if a step should send nothing, the next frame read must belong to a later step. The Qt
// application is created once, before the first Host, and its argument count and array are static
// because Qt keeps referring to them.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "quorl_pluginhost_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) static QCoreApplication application(argc, argv);
}

// The minimum is left at the default of UnitParameter, which the expected values below take as 0.
UnitParameter parameter(std::uint32_t id, std::uint32_t unit, float maximum, const char* name) {
    UnitParameter p;
    p.id = id;
    p.name = name;
    p.unit = unit;
    p.maximum = maximum;
    return p;
}

struct Frame {
    Message message{};
    // Links a reply to its request: a Display sent with 9 is answered with 9. The tests pass 0
    // where they expect no reply.
    std::uint32_t id = 0;
    std::vector<std::uint8_t> payload;
};

struct LoadedHost {
    explicit LoadedHost(std::vector<UnitParameter> parameters) {
        ensureApplication();
        // Must come before load(), which finds the component through the registry.
        au::ComponentRegistry::installTestComponent(
            {au::kTypeEffect, au::fourCharCode("test"), au::fourCharCode("Qorl"), 0, 0}, [this, parameters] {
                auto unit = std::make_unique<HostTestAudioUnit>(parameters);
                // Borrowed from the Host's plug-in. It stays valid because the Host is never
                // destroyed.
                made = unit.get();
                return std::unique_ptr<au::AudioUnitInstance>(std::move(unit));
            });
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        socket = ends[0];
        // This is raw memory with no constructor run, so prepareBlock() has to set it up before
        // the Host receives it. The Host keeps using it, so it isn't freed here.
        auto* block = static_cast<remote::Block*>(::operator new(sizeof(remote::Block)));
        remote::prepareBlock(*block);
        // The braces hold format, bundle, identity and name, in that order. The Host gets the
        // second end of the pair, and the test keeps the first.
        host = new Host({"au", "/unused", "aufx:test:Qorl", "Test"}, ends[1], block);
        host->load();
        // The unit exists by now and doesn't need the registry any more. Removing the entry lets
        // the next test install the same identity, and drops the factory that points to this
        // object.
        au::ComponentRegistry::removeTestComponents();
    }
    Frame next() {
        Frame f;
        // A failed read is only recorded, and the frame then keeps its default values, so tests
        // compare the message before they rely on the payload.
        EXPECT_TRUE(remote::receiveFrame(socket, f.message, f.id, f.payload));
        return f;
    }

    int socket = -1;
    Host* host = nullptr;
    HostTestAudioUnit* made = nullptr;
};

TEST(HostInProcess, DescribesLabelsOnlyForTwoTo64Steps) {
    LoadedHost loaded({parameter(1, au::kUnitBoolean, 1, "Switch"), parameter(2, au::kUnitIndexed, 4, "Mode"),
                       parameter(3, au::kUnitIndexed, 65, "Many"), parameter(4, au::kUnitIndexed, 64, "Most")});
    const Frame f = loaded.next();
    ASSERT_EQ(f.message, Message::Loaded);
    remote::Reader r(f.payload);
    EXPECT_EQ(r.u32(), 0u);  // no sidechain
    EXPECT_EQ(r.u32(), 0u);  // no extra pairs
    EXPECT_EQ(r.u32(), 0u);  // no latency
    EXPECT_EQ(r.u32(), 0u);  // no editor
    ASSERT_EQ(r.u32(), 4u);
    std::vector<std::uint32_t> counts;
    std::vector<std::string> modeLabels;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t id = r.u32();
        // The payload has no offsets, so the fields before the label count must be read one by one
        // in their exact order to reach it.
        r.text();
        r.text();
        r.u32();
        r.f64();
        r.u32();
        r.f64();
        r.text();
        const std::uint32_t labels = r.u32();
        counts.push_back(labels);
        // The count is the number of steps, and the labels are one more, for both ends of the
        // range: 4 steps bring 5 labels. A count of 0 means that no labels follow at all.
        for (std::uint32_t k = 0; labels != 0 && k <= labels; ++k) {
            std::string label = r.text();
            if (id == 2) modeLabels.push_back(std::move(label));
        }
    }
    // One step and 65 steps get no labels, while 64 is still inside the limit.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{0, 4, 0, 64}));
    // Mode runs from 0 to 4: the labels of 0, 0.25, 0.5, 0.75 and 1 are its plain values.
    EXPECT_EQ(modeLabels, (std::vector<std::string>{"0.00", "1.00", "2.00", "3.00", "4.00"}));
    EXPECT_EQ(r.u32(), 0u);  // no presets
    EXPECT_TRUE(r.good());
    // Nothing left over, together with good(), shows that the loop above read exactly the fields
    // that were sent.
    EXPECT_EQ(r.remaining(), 0u);
}

// One tick: the restart first (its latency after the refresh), then every value because of
// bit 1, then the pending changes, then the gestures.
TEST(HostInProcess, OneTickSendsRestartAllValuesChangesThenGestures) {
    LoadedHost loaded({parameter(1, au::kUnitGeneric, 10, "Gain"), parameter(2, au::kUnitGeneric, 10, "Tone")});
    ASSERT_EQ(loaded.next().message, Message::Loaded);
    HostTestAudioUnit& unit = *loaded.made;
    unit.propertyChanges(au::Property::Latency);
    unit.propertyChanges(au::Property::ClassInfo);
    unit.editorGesture(2, true);
    unit.editorChanges(2, 5.0f);
    loaded.host->poll();

    const Frame restart = loaded.next();
    ASSERT_EQ(restart.message, Message::Restart);
    remote::Reader r(restart.payload);
    // The latency and the parameter flag were raised separately and arrive combined in one frame,
    // as 1 and 2.
    EXPECT_EQ(r.u32(), 3u);
    EXPECT_EQ(r.u32(), 0u);
    const Frame all = loaded.next();
    ASSERT_EQ(all.message, Message::Changes);
    remote::Reader a(all.payload);
    // Both parameters are in this frame, although only Tone was changed.
    EXPECT_EQ(a.u32(), 2u);
    const Frame changes = loaded.next();
    ASSERT_EQ(changes.message, Message::Changes);
    remote::Reader c(changes.payload);
    // The pending change follows in a frame of its own: one entry, for parameter 2, with 5 of 10
    // as 0.5 and its display text.
    EXPECT_EQ(c.u32(), 1u);
    EXPECT_EQ(c.u32(), 2u);
    EXPECT_DOUBLE_EQ(c.f64(), 0.5);
    EXPECT_EQ(c.text(), "5.00");
    const Frame gestures = loaded.next();
    ASSERT_EQ(gestures.message, Message::Gestures);
    remote::Reader g(gestures.payload);
    EXPECT_EQ(g.u32(), 1u);
    EXPECT_EQ(g.u32(), 2u);
    // 1 marks the begin of the gesture.
    EXPECT_EQ(g.u32(), 1u);

    // A quiet tick sends nothing: the next frame is the reply to a request made after it.
    loaded.host->poll();
    loaded.host->handle(Message::Display, 9, remote::Writer().u32(1).f64(0.25).bytes());
    const Frame reply = loaded.next();
    EXPECT_EQ(reply.message, Message::Reply);
    EXPECT_EQ(reply.id, 9u);
    remote::Reader text(reply.payload);
    EXPECT_EQ(text.text(), "2.50");
}

// Values from the application that are not finite never reach the plug-in.
TEST(HostInProcess, RefusesValuesThatAreNotFinite) {
    LoadedHost loaded({parameter(1, au::kUnitGeneric, 10, "Gain")});
    ASSERT_EQ(loaded.next().message, Message::Loaded);
    loaded.made->values[1] = 3.0f;
    const double nan = std::nan("");
    loaded.host->handle(Message::SetNormalized, 0, remote::Writer().u32(1).f64(nan).bytes());
    loaded.host->handle(Message::ShowValue, 0, remote::Writer().u32(1).f64(nan).bytes());
    // Both messages were dropped without touching the unit. They sent no frame either, since the
    // next one read is the reply to request 4.
    EXPECT_EQ(loaded.made->values[1], 3.0f);
    // A request with an ID still gets its reply when the value is refused, here with empty text,
    // so the caller isn't left waiting.
    loaded.host->handle(Message::Display, 4, remote::Writer().u32(1).f64(nan).bytes());
    const Frame display = loaded.next();
    remote::Reader text(display.payload);
    EXPECT_EQ(display.id, 4u);
    EXPECT_EQ(text.text(), "");
    loaded.host->handle(Message::Convert, 5,
                        remote::Writer().u32(1).u32(1).f64(std::numeric_limits<double>::infinity()).bytes());
    const Frame convert = loaded.next();
    remote::Reader c(convert.payload);
    EXPECT_EQ(convert.id, 5u);
    // The refused conversion answers with 0 for failure and a value of 0, not with the infinity it
    // was given.
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.f64(), 0.0);
}

TEST(HostInProcess, MusicalKeysAreReplacedWholeAndAShortListKeepsWhatItHolds) {
    LoadedHost loaded({});
    ASSERT_EQ(loaded.next().message, Message::Loaded);
    // The first number is the count, and the keys may come in any order, since they end up in a
    // set.
    loaded.host->handle(Message::SetMusicalKeys, 0, remote::Writer().u32(3).u32(12).u32(0).u32(6).bytes());
    EXPECT_EQ(loaded.host->musicalKeys(), (std::set<std::uint32_t>{0, 6, 12}));
    // Announces five keys but carries two. The two are kept, and the earlier 0, 6 and 12 are gone.
    loaded.host->handle(Message::SetMusicalKeys, 0, remote::Writer().u32(5).u32(1).u32(2).bytes());
    EXPECT_EQ(loaded.host->musicalKeys(), (std::set<std::uint32_t>{1, 2}));
    // An empty payload has no count to read and leaves an empty set.
    loaded.host->handle(Message::SetMusicalKeys, 0, {});
    EXPECT_TRUE(loaded.host->musicalKeys().empty());
}

TEST(HostInProcess, StateAndPresetsAreFollowedByEveryValue) {
    LoadedHost loaded({parameter(1, au::kUnitGeneric, 10, "Gain")});
    ASSERT_EQ(loaded.next().message, Message::Loaded);
    HostTestAudioUnit& unit = *loaded.made;
    unit.values[1] = 4.0f;
    loaded.host->handle(Message::GetState, 3, {});
    const Frame state = loaded.next();
    ASSERT_EQ(state.message, Message::Reply);
    remote::Reader s(state.payload);
    const std::vector<std::uint8_t> bytes = s.blob();
    ASSERT_FALSE(bytes.empty());

    // Moves the value away from the saved 4, so that the 0.4 below can only come from the restored
    // state.
    unit.values[1] = 9.0f;
    loaded.host->handle(Message::SetState, 0, remote::Writer().blob(bytes).bytes());
    const Frame values = loaded.next();
    ASSERT_EQ(values.message, Message::Changes);
    remote::Reader v(values.payload);
    EXPECT_EQ(v.u32(), 1u);
    EXPECT_EQ(v.u32(), 1u);
    EXPECT_DOUBLE_EQ(v.f64(), 0.4);

    // A refused preset sends nothing; a loaded one every value.
    loaded.host->handle(Message::LoadPreset, 0, remote::Writer().u32(0).bytes());
    unit.presets = {{7, "Bright"}};
    loaded.host->handle(Message::LoadPreset, 0, remote::Writer().u32(0).bytes());
    EXPECT_EQ(loaded.next().message, Message::Changes);
    // 7 is the unit's own number for the preset at position 0.
    EXPECT_EQ(unit.presentPreset, 7);
}

} // namespace
} // namespace quorl::pluginhost
