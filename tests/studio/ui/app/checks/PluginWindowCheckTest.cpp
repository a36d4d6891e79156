/*
 * Tests the plug-in window check in three layers: its pure functions on fixed input, its runs on a
 * session in virtual time, and the system's window list on a real X server. In the middle layer
 * PluginWindowChecks hands the check a Context with its timers, clock, output and a
 * ScriptedWindowList, then steps time until the callback delivers lines or results. Devices count
 * as hosted elsewhere once their id is put into the plug-in service's remote set. The X11 test
 * compares the list with what xprop prints and skips itself where no X server or window manager is
 * there.
 */
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"
#include "tests/studio/ui/plugins/WindowManagerWaits.h"

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/ui/app/checks/PluginWindowCheck.h"
#include "studio/ui/support/SecondaryWindows.h"
#include "studio/ui/app/WindowFactories.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;
namespace WindowCheck = quorl::studio::PluginWindowCheck;

// ---------------------------------------------------------------- pure parts

struct FrontCase {
    // The list runs from front to back. The answer is true when the panel comes first, false when
    // a host window does, and empty when neither is found.
    const char* what;
    std::vector<ListedWindow> list;
    std::optional<bool> front;
};

TEST(PluginWindowOrder, TheFirstPanelOrHostWindowFromTheFrontDecides) {
    constexpr std::uint32_t panel = 7;
    constexpr std::int32_t host = 4242;
    // The fields are window number, owner's process id and layer. The panel is recognised by its
    // number alone, which is why its owner, 100, need not match anything; a host window needs the
    // host's process id and a layer above 0.
    const ListedWindow ours{panel, 100, 3}, hostTool{9, host, 3}, hostPlain{10, host, 0}, other{11, 555, 3};
    const FrontCase cases[] = {
        {"the panel first", {other, ours, hostTool}, true},
        {"a host window first", {hostTool, ours}, false},
        {"neither", {other, hostPlain}, std::nullopt},
        {"a host window at layer 0 is ignored", {hostPlain, ours, hostTool}, true},
        {"a window without an owner is no host window", {ListedWindow{12, std::nullopt, 3}, ours}, true},
        {"empty (offscreen, Wayland)", {}, std::nullopt},
    };
    for (const FrontCase& c : cases) EXPECT_EQ(WindowCheck::localInFront(c.list, panel, host), c.front) << c.what;
    // A host process id of 0 matches no window.
    EXPECT_EQ(WindowCheck::localInFront({ListedWindow{9, 0, 3}}, panel, 0), std::nullopt);
}

TEST(PluginWindowOrder, SettingsThenHistoryThenOnlyPlugins) {
    // Passing needs settings first, history second and nothing but plug-ins after them. No plug-in
    // at all is fine, but a list without both leading windows fails, the empty one included.
    struct Case {
        std::vector<std::string> labels;
        bool passes;
        std::string text;
    };
    const Case cases[] = {
        {{"settings", "history"}, true, R"(["settings", "history"])"},
        {{"settings", "history", "plugin", "plugin"}, true, R"(["settings", "history", "plugin", "plugin"])"},
        {{"settings", "plugin", "history"}, false, R"(["settings", "plugin", "history"])"},
        {{"history", "settings", "plugin"}, false, R"(["history", "settings", "plugin"])"},
        {{"settings"}, false, R"(["settings"])"},
        {{}, false, "[]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowCheck::orderPasses(c.labels), c.passes) << c.text;
        EXPECT_EQ(WindowCheck::orderText(c.labels), c.text);
    }
}

TEST(PluginWindowSnapshot, NamesStayOneFileInTheFolderWithin255Bytes) {
    struct Case {
        std::string label, name;
    };
    // Slashes and NUL bytes become "_", and a name that starts with a dot gets "_" in front:
    // "../up" turns into ".._up" and then "_.._up". The NUL case passes its length, 6, because a
    // plain literal would end at the NUL.
    const Case cases[] = {
        {"open Reverb", "open Reverb.png"},
        {"a/b", "a_b.png"},
        {"../up", "_.._up.png"},
        {std::string("nul\0in", 6), "nul_in.png"},
        {".", "_..png"},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowCheck::snapshotFileName(c.label), c.name);
    // 200 two-byte characters: cut on a character boundary, ".png" kept, 255 bytes at most.
    std::string wide;
    // Each "é" takes two bytes in UTF-8, so the label has 5 + 400 = 405 bytes and has to be
    // shortened.
    for (int i = 0; i < 200; ++i) wide += "é";
    const std::string name = WindowCheck::snapshotFileName("open " + wide);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with("é.png")) << name;
    // 123 of the 200 characters remain: 5 + 246 bytes of label and 4 of ".png" make 255, which
    // fills the limit exactly.
    EXPECT_EQ(name.size(), 5 + 2 * 123 + 4u); // 251 bytes before ".png" would split a character
}

