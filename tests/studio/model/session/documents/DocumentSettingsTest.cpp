/*
 * Checks the view and transport settings a project carries as text, from single values up to a
 * whole save and reopen. The DocumentSettingsText tests call the parsing and formatting functions
 * alone. The ViewSettings tests go through a session, where write() stores the current view in the
 * engine's settings and applyDocumentSettings() brings it back. Readers drop what they can't use,
 * piece by piece, so one damaged value doesn't cost the rest. What a dropped or missing setting
 * leaves behind differs: the grid keeps its current value, the metronome goes off.
 */
#include "tests/studio/model/session/documents/DocumentFixture.h"

#include "studio/model/session/documents/DocumentSettings.h"

#include <clocale>
#include <limits>

namespace {

using quorl::studio::AutomationParameter;
using quorl::studio::FrameRange;
using quorl::studio::GridDivision;
namespace Settings = quorl::studio::DocumentSettings;

class ViewSettings : public DocumentFixture {
protected:
    // Puts raw text into the engine, past the session's own formatting, so that a test can plant
    // values the studio would not write.
    void setting(const char* key, const char* value) { session->engine().setSetting(key, std::string_view(value)); }
    // Empty when the project doesn't have the key, which is how a removed setting is told from a
    // stored one.
    std::optional<std::string> stored(const char* key) { return session->engine().setting(key); }
};

TEST(DocumentSettingsText, NumbersTakeTheirShortestExactFormInAnyLocale) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers keep a ".0", and 1/900 needs 17 significant digits to come back as the same
    // double. The comparison below is exact, so a shorter form that only comes close would fail.
    const Case cases[] = {{72.0, "72.0"},   {1.0 / 900.0, "0.0011111111111111111"}, {1e-05, "1e-05"},
                          {0.025, "0.025"}, {80.0, "80.0"},                         {5.5, "5.5"}};
    // A locale that writes a decimal comma must change nothing.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null when the locale isn't installed; the cases then run in the locale
    // already set, which the log line at the end reports.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const auto& c : cases) {
        EXPECT_EQ(Settings::numberText(c.value), c.text);
        EXPECT_EQ(Settings::readNumber(c.text), c.value) << c.text;
    }
    // Checked while the comma locale is still on: the text must be refused, not read as 5.5 or cut
    // to 5.
    EXPECT_EQ(Settings::readNumber("5,5"), std::nullopt);
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_NUMERIC, before.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no comma locale installed; checked in the C locale only";
}

TEST(DocumentSettingsText, ListsAreSortedWholeTextsJoinedByCommas) {
    // Ids sort as text, not by number, so "p10" comes before "p2". The fixed order gives the same
    // set the same text on each save.
    EXPECT_EQ(Settings::list({"p2", "p10", "p1"}), "p1,p10,p2");
    EXPECT_EQ(Settings::list({}), "");
    EXPECT_EQ(Settings::entries({{"b", "60.0"}, {"a", "80.0"}}), "a=80.0,b=60.0");
    EXPECT_EQ(Settings::readSet(",a,,b,"), (std::set<std::string>{"a", "b"}));
}

TEST(DocumentSettingsText, LoopRangesNeedExactlyTwoIntegers) {
    EXPECT_EQ(Settings::readLoopRange("96000:288000"), (FrameRange{96000, 288000}));
    // Pieces that are no integer are passed over before counting, so "x" and the empty pieces of
    // the next case do no harm as long as two integers remain.
    EXPECT_EQ(Settings::readLoopRange("x:96000:288000"), (FrameRange{96000, 288000}));
    EXPECT_EQ(Settings::readLoopRange("::96000::288000:"), (FrameRange{96000, 288000}));
    // "1:2:3" has one integer too many, "1.5:2" only one that reads whole, and the twenty-digit
    // number overflows 64 bits, which again leaves one.
    for (const char* text : {"96000", "1:2:3", "a:b", "", "1.5:2", "99999999999999999999:1"})
        EXPECT_EQ(Settings::readLoopRange(text), std::nullopt) << text;
    EXPECT_EQ(Settings::loopRangeText({96000, 288000}), "96000:288000");
}

