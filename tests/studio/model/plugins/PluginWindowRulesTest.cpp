// The window rules that need no window (cascade, keeping on screen, the size variable, the
// remembered size text), the parameter list's visibility rule, and the host's window
// bookkeeping on headless panels: activation, hiding, teardown order.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/plugins/PluginHost.h"

namespace quorl::studio {
namespace {

TEST(PluginWindowRules, CascadeStepsRightAndDownByTwentyFourPerVisiblePanel) {
    // The panel is centred on the studio and starts 90 below its top: 700 - 400 / 2 = 500 and 50 +
    // 90 = 140. QRect::center() gives 699 for this rectangle, as a QRect's right edge is x + width
    // - 1, so the middle has to come from x and width.
    const QRect studio(100, 50, 1200, 800); // midX 700
    EXPECT_EQ(PluginWindowRules::cascadeTopLeft(studio, 400, 0), QPoint(500, 140));
    EXPECT_EQ(PluginWindowRules::cascadeTopLeft(studio, 400, 2), QPoint(548, 188));
}

TEST(PluginWindowRules, FramesStayTwelvePointsInsideTheVisibleArea) {
    // With the inset, 12 to 1908 across and 12 to 1068 down are left. The frame at 1700, 900 moves
    // back to 1920 - 12 - 500 = 1408 and 1080 - 12 - 300 = 768 with its size kept; only a frame
    // that can't fit shrinks.
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QRect frame, kept;
    };
    for (const Case& c : {
             Case{{100, 100, 500, 300}, {100, 100, 500, 300}},     // inside: unchanged
             Case{{-50, 5, 500, 300}, {12, 12, 500, 300}},         // off the top left
             Case{{1700, 900, 500, 300}, {1408, 768, 500, 300}},   // off the bottom right
             Case{{0, 0, 3000, 2000}, {12, 12, 1896, 1056}},       // larger than the screen
         })
        EXPECT_EQ(PluginWindowRules::keptOnScreen(c.frame, screen), c.kept) << c.frame.x() << "," << c.frame.y();
}

TEST(PluginWindowRules, TheSizeVariableTakesExactlyTwoFinitePositiveNumbers) {
    struct Case {
        const char* value;
        std::optional<QSizeF> size;
    };
    // The text is split at each x and the numbers among the parts are counted, so a word costs
    // nothing but a third number refuses the whole value. "ax700" fails because one number is
    // left, and "0x700" is read as 0 and 700.
    for (const Case& c : {
             Case{"900x700", QSizeF(900, 700)},
             Case{"x900xx700x", QSizeF(900, 700)},  // empty parts dropped
             Case{"900xax700", QSizeF(900, 700)},   // words passed over
             Case{"900x", std::nullopt},
             Case{"ax700", std::nullopt},
             Case{"900x700x500", std::nullopt},
             Case{"nanx700", std::nullopt},   // a non-finite width never sizes a window
             Case{"1e400x700", std::nullopt}, // out of range
             Case{"infx700", std::nullopt},
             Case{"0x700", std::nullopt},
             Case{"-5x700", std::nullopt},
             Case{"", std::nullopt},
         })
        EXPECT_EQ(PluginWindowRules::sizeOverride(c.value), c.size) << c.value;
    EXPECT_EQ(PluginWindowRules::sizeOverride(nullptr), std::nullopt);
}

TEST(PluginWindowRules, RememberedSizesReadBackAndUnreadableOnesAreZero) {
    EXPECT_EQ(PluginWindowRules::sizeText(QSizeF(700, 400)), "{700, 400}");
    EXPECT_EQ(PluginWindowRules::sizeText(QSizeF(700.5, 400)), "{700.5, 400}");
    EXPECT_EQ(PluginWindowRules::sizeFromText("{700, 400}"), QSizeF(700, 400));
    EXPECT_EQ(PluginWindowRules::sizeFromText(" {700,400} "), QSizeF(700, 400));
    // A default QSizeF is -1 by -1, Qt's invalid size, and not 0 by 0, so a caller can recognise
    // unreadable text with isValid(). Returning 0 by 0 would fail here.
    for (const char* bad : {"", "700, 400", "{700}", "{nan, 400}", "{a, b}", "{1e400, 1}"})
        EXPECT_EQ(PluginWindowRules::sizeFromText(bad), QSizeF()) << bad;
}

// ---------------------------------------------------------------- visibility rule

std::vector<std::unique_ptr<LiveParameter>> parameters(const std::vector<std::pair<std::uint64_t, std::string>>& list) {
    std::vector<std::unique_ptr<LiveParameter>> made;
    for (const auto& [address, identifier] : list) {
        LiveParameter::Fields fields;
        fields.address = address;
        fields.identifier = identifier;
        fields.name = identifier;
        made.push_back(std::make_unique<LiveParameter>(fields));
    }
    return made;
}

std::vector<std::string> identifiers(const std::vector<const LiveParameter*>& shown) {
    std::vector<std::string> out;
    for (const auto* p : shown) out.push_back(p->identifier);
    return out;
}

TEST(PluginControlsVisibility, TheSynthesiserHidesItsModelPagesBelowModel) {
    const auto list = parameters({{12, "arp.rate"}, {13, "osc.shape"}, {14, "volume"}, {15, "glowing"},
                                  {40, "model"}, {41, "osc.other"}, {60, "anything"}, {5, "Voice.x"}});
    // The address of "model", 40, is the dividing line, and "model" itself is left out. osc.shape
    // at 13 goes while osc.other at 41 stays. A low address alone hides nothing: arp.rate, volume
    // and glowing are below 40 too. Voice.x comes after "model" in the list and is still hidden,
    // so addresses decide and not list positions, and its capital letter doesn't save it.
    EXPECT_EQ(identifiers(PluginControls::visible(list, std::string("stock:instrument:mavil"))),
              (std::vector<std::string>{"arp.rate", "volume", "glowing", "osc.other", "anything"}));
    // Any other device, no identifier, or no "model" parameter: everything, in order.
    EXPECT_EQ(PluginControls::visible(list, std::string("clap:instrument:other")).size(), list.size());
    EXPECT_EQ(PluginControls::visible(list, std::nullopt).size(), list.size());
    // Without "model" there is no address to compare with, so even osc.shape, hidden above, stays.
    const auto noModel = parameters({{1, "osc.shape"}, {2, "arp.rate"}});
    EXPECT_EQ(PluginControls::visible(noModel, std::string("stock:instrument:mavil")).size(), 2u);
}

// ---------------------------------------------------------------- headless windows

// An instance whose editor request answers with nothing, so the generic editor opens, and
// whose detach notes whether the panels still existed.
class RecordingInstance final : public PluginInstance {
public:
    explicit RecordingInstance(PluginHost& host) : host_(host) {}
    // The count is taken during the call, because closing goes on to empty host.windows. It stays
    // nullopt if detach() never runs, which also fails a comparison with a number.
    void detach() override { panelsAtDetach = host_.windows.size(); }
    std::optional<std::size_t> panelsAtDetach;

private:
    PluginHost& host_;
};

// Replaces the static PluginHost::parameterEditor with one that returns a known pointer, so panels
// open without a real editor, and records the host's close and focus callbacks by id in the order
// they arrive.
class HeadlessWindows : public ::testing::Test {
protected:
    HeadlessWindows() {
        // Only the address matters: the tests compare this pointer, and nothing may dereference
        // it, since a plain char lies behind it and no QWidget.
        editorStandIn = reinterpret_cast<QWidget*>(&standInByte);
        PluginHost::parameterEditor = [this](const std::string&) { return editorStandIn; };
    }
    // The lambda captures this, and the static hook would otherwise outlast the fixture and call
    // into a destroyed object.
    ~HeadlessWindows() override { PluginHost::parameterEditor = nullptr; }
    RecordingInstance& add(const std::string& id) {
        auto instance = std::make_shared<RecordingInstance>(host);
        // Once add() returns, the map holds the owning pointer, so the returned reference is good
        // for as long as the entry stays.
        host.instances[id] = instance;
        return *instance;
    }
    void open(const std::string& id) {
        host.openWindow(id, "Title " + id, [this, id] { closed.push_back(id); }, [this, id] { focused.push_back(id); });
    }
    PluginHost host;
    char standInByte = 0;
    QWidget* editorStandIn = nullptr;
    std::vector<std::string> closed, focused;
};

TEST_F(HeadlessWindows, AnEditorlessPluginOpensItsGenericEditorOnceAndReopensTheSamePanel) {
    add("a");
    open("a");
    ASSERT_NE(host.window("a"), nullptr);
    EXPECT_TRUE(host.genericEditors.contains("a"));
    EXPECT_TRUE(host.windowShown.contains("a"));
    EXPECT_EQ(host.window("a")->editor(), editorStandIn);
    PluginHost::Window* first = host.window("a");

    // Hiding reports a close but keeps the Window object, which is why the same pointer comes back
    // when the panel is opened again.
    host.hideWindow("a");
    EXPECT_EQ(closed, std::vector<std::string>{"a"});
    EXPECT_TRUE(host.openWindowIDs().empty());
    host.openWindow("a", "Renamed", nullptr, nullptr);
    EXPECT_EQ(host.window("a"), first);
    EXPECT_EQ(first->title(), "Renamed");
    EXPECT_EQ(host.openWindowIDs(), std::vector<std::string>{"a"});

    // The reopening passed null callbacks, yet the focus is expected to reach the one given at the
    // first opening: null does not replace it.
    host.focusWindow("a");
    EXPECT_EQ(focused, std::vector<std::string>{"a"});
}

TEST_F(HeadlessWindows, NothingOpensWithoutAnInstanceOrAnyGenericEditor) {
    open("nothing");
    EXPECT_EQ(host.window("nothing"), nullptr);
    PluginHost::parameterEditor = nullptr;
    add("bare");
    open("bare");
    EXPECT_EQ(host.window("bare"), nullptr);
    EXPECT_TRUE(host.genericEditors.contains("bare")) << "it was asked for its generic editor";
}

TEST_F(HeadlessWindows, DeactivationHidesExactlyTheVisiblePanelsAndBringsThemBack) {
    for (const char* id : {"a", "b", "c"}) {
        add(id);
        open(id);
    }
    // b is closed outright before the others are hidden, so it must not be listed in
    // hiddenWhileInactive nor come back with a and c.
    host.performClose("b");
    std::vector<bool> told;
    host.onLocalWindowsShown = [&](bool shown) { told.push_back(shown); };
    host.setLocalWindowsShown(false);
    EXPECT_TRUE(host.openWindowIDs().empty());
    EXPECT_EQ(host.hiddenWhileInactive, (std::vector<std::string>{"a", "c"}));
    host.setLocalWindowsShown(true);
    EXPECT_EQ(host.openWindowIDs(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(host.hiddenWhileInactive.empty());
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    EXPECT_EQ(closed, std::vector<std::string>{"b"}) << "hiding for another application closes nothing";
}

TEST_F(HeadlessWindows, CloseAllLetsInstancesGoBeforeThePanelsClose) {
    auto& a = add("a");
    auto& b = add("b");
    open("a");
    open("b");
    host.closeAll();
    // The embedded editors close while their windows are still there.
    EXPECT_EQ(a.panelsAtDetach, 2u);
    // A count of 2 for both instances means both were detached before the first panel went.
    // Detaching and closing one plug-in at a time would leave b with 1.
    EXPECT_EQ(b.panelsAtDetach, 2u);
    EXPECT_TRUE(host.windows.empty());
    EXPECT_EQ(closed, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(host.openWindowIDs().empty());
}

} // namespace
} // namespace quorl::studio