TEST(PluginWindowDrag, TheReportDropsBlankLinesAndAMissingOrBrokenFileFails) {
    QTemporaryDir folder;
    const QString path = folder.filePath("drag.txt");
    // A missing file, and one that is not valid UTF-8, both give this single FAIL line, so a
    // report that cannot be read never looks like an empty success.
    const WindowCheck::Lines nothing{"FAIL dragCheck (the host wrote nothing)"};
    EXPECT_EQ(WindowCheck::dragReport(path.toStdString()), nothing);
    // Truncates on every call, so each case reads only its own bytes.
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    write("PASS dragWider\n\n\nFAIL dragNarrower (stayed 400)\n");
    EXPECT_EQ(WindowCheck::dragReport(path.toStdString()),
              (WindowCheck::Lines{"PASS dragWider", "FAIL dragNarrower (stayed 400)"}));
    // The last line has no newline and must still be reported.
    write("SKIP the editor doesn't stretch");
    EXPECT_EQ(WindowCheck::dragReport(path.toStdString()), WindowCheck::Lines{"SKIP the editor doesn't stretch"});
    // The bytes ff and fe never occur in UTF-8, so the whole report is refused, its readable
    // "PASS" included.
    write("PASS \xff\xfe\n");
    EXPECT_EQ(WindowCheck::dragReport(path.toStdString()), nothing);
}

// ---------------------------------------------------------------- on the session

class ScriptedWindowList final : public WindowList {
public:
    // Without a script the list is empty, as on a platform that cannot list windows.
    std::vector<ListedWindow> read() override { return list ? list() : std::vector<ListedWindow>{}; }
    // Only records the request. The scripted order does not change, so a test decides alone what
    // the check sees after a restack.
    void orderAbove(std::uint32_t window, std::uint32_t sibling) override { restacks.emplace_back(window, sibling); }
    std::function<std::vector<ListedWindow>()> list;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> restacks;
};