// Shared projects can carry anything here: only finite values inside the limits are taken.
TEST(DocumentSettingsText, ZoomAndHeightsMustBeFiniteAndInRange) {
    // The upper limit lies between 0.025, accepted below, and 0.03. "inf" and "nan" are on the
    // list because number parsers commonly accept them as valid doubles.
    for (const char* text : {"0", "-5", "inf", "-inf", "nan", "1e308", "0.03", "1e-9", "tall", ""})
        EXPECT_EQ(Settings::readZoom(text), std::nullopt) << text;
    EXPECT_EQ(Settings::readZoom("0.005"), 0.005);
    EXPECT_EQ(Settings::readZoom("0.025"), 0.025);

    for (const char* text : {"39.5", "inf", "nan", "1e308", "10000.5", "-80"})
        EXPECT_EQ(Settings::readDefaultHeight(text), std::nullopt) << text;
    // Both limits are inclusive: 40 and 10000 pass, 39.5 and 10000.5 don't.
    EXPECT_EQ(Settings::readDefaultHeight("40"), 40.0);
    EXPECT_EQ(Settings::readDefaultHeight("10000"), 10000.0);

    const auto heights = Settings::readHeights(
        "t1=5,a=inf,b=nan,c=-5,d=0,e=1e308,f=10000,g=tall,h,=80,i=80=3,j=0.5,k=10000.001");
    // Three of the entries survive. A track's own height has no minimum of 40, so 5 and 0.5 stay,
    // while 10000.001 is over the shared maximum. "i=80=3" goes because of its second equals sign
    // and "=80" because it names no track.
    EXPECT_EQ(heights, (std::map<std::string, double, std::less<>>{{"f", 10000.0}, {"j", 0.5}, {"t1", 5.0}}));
}

TEST_F(ViewSettings, EverySettingSurvivesSaveAndReopen) {
    make();
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    session->transport().setLoop(FrameRange{96000, 288000}, true);
    session->transport().toggleMetronome();
    session->setGrid(GridDivision::sixteenthTriplet);
    auto& view = session->arrangementViewport();
    view.setPixelsPerSample(2e-05);
    view.setTrackHeight(72.0);
    // Given out of order here, as are the plug-ins, colours and takes, to show that the stored
    // text is sorted.
    view.setTrackHeights({{"b", 60.0}, {"a", 80.0}});
    for (const char* id : {"p2", "p1"}) session->plugins().present(nullptr, id, id, nullptr, nullptr, nullptr);
    session->setTrackColors({{"b", "#00FF00"}, {"a", "#FF0000"}});
    session->setVisibleAutomation({{"a", AutomationParameter::fromRaw("pan").value()},
                                   {"b", AutomationParameter::fromRaw("device:fx-1:cutoff").value()}});
    session->setVisibleTakes({"b", "a"});
    const std::string package = path("Song.quorl");
    // write() itself moves the current view into the engine's settings; nothing above has stored
    // them yet.
    ASSERT_TRUE(session->write(package));

    // What the project carries, exactly.
    EXPECT_EQ(stored("loop.range"), "96000:288000");
    EXPECT_EQ(stored("loop.enabled"), "1");
    EXPECT_EQ(stored("metronome"), "1");
    EXPECT_EQ(stored("grid"), "sixteenthTriplet");
    EXPECT_EQ(stored("view.zoom"), "2e-05");
    EXPECT_EQ(stored("view.trackHeight"), "72.0");
    EXPECT_EQ(stored("view.trackHeights"), "a=80.0,b=60.0");
    EXPECT_EQ(stored("view.openPlugins"), "p1,p2");
    EXPECT_EQ(stored("colors"), "a=#FF0000,b=#00FF00");
    // An automation name can hold colons of its own, so only the comma and the equals sign
    // separate entries.
    EXPECT_EQ(stored("view.automation"), "a=pan,b=device:fx-1:cutoff");
    EXPECT_EQ(stored("view.takes"), "a,b");

    // Another document in between, with other values everywhere.
    session->openNow(savedPackage("Other.quorl", "o"));
    EXPECT_FALSE(session->transport().metronomeEnabled());
    // The other project has no zoom, so the view returns to its default of 900 samples a pixel
    // instead of keeping 2e-05.
    EXPECT_EQ(view.pixelsPerSample(), 1.0 / 900.0);
    EXPECT_FALSE(session->transport().loopEnabled());
    EXPECT_EQ(session->grid(), GridDivision::sixteenthTriplet); // the other has none: the grid carries over
    // Grid and height are moved away from the saved values, so that finding them again after the
    // reopen proves they came from the package.
    session->setGrid(GridDivision::bar);
    view.setTrackHeight(100.0);

    session->openNow(package);
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{96000, 288000}));
    EXPECT_TRUE(session->transport().loopEnabled());
    EXPECT_TRUE(session->transport().metronomeEnabled());
    EXPECT_EQ(session->grid(), GridDivision::sixteenthTriplet);
    EXPECT_EQ(view.pixelsPerSample(), 2e-05);
    EXPECT_EQ(view.trackHeight(), 72.0);
    EXPECT_EQ(view.trackHeights(), (std::map<std::string, double, std::less<>>{{"a", 80.0}, {"b", 60.0}}));
    EXPECT_EQ(session->pluginsToReopen, (std::set<std::string>{"p1", "p2"})); // not loaded yet
    EXPECT_EQ(session->trackColors(), (std::map<std::string, std::string>{{"a", "#FF0000"}, {"b", "#00FF00"}}));
    ASSERT_EQ(session->visibleAutomation().size(), 2u);
    EXPECT_EQ(session->visibleAutomation().at("b").rawValue(), "device:fx-1:cutoff");
    EXPECT_EQ(session->visibleTakes(), (std::set<std::string>{"a", "b"}));
    // Applying a project's settings must not count as an edit, or each opened project would ask to
    // be saved.
    EXPECT_FALSE(session->isDirty());

    // Without a loop range the key goes.
    session->transport().setLoop(std::nullopt, false);
    // Storing removes the key of a range that is gone. Were the old text left in the engine, the
    // loop would return on the next open.
    session->storeDocumentSettings();
    EXPECT_EQ(stored("loop.range"), std::nullopt);
    EXPECT_EQ(stored("view.trackHeights"), "a=80.0,b=60.0");
}

