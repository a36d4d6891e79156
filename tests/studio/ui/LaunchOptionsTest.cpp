/*
 * Holds the command line to its contract from three sides: the record that LaunchOptions::parse
 * builds, the answer readCommandLine gives before anything starts, and the words toolkitArguments
 * passes on to Qt. Most tests walk a table of word lists, put a program path in front as argv has
 * it, and compare the whole result. The last test ties the sides together by reading the option
 * names out of the help text and feeding them to both readers. One test changes an environment
 * variable of the test process, so it has to clear it again before it ends.
 */
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/app/LaunchOptions.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace {

using quorl::studio::LaunchOptions;
using quorl::studio::LaunchSize;
using quorl::studio::LowerPanel;
using quorl::studio::ThemeID;

// Takes the list by value, so putting the program path in front leaves the caller's table as it
// was.
LaunchOptions parse(std::vector<std::string> flags) {
    flags.insert(flags.begin(), "/usr/bin/QuorlMac");
    return LaunchOptions::parse(flags);
}

TEST(LaunchOptions, ArgumentListsGiveTheirRecord) {
    struct Case {
        std::vector<std::string> flags;
        // Edits a default record, so a case names just the fields its flags change. Since the
        // records are compared whole, a flag that sets something extra fails too.
        std::function<void(LaunchOptions&)> expect;
    };
    // A value flag takes the next word whatever it looks like, and that word is still read as a
    // flag itself, which is why "--open --demo" sets two fields. A last --open or --theme without
    // a value clears the earlier one, while a bad --size keeps it. A size is split at each small
    // "x", pieces that are no finite number are dropped, and exactly two must remain:
    // "1280xabcx800" leaves 1280 and 800, "1280x800x600" leaves three and is refused, and
    // "nanx800" leaves one.
    const std::vector<Case> cases = {
        {{}, [](LaunchOptions&) {}},
        {{"/songs/a.quorl"}, [](LaunchOptions&) {}}, // a bare path opens nothing
        {{"--open", "--demo"}, [](LaunchOptions& o) { o.projectPath = "--demo"; o.demo = true; }},
        {{"--open", "/a.quorl", "--open"}, [](LaunchOptions&) {}}, // the last occurrence clears it
        {{"--demo-song"}, [](LaunchOptions& o) { o.demoSong = "Vigil"; }},
        {{"--demo-song", "--editor"}, [](LaunchOptions& o) { o.demoSong = "Vigil"; o.editor = true; }},
        {{"--demo-song", "Dawn"}, [](LaunchOptions& o) { o.demoSong = "Dawn"; }},
        {{"--editor-lane", "74"}, [](LaunchOptions& o) { o.editor = true; o.editorLane = 74; }},
        {{"--editor-lane", "-3"}, [](LaunchOptions& o) { o.editor = true; o.editorLane = -3; }},
        {{"--editor-lane", "x"}, [](LaunchOptions& o) { o.editor = true; }},
        {{"--editor-lane", "+74"}, [](LaunchOptions& o) { o.editor = true; }},
        {{"--editor-lane", " 74"}, [](LaunchOptions& o) { o.editor = true; }},
        {{"--editor-lane", "74x"}, [](LaunchOptions& o) { o.editor = true; }},
        {{"--size", "1280x800"}, [](LaunchOptions& o) { o.size = LaunchSize{1280, 800}; }},
        {{"--size", "1280.5x800"}, [](LaunchOptions& o) { o.size = LaunchSize{1280.5, 800}; }},
        {{"--size", "1280xabcx800"}, [](LaunchOptions& o) { o.size = LaunchSize{1280, 800}; }},
        {{"--size", "x1280xx800x"}, [](LaunchOptions& o) { o.size = LaunchSize{1280, 800}; }},
        {{"--size", "1280x800x600"}, [](LaunchOptions&) {}},
        {{"--size", "1280X800"}, [](LaunchOptions&) {}},
        {{"--size"}, [](LaunchOptions&) {}},
        {{"--size", "nanx800"}, [](LaunchOptions&) {}},    // sizes are finite
        {{"--size", "infx800"}, [](LaunchOptions&) {}},
        {{"--size", "1e999x800"}, [](LaunchOptions&) {}},
        {{"--size", "800x600", "--size", "bad"}, [](LaunchOptions& o) { o.size = LaunchSize{800, 600}; }},
        {{"--theme", "daylight"}, [](LaunchOptions& o) { o.theme = ThemeID::daylight; }},
        {{"--theme", "Daylight"}, [](LaunchOptions&) {}},
        {{"--theme", "daylight", "--theme"}, [](LaunchOptions&) {}},
        {{"--dock", "mixer"}, [](LaunchOptions& o) { o.dock = LowerPanel::mixer; }},
        {{"--dock", "Mixer"}, [](LaunchOptions&) {}},
        {{"--select", "Bass"}, [](LaunchOptions& o) { o.selectTrack = "Bass"; }},
        {{"--selected", "Bass"}, [](LaunchOptions&) {}},
        {{"--window-order-check"}, [](LaunchOptions& o) { o.pluginWindowCheck = o.windowOrderCheck = true; }},
        {{"--opening-check"}, [](LaunchOptions& o) { o.opening = o.openingCheck = true; }},
        {{"--resize-check-playing"}, [](LaunchOptions& o) { o.resizeCheck = o.scrollCheckPlaying = true; }},
        {{"--scroll-check-playing"}, [](LaunchOptions& o) { o.scrollCheck = o.scrollCheckPlaying = true; }},
        {{"--plugin", "x", "--snapshot", "/tmp/s.png"},
         [](LaunchOptions& o) { o.plugin = "x"; o.snapshotPath = "/tmp/s.png"; }},
        {{"--snapshot"}, [](LaunchOptions&) {}},
        {{"--export", "--song-info", "--about", "--a11y-check"},
         [](LaunchOptions& o) { o.exportSheet = o.songInfo = o.about = o.accessibilityCheck = true; }},
        {{"--layout-sweep", "/tmp/sweep", "--settings", "audio"},
         [](LaunchOptions& o) { o.layoutSweep = "/tmp/sweep"; o.settingsTab = "audio"; }},
    };
    for (const auto& c : cases) {
        LaunchOptions expected;
        c.expect(expected);
        std::string shown;
        for (const auto& f : c.flags) shown += f + " ";
        EXPECT_EQ(parse(c.flags), expected) << shown;
    }
    // Goes round the helper, which would add a program path: a list with no words at all must
    // still give the default record.
    EXPECT_EQ(LaunchOptions::parse(std::vector<std::string>{}), LaunchOptions{});
    // The program path takes part but matches nothing, even when it looks like a flag.
    EXPECT_EQ(LaunchOptions::parse(std::vector<std::string>{"--demo"}).demo, true);
}

TEST(LaunchOptions, OrdinaryLaunchesAndSnapshotPlayback) {
    struct Case {
        std::vector<std::string> flags;
        bool ordinary;
    };
    // Options that only shape the window or show the editor keep a launch ordinary. A demo, a
    // project, a settings tab, a snapshot or a sweep does not.
    const std::vector<Case> cases = {
        {{}, true},
        {{"--opening-check"}, true},
        {{"--scroll-check-playing"}, false}, // it also sets the scroll check
        {{"--window-order-check"}, false},
        {{"--editor", "--theme", "playful", "--size", "800x600"}, true},
        {{"--demo"}, false},
        {{"--open", "/a.quorl"}, false},
        {{"--settings", "audio"}, false},
        {{"--snapshot", "/tmp/s.png"}, false},
        {{"--layout-sweep", "/tmp"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.flags).isOrdinaryLaunch(), c.ordinary) << c.flags.size();

    ::unsetenv("QUORL_SNAPSHOT_PLAY");
    // The variable is cleared first because the shell that runs the tests may have set it. Each
    // expectation parses anew after a change, so it holds whether the variable is read while
    // parsing or when snapshotPlays is called.
    EXPECT_FALSE(parse({"--snapshot", "/tmp/s.png"}).snapshotPlays());
    ::setenv("QUORL_SNAPSHOT_PLAY", "1", 1);
    EXPECT_TRUE(parse({"--snapshot", "/tmp/s.png"}).snapshotPlays());
    EXPECT_FALSE(parse({}).snapshotPlays()); // only snapshot launches play for the snapshot
    ::setenv("QUORL_SNAPSHOT_PLAY", "true", 1);
    // Of the two values tried, "1" turns playback on and "true" does not.
    EXPECT_FALSE(parse({"--snapshot", "/tmp/s.png"}).snapshotPlays());
    ::unsetenv("QUORL_SNAPSHOT_PLAY");
}

// The whole text has to be a plain number: a trailing unit, a leading space or a plus sign gives
// 0, as do "nan" and "inf". A negative delay becomes 0 too.
TEST(LaunchOptions, SnapshotDelayIsFiniteAndNeverNegative) {
    struct Case {
        const char* text;
        double seconds;
    };
    // No delay unless one is given: the step waits for the window's first paint itself.
    const Case cases[] = {{nullptr, 0}, {"", 0},   {"0", 0},  {"2.5", 2.5}, {"-1", 0},
                          {"nan", 0},   {"inf", 0}, {"1s", 0}, {" 1", 0},    {"+1", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(quorl::studio::snapshotDelaySeconds(c.text), c.seconds) << (c.text ? c.text : "<unset>");
}

using Answer = quorl::studio::CommandLineAnswer;

// Puts the same path in front as parse does, so one word list can be given to both readers and
// their results set side by side.
Answer readLine(std::vector<std::string> flags) {
    flags.insert(flags.begin(), "/usr/bin/QuorlMac");
    return quorl::studio::readCommandLine(flags);
}

TEST(CommandLine, AnswersHelpVersionAndMistakesBeforeTheStudioStarts) {
    struct Case {
        std::vector<std::string> flags;
        Answer answer;
    };
    // A default Answer means that nothing stops the launch.
    const Answer start{};
    const Answer help{Answer::Kind::help, {}};
    const Answer version{Answer::Kind::version, {}};
    // The problem text is part of the comparison, so rewording a message means changing the cases
    // below.
    auto mistake = [](std::string problem) { return Answer{Answer::Kind::mistake, std::move(problem)}; };
    // Words are judged from left to right and the first that settles the answer wins, so "--demo
    // --version --help" gives the version. An option that needs a value refuses a next word with
    // two dashes: "--open --demo" is a mistake here, although parse would take "--demo" as the
    // path. For --demo-song the value is optional, so a following --help is still answered.
    const std::vector<Case> cases = {
        {{}, start},
        {{"--demo", "--theme", "daylight", "--size", "800x600", "--snapshot", "/tmp/s.png"}, start},
        {{"/songs/a.quorl"}, start},                 // a bare word is no option, as parse leaves it
        {{"--editor-lane", "-3"}, start},            // one dash starts a value, not an option
        {{"--theme", "Nope"}, start},                // values stay parse's to judge
        {{"--demo-song"}, start},                    // its name may be left out
        {{"--demo-song", "--editor"}, start},
        {{"--files", "--odd-name.wav", "-x"}, start}, // after --files every word is a document
        {{"--help"}, help},
        {{"--demo", "--version", "--help"}, version}, // the first one asked answers
        {{"--demo-song", "--help"}, help},
        {{"--frobnicate"}, mistake("Unknown option: --frobnicate")},
        {{"-h"}, start},                             // one dash: the toolkit's and desktop's words
        {{"-nograb", "--demo"}, start},
        // Qt's and the desktop's own options pass with their value, with one dash or two.
        {{"-style", "Fusion"}, start},
        {{"--style", "Fusion"}, start},
        {{"-style=Fusion", "--demo"}, start},
        {{"--session", "1a2b3c"}, start},
        {{"-session", "--weird-id"}, start},         // its value is taken whatever it looks like
        {{"-platform", "offscreen", "--snapshot", "/tmp/s.png"}, start},
        {{"-display", ":1", "-name", "quorl", "-title", "Quorl"}, start},
        {{"-reverse", "--demo"}, start},
        {{"--qwindowgeometry", "800x600+0+0", "-qwindowtitle", "Q", "-stylesheet", "a.qss"}, start},
        // ... while a word shaped like the studio's own options that matches none still stops it.
        {{"-style", "Fusion", "--styles"}, mistake("Unknown option: --styles")},
        {{"--reverse=1"}, mistake("Unknown option: --reverse=1")},
        {{"--demo=1"}, mistake("Unknown option: --demo=1")},
        {{"--session-id", "1"}, mistake("Unknown option: --session-id")},
        {{"--snapshot", "/tmp/s.png", "--Demo"}, mistake("Unknown option: --Demo")},
        {{"--open"}, mistake("Missing value for --open (PATH)")},
        {{"--open", "--demo"}, mistake("Missing value for --open (PATH)")},
        {{"--size", "--help"}, mistake("Missing value for --size (WxH)")},
        {{"--snapshot", "/tmp/s.png", "--theme"}, mistake("Missing value for --theme (NAME)")},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& f : c.flags) shown += f + " ";
        EXPECT_EQ(readLine(c.flags), c.answer) << shown;
    }
}

TEST(CommandLine, QtGetsItsOwnOptionsWithOneDashAndTheirValues) {
    struct Case {
        std::vector<std::string> arguments, toolkit;
    };
    // Two dashes become one, and a joined value is split at its first "=", so
    // "-stylesheet=a=b.qss" gives "-stylesheet" and "a=b.qss". Nothing after --files is passed on,
    // because those words are documents. An option that takes no value is dropped when one is
    // joined to it, as in "--reverse=1".
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--demo", "--plugin", "clap:x", "--size", "800x600"}, {}},
        {{"--style", "Fusion", "-platform", "offscreen"}, {"-style", "Fusion", "-platform", "offscreen"}},
        {{"--session=1a2b", "-reverse", "--demo"}, {"-session", "1a2b", "-reverse"}},
        {{"-stylesheet=a=b.qss", "-title"}, {"-stylesheet", "a=b.qss", "-title"}}, // a last value may be missing
        {{"-qwindowgeometry", "800x600", "--files", "-style", "x"}, {"-qwindowgeometry", "800x600"}},
        {{"-nograb", "--reverse=1", "-h"}, {}},
    };
    for (const Case& c : cases) {
        // Both lists are copied because the case is const, and both get the program path, which
        // toolkitArguments must keep as the first word.
        std::vector<std::string> arguments = c.arguments, expected = c.toolkit;
        arguments.insert(arguments.begin(), "/usr/bin/QuorlMac");
        expected.insert(expected.begin(), "/usr/bin/QuorlMac");
        EXPECT_EQ(quorl::studio::toolkitArguments(arguments), expected) << (c.arguments.empty() ? "" : c.arguments[0]);
    }
}

// The help is one line per option, and every option it lists is one that changes what the
// launch options read (a help line for a flag nobody reads is caught here).
TEST(CommandLine, HelpListsOnlyOptionsTheLaunchOptionsRead) {
    std::istringstream help(quorl::studio::launchHelp());
    std::string line;
    std::getline(help, line);
    EXPECT_EQ(line, "Usage: QuorlMac [option...] [--files FILE...]");
    std::vector<std::string> names;
    while (std::getline(help, line)) {
        // Lets through only the rows that start an option; the other lines of the help are
        // skipped.
        if (line.rfind("  --", 0) != 0) continue;
        // Cuts the name out between the indent and the next space. For "  --snapshot FILE" that
        // space is at index 12, so 12 - 2 = 10 characters are taken from index 2.
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        // Length serves as the sign of a description: "  --demo" alone would be 8 characters long.
        EXPECT_GT(line.size(), 30u) << name << " has no help text";
        names.push_back(name);
    }
    // Also keeps the loop below from passing with nothing to check, should the filter above stop
    // matching. A new option changes this count and needs a row in the option table of
    // ProgramTest.cpp, which is compared with the help in order.
    EXPECT_EQ(names.size(), 46u);
    // The theme, the dock and the size ignore a value they don't know, so "x" would leave the
    // default record and fail below. The lane flag turns the editor on in any case, but a number
    // makes it set the lane as well.
    const std::map<std::string, std::string> values = {
        {"--theme", "daylight"}, {"--dock", "mixer"}, {"--size", "800x600"}, {"--editor-lane", "74"}};
    for (const std::string& name : names) {
        if (name == "--files" || name == "--help" || name == "--version") continue; // the program's own
        const auto value = values.find(name);
        // An option that takes no value can be given "x" too: it is then a bare word, which parse
        // ignores and readCommandLine lets pass.
        const std::string given = value != values.end() ? value->second : "x";
        EXPECT_NE(parse({name, given}), LaunchOptions{}) << name;
        // Both readers have to know the option: one that parse acts on must not be stopped here as
        // unknown.
        EXPECT_EQ(readLine({name, given}), Answer{}) << name;
    }
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // version text begins with the brand name and a space.
    EXPECT_EQ(quorl::studio::launchVersion().rfind(quorl::studio::Brand::name() + " ", 0), 0u);
}

} // namespace