// The studio's plug-in windows over a real session with two tracks, each device's window a
// plain view, virtual time.
class PluginWindowChecks : public PluginWindowsFixture {
protected:
    // Every device gets an empty widget as its editor, which keeps the timing and stacking tests
    // independent of real editors. The factories must be installed before order() needs the
    // settings and history windows.
    void SetUp() override {
        PluginHost::parameterEditor = [](const std::string&) -> QWidget* { return new QWidget; };
        WindowFactories::install();
        track = add(NewTrack::audio);
    }
    void TearDown() override {
        // The secondary windows live in a shared object and would otherwise stay open into the
        // next test.
        SecondaryWindows::shared().closeAll();
        ::unsetenv("QUORL_PLUGIN_WINDOW_SNAPSHOT");
    }
    // Adds the device to the fixture's track and lets the session settle. A failure is recorded
    // and gives an empty id, so the caller goes on instead of dereferencing an empty optional.
    std::string device(const char* identifier) {
        const auto component = PluginCatalog::engineHosted(identifier);
        EXPECT_TRUE(component) << identifier;
        const auto id = component ? session->devices().addPlugin(*component, track, false) : std::nullopt;
        EXPECT_TRUE(id) << noticeText();
        settle();
        return id.value_or("");
    }
    double seconds() const { return std::chrono::duration<double>(timers.now()).count(); }
    // Holds pointers to the fixture's own members, and its clock reads the same virtual timers
    // that drive() advances, so the measured times do not depend on the machine's speed.
    WindowCheck::Context context() { return {&timers, [this] { return seconds(); }, &windows_, &output, nullptr}; }
    template <class Result> Result drive(std::optional<Result>& result) {
        // Allows 5000 steps of 10 ms, 50 s of virtual time; after that the failure is recorded and
        // an empty result returned.
        for (int i = 0; i < 5000 && !result; ++i) advance(10ms);
        EXPECT_TRUE(result) << "the check never ended";
        return result.value_or(Result{});
    }
    // With no identity the check opens and reopens the devices already in the project; with one it
    // also adds that plug-in and times it.
    WindowCheck::Lines run(std::optional<std::string> identity) {
        std::optional<WindowCheck::Lines> lines;
        WindowCheck::run(*session, std::move(identity), context(), [&](WindowCheck::Lines l) { lines = std::move(l); });
        return drive(lines);
    }
    WindowCheck::Results order() {
        std::optional<WindowCheck::Results> results;
        WindowCheck::order(*session, context(), [&](WindowCheck::Results r) { results = std::move(r); });
        return drive(results);
    }
    std::string track;
    ScriptedWindowList windows_;
    std::vector<std::string> printed;
    SweepOutput output{[this](const std::string& line) { printed.push_back(line); }};
};

TEST_F(PluginWindowChecks, EachPluginOpensThenReopensAndIsSeenDrawn) {
    QTemporaryDir shots;
    ::setenv("QUORL_PLUGIN_WINDOW_SNAPSHOT", shots.path().toUtf8().constData(), 1);
    const std::string reverb = device("stock:effect:reverb");
    const std::string eq = device("stock:effect:eq");
    const WindowCheck::Lines lines = run(std::nullopt);
    ASSERT_EQ(lines.size(), 4u);
    // Captures the verb, the device's name, the kind of view and the drawing time; the number of
    // the last group is used below.
    const QRegularExpression form(
        R"(^(open|reopen) (.+) \((own view|generic view)\): call \d+ ms, ordered front \d+ ms, drawn (\d+) ms$)");
    std::vector<std::string> order;
    for (const std::string& line : lines) {
        const auto match = form.match(QString::fromStdString(line));
        ASSERT_TRUE(match.hasMatch()) << line;
        order.push_back(match.captured(1).toStdString() + " " + match.captured(2).toStdString());
        // The tracker saw the panel paint after it was shown, long before the 10 s limit.
        EXPECT_LT(match.captured(4).toInt(), 1000) << line;
    }
    // Devices are visited in the order of the session's notes, and each is opened and reopened
    // before the next one starts.
    const std::string first = session->state().processors.notes().front().name;
    EXPECT_EQ(order[0], "open " + first);
    EXPECT_EQ(order[1], "reopen " + first);
    EXPECT_TRUE(order[2].starts_with("open ")) << order[2];
    EXPECT_TRUE(order[3].starts_with("reopen ")) << order[3];
    // Both windows end hidden; one picture per opening of an in-application window.
    EXPECT_FALSE(plugins().isEditorVisible(reverb));
    EXPECT_FALSE(plugins().isEditorVisible(eq));
    // Two devices with two openings each make four pictures, whose names come from the verb and
    // the device's name.
    EXPECT_EQ(QDir(shots.path()).entryList({"*.png"}, QDir::Files).size(), 4);
    EXPECT_TRUE(QFileInfo::exists(shots.filePath(QString::fromStdString("open " + first + ".png"))));
}