TEST_F(ViewSettings, UnreadablePiecesAreSkippedAndTheRestApplied) {
    make();
    auto& view = session->arrangementViewport();
    // This height and the grid below differ from the defaults, so the checks can tell a kept value
    // from a reset one.
    view.setTrackHeight(90.0);
    session->setGrid(GridDivision::beat);
    setting("loop.range", "x:96000:288000");
    setting("loop.enabled", "yes"); // only "1" is on
    setting("grid", "quarter");
    setting("view.zoom", "1e308");
    setting("view.trackHeight", "inf");
    // Only "b=70" is usable: the others are not finite, negative, over the maximum, no number, or
    // lack a value.
    setting("view.trackHeights", "a=nan,b=70,c=-5,d=1e308,e=tall,f");
    setting("view.openPlugins", ",p1,,");
    // A colour needs one name and one value, so "b", "=x" and "c=1=2" are all dropped and "a" is
    // left.
    setting("colors", "a=#123456,b,=x,c=1=2");
    setting("view.automation", "a=gain,b=nonsense,c=send:s1");
    setting("view.takes", "");
    session->setVisibleTakes({"old"});
    session->applyDocumentSettings();

    EXPECT_EQ(session->transport().loopRange(), (FrameRange{96000, 288000}));
    EXPECT_FALSE(session->transport().loopEnabled());
    EXPECT_EQ(session->grid(), GridDivision::beat);
    EXPECT_EQ(view.pixelsPerSample(), 1.0 / 900.0);
    EXPECT_EQ(view.trackHeight(), 90.0);
    EXPECT_EQ(view.trackHeights(), (std::map<std::string, double, std::less<>>{{"b", 70.0}}));
    EXPECT_EQ(session->pluginsToReopen, std::set<std::string>{"p1"});
    EXPECT_EQ(session->trackColors(), (std::map<std::string, std::string>{{"a", "#123456"}}));
    // "nonsense" is no automation parameter, so "b" is left out while the gain of "a" and the send
    // of "c" remain.
    ASSERT_EQ(session->visibleAutomation().size(), 2u);
    EXPECT_EQ(session->visibleAutomation().at("c").rawValue(), "send:s1");
    EXPECT_TRUE(session->visibleTakes().empty());

    // Each bad zoom or height keeps what was there; geometry never turns infinite.
    for (const char* bad : {"inf", "nan", "-5", "0", "1e308"}) {
        setting("view.zoom", bad);
        setting("view.trackHeight", bad);
        // Heights per track are replaced as a whole: the 70 that "b" had from the first apply is
        // gone as well, and the map ends up empty.
        setting("view.trackHeights", (std::string("a=") + bad).c_str());
        session->applyDocumentSettings();
        EXPECT_EQ(view.pixelsPerSample(), 1.0 / 900.0) << bad;
        EXPECT_EQ(view.trackHeight(), 90.0) << bad;
        EXPECT_TRUE(view.trackHeights().empty()) << bad;
    }
    setting("view.trackHeight", "40");
    setting("view.trackHeights", "a=5");
    session->applyDocumentSettings();
    EXPECT_EQ(view.trackHeight(), 40.0);
    EXPECT_EQ(view.height("a"), 5.0); // no minimum for a track's own row
}