TEST_F(PluginWindowChecks, AnAddedPluginIsTimedAndWhatCannotBeAddedFails) {
    const WindowCheck::Lines added = run("stock:effect:reverb");
    // The project was empty, so there is nothing to open and reopen and the added plug-in's line
    // is the only one.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(QRegularExpression(R"(^add .+: commit \d+ ms, loaded \d+ ms, window \d+ ms$)")
                    .match(QString::fromStdString(added.front()))
                    .hasMatch())
        << added.front();
    EXPECT_TRUE(plugins().isEditorVisible(session->state().processors.notes().back().id)) << "left open";

    // The added reverb is opened and reopened first; nothing is added for the unknown identity.
    const WindowCheck::Lines unknown = run("clap:nowhere");
    // Two lines for the reverb left by the first run, then the failure for the identity that the
    // catalogue does not know.
    ASSERT_EQ(unknown.size(), 3u);
    EXPECT_EQ(unknown.back(), "FAIL no plug-in clap:nowhere in the catalogue");
    // An instrument needs a track that takes notes; an audio track does not.
    std::optional<std::string> instrument;
    // Takes the first stock instrument the catalogue offers, so the test does not depend on a
    // particular one.
    for (const auto& component : PluginCatalogStore::shared().components())
        if (component.role == PluginRole::instrument && component.format == PluginFormat::stock) {
            instrument = component.identifier;
            break;
        }
    ASSERT_TRUE(instrument);
    const WindowCheck::Lines lines = run(*instrument);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "FAIL no track for " + *instrument);
}

TEST_F(PluginWindowChecks, WithoutAStudioWindowTheOrderCheckGivesSixResults) {
    // Renaming the window keeps a search for the studio by object name from finding it.
    studio->setObjectName(QStringLiteral("elsewhere"));
    preferences->setTextList("detachedWindows", {"plugin"});
    device("stock:effect:reverb");
    const std::string hosted = device("stock:effect:eq");
    plugins().remote.insert(hosted); // scripted: this one counts as running in the host program
    windows_.list = [this] {
        std::vector<ListedWindow> list;
        // internalWinId() is read because winId() would create a native window for each widget
        // that has none, and so change what is being listed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->internalWinId() != 0)
                list.push_back({std::uint32_t(w->internalWinId()), std::int32_t(::getpid()), 3});
        return list;
    };
    const WindowCheck::Results results = order();
    std::vector<std::string> names;
    for (const auto& [name, passed] : results) names.push_back(name);
    // The names are compared in alphabetical order, and all six must be there even though no
    // studio window was found.
    EXPECT_EQ(names, (std::vector<std::string>{"attachedByDefault", "audioUnitRaisedAboveHostWindow",
                                               "audioUnitRaisedAgain", "hostWindowRaisedAboveAudioUnit",
                                               "settingsAboveHistoryAbovePlugins", "windowsStayShown"}));
    EXPECT_TRUE(results.at("attachedByDefault")) << "detached by the user";
    // The panel is listed and no host window is (process id 0): the panel is in front.
    EXPECT_TRUE(results.at("audioUnitRaisedAboveHostWindow"));
    // The opposite of the result above: nothing in the list belongs to a host process, so no host
    // window can come out in front.
    EXPECT_FALSE(results.at("hostWindowRaisedAboveAudioUnit"));
    for (const std::string& line : printed) EXPECT_FALSE(line.starts_with("SKIP")) << line;
}

TEST_F(PluginWindowChecks, AnOrderWithAPluginBetweenSettingsAndHistoryFailsAndIsPrinted) {
    studio->setObjectName(QStringLiteral("elsewhere"));
    const std::string local = device("stock:effect:reverb");
    plugins().remote.insert(device("stock:effect:eq"));
    // A window that does not exist gets number 0. For an existing one winId() creates the native
    // window if needed, so the number is usable at once.
    const auto number = [](QWidget* w) { return w != nullptr ? std::uint32_t(w->winId()) : 0u; };
    windows_.list = [&] {
        auto& secondary = SecondaryWindows::shared();
        // Puts the local panel between the two secondary windows, giving the labels settings,
        // plugin, history, which orderPasses() rejects. The device marked as remote is not listed.
        return std::vector<ListedWindow>{{number(secondary.window(SecondaryWindows::Kind::settings)), 1, 0},
                                         {number(panel(local)), 1, 3},
                                         {number(secondary.window(SecondaryWindows::Kind::history)), 1, 0}};
    };
    const WindowCheck::Results results = order();
    EXPECT_FALSE(results.at("settingsAboveHistoryAbovePlugins"));
    // The failing order is printed in the form of orderText(), which is how a reader learns which
    // window was out of place.
    EXPECT_EQ(printed, std::vector<std::string>{R"(window order, front to back: ["settings", "plugin", "history"])"});
}

TEST_F(PluginWindowChecks, AProjectWithoutAHostPluginHasOnlyThatResult) {
    device("stock:effect:reverb");
    // The order check needs one local and one hosted device; with only a local one it stops at
    // this result and does none of the stacking steps.
    EXPECT_EQ(order(), (WindowCheck::Results{{"projectHasBothKinds", false}}));
}

// The root window's stacking list as xprop, an outside reader, prints it: bottom first.
std::vector<std::uint32_t> xpropStacking() {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    // Also covers a missing xprop, since waiting for a process that did not start returns false.
    // The empty list then fails the comparison in the test.
    if (!xprop.waitForFinished(10000)) return {};
    std::vector<std::uint32_t> ids;
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const QRegularExpression id("0x[0-9a-fA-F]+");
    // Picks only the hexadecimal window ids out of the printed line; toUInt() accepts the 0x
    // prefix in base 16.
    for (auto it = id.globalMatch(out); it.hasNext();) ids.push_back(it.next().captured().toUInt(nullptr, 16));
    return ids;
}

// On the X server and window manager of scripts/x11-tests.sh.
TEST(WindowListOnX11, ReadsWhatXpropReadsFrontFirstAndRestacksThroughTheManager) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "not on an X server";
    if (!windowManagerOwnsTheScreen()) GTEST_SKIP() << "no window manager owns the screen";
    const auto list = WindowList::system();
    QWidget plain;
    plain.setGeometry(100, 100, 300, 200);
    QWidget tool(nullptr, Qt::Tool);
    tool.setGeometry(200, 150, 300, 200);
    plain.show();
    tool.show();
    const auto plainID = std::uint32_t(plain.winId()), toolID = std::uint32_t(tool.winId());
    const auto numbers = [&] {
        std::vector<std::uint32_t> ids;
        for (const ListedWindow& entry : list->read()) ids.push_back(entry.window);
        return ids;
    };
    // Mapping goes through the window manager and takes a while, so the list is polled. It must
    // hold exactly these two windows, which means that no other one may still be open.
    ASSERT_TRUE(eventually([&] { return numbers().size() == 2; })) << "listed: " << numbers().size();

    std::vector<std::uint32_t> fromXprop = xpropStacking();
    // xprop prints the bottom window first while read() gives the front one first, so one of them
    // has to be reversed.
    std::reverse(fromXprop.begin(), fromXprop.end());
    EXPECT_EQ(numbers(), fromXprop);
    for (const ListedWindow& entry : list->read()) {
        EXPECT_EQ(entry.ownerPID, std::int32_t(::getpid()));
        // The tool window must come out at the utility layer and the plain one at 0;
        // localInFront() relies on that difference.
        EXPECT_EQ(entry.layer, entry.window == toolID ? WindowList::utilityLayer : 0);
    }

    // Whichever is behind goes directly above the other; xprop sees the new order too.
    const std::uint32_t back = numbers().back(), front = numbers().front();
    list->orderAbove(back, front);
    // With the tool in front of the plain window at first, the list must change from {tool, plain}
    // to {plain, tool}. The manager carries out the request later, hence the polling.
    EXPECT_TRUE(eventually([&] { return numbers() == std::vector<std::uint32_t>{back, front}; }));
    fromXprop = xpropStacking();
    // Bottom first again, so the window that used to be in front now leads the list.
    EXPECT_EQ(fromXprop, (std::vector<std::uint32_t>{front, back}));
    tool.hide();
    EXPECT_TRUE(eventually([&] { return numbers() == std::vector<std::uint32_t>{plainID}; })) << "hidden: not viewable";
}

} // namespace