TEST_F(ViewSettings, LoopAndMetronomeFollowTheDocumentOnly) {
    make();
    // A reversed, short or negative range is no loop; "loop.enabled" alone turns nothing on.
    for (const char* range : {"288000:96000", "0:100", "-9223372036854775808:9223372036854775807", "-96000:96000"}) {
        setting("loop.range", range);
        // Set again for each range, so that the loop could come on if the range were taken.
        setting("loop.enabled", "1");
        session->applyDocumentSettings();
        EXPECT_EQ(session->transport().loopRange(), std::nullopt) << range;
        EXPECT_FALSE(session->transport().loopEnabled()) << range;
    }
    session->transport().toggleMetronome();
    ASSERT_TRUE(session->transport().metronomeEnabled());
    // Unlike the grid, the metronome isn't carried over from the document before.
    session->applyDocumentSettings(); // "metronome" missing: off
    EXPECT_FALSE(session->transport().metronomeEnabled());
    setting("metronome", "1");
    session->applyDocumentSettings();
    EXPECT_TRUE(session->transport().metronomeEnabled());
}

TEST_F(ViewSettings, APluginWindowOpensOnceItsPluginHasLoaded) {
    make();
    // Two plug-ins of the project that have not loaded yet (a scan is still describing them);
    // the test stands in for their loading.
    quorl::studio::PluginHost::scanningCount = [] { return 1; };
    // Clears the static hook when the test ends, also when a failed ASSERT returns early, so that
    // later tests don't see a scan in progress.
    struct Scanned {
        ~Scanned() { quorl::studio::PluginHost::scanningCount = nullptr; }
    } scanned;
    ASSERT_TRUE(addTrack("t"));
    for (const char* id : {"p1", "p2"})
        ASSERT_TRUE(session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(handle(), revision, "t", id, "clap:effect:test", id, key, result);
            });
        })) << noticeText();
    setting("view.openPlugins", "p1,p2");
    // Only p2 counts as loaded when the settings are applied: its window opens at once, and p1
    // waits in pluginsToReopen.
    session->plugins().instances["p2"] = std::make_shared<quorl::studio::PluginInstance>();
    session->applyDocumentSettings();
    EXPECT_EQ(session->plugins().openWindowIDs(), std::vector<std::string>{"p2"});
    EXPECT_EQ(session->pluginsToReopen, std::set<std::string>{"p1"});

    session->plugins().instances["p1"] = std::make_shared<quorl::studio::PluginInstance>();
    // This call picks up the waiting ids. Adding the instance to the map alone opens no window.
    session->pluginsDidChange();
    EXPECT_EQ(session->plugins().openWindowIDs(), (std::vector<std::string>{"p1", "p2"}));
    // An opened id leaves the set, so a later plug-in change doesn't bring back a window the user
    // has closed since.
    EXPECT_TRUE(session->pluginsToReopen.empty());
}

} // namespace
