/*
 * Checks the walk that collects the texts a window shows and reports those without a translation
 * mark. The first fixture builds a window from plain widgets, shows it and compares the texts,
 * counts, paths and printed lines. The word and character helpers are tested directly on strings.
 * The last fixture runs the whole check on a session with virtual timers, so its status and lines
 * exist only once the timers have been advanced.
 */
#include <gtest/gtest.h>

#include "studio/model/text/Localized.h"
#include "studio/ui/app/checks/StringsCheck.h"
#include "studio/ui/support/WindowRegistry.h"
#include "tests/studio/model/session/SessionFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;

// A shown top-level window; buttons expose their text as a name only, labels as a name and a
// value (so a label's text counts twice).
class StringsWindow : public ::testing::Test {
protected:
    StringsWindow() {
        window.resize(300, 200);
    }
    // The text is set as accessible name too, so the name read back is the text as given. A button
    // made here stays hidden until read() shows the window, since a child is shown along with its
    // parent.
    QPushButton* button(const QString& text, QWidget* parent = nullptr) {
        auto* b = new QPushButton(text, parent != nullptr ? parent : &window);
        b->setAccessibleName(text);
        return b;
    }
    StringsCheck::WindowTexts read(const std::set<std::string>& known = {}) {
        window.show();
        QCoreApplication::sendPostedEvents();
        return StringsCheck::read(window, known);
    }
    QWidget window;
};

TEST_F(StringsWindow, ReportsTrimmedTextsWithTwoLettersThatCarryNoMarkAndAreNoKnownName) {
    struct Case {
        QString text;
        bool reported;
        const char* as;
    };
    // "3 s" has one letter and is skipped, "3 dB" has two in a row. " Bass " is trimmed before the
    // lookup, so it matches the known name, and the accented word has no two ASCII letters side by
    // side.
    const Case cases[] = {
        {" OK ", true, "OK"},  {"A", false, ""},       {"3 s", false, ""}, {"3 dB", true, "3 dB"},
        {"x\u27E6y\u27E7", false, ""}, {"Bass", false, ""}, {" Bass ", false, ""}, {"\u00E9t\u00E9", false, ""},
    };
    for (const Case& c : cases) {
        // A new window for each case, without a title, so the button is the one source of text and
        // a count of 1 is exact.
        QWidget fresh;
        fresh.resize(100, 100);
        auto* b = new QPushButton(c.text, &fresh);
        b->setAccessibleName(c.text);
        fresh.show();
        QCoreApplication::sendPostedEvents();
        const auto texts = StringsCheck::read(fresh, {"Bass"});
        if (c.reported) {
            EXPECT_EQ(texts.found, (std::map<std::string, int>{{c.as, 1}})) << c.text.toStdString();
        } else {
            EXPECT_TRUE(texts.found.empty()) << c.text.toStdString();
        }
    }
}

TEST_F(StringsWindow, PrintsEachTextOnceWithItsCountCutToNinetyCharactersOnOneLine) {
    for (int i = 0; i < 3; ++i) button("Zoom");
    // 120 characters, two of them one accented letter each made of two code points.
    button(QString("e\u0301") + QString(119, 'x'));
    button("two\nlines");
    button("Apply");
    const auto texts = read();
    EXPECT_TRUE(!texts.marked);
    const auto printed = StringsCheck::lines("", texts, false);
    // Six buttons give four entries, because the number counts different texts and the three Zooms
    // share a line. The order is that of the map's keys, byte by byte, so upper case comes before
    // lower case. The long text is cut to one accented letter and 89 x: 1 + 89 = 90.
    const std::vector<std::string> expected{
        "INFO (untitled): 4 texts not localized",
        "  Apply",
        "  Zoom \u00D73",
        "  e\u0301" + std::string(89, 'x'),
        "  two lines",
    };
    EXPECT_EQ(printed, expected);
}

TEST_F(StringsWindow, WalksEightyLevelsAndGivesTheLastFourLabelsAndTheRoleAsPath) {
    QWidget* parent = &window;
    // Levels 1 to 79 below the window; a button at level 79 is read, one at 80 is not.
    for (int depth = 1; depth <= 78; ++depth) {
        auto* level = new QWidget(parent);
        level->resize(200, 100);
        parent = level;
    }
    button("Deep enough", parent);
    auto* last = new QWidget(parent);
    last->resize(200, 100);
    button("Too deep", last);

    QWidget* named = &window;
    for (const char* label : {"A", "B", "C", "D", "E"}) {
        auto* group = new QWidget(named);
        group->resize(200, 100);
        group->setAccessibleName(label);
        named = group;
    }
    new QLabel("Levels", named);
    const auto texts = read();
    EXPECT_EQ(texts.found.count("Deep enough"), 1u);
    EXPECT_EQ(texts.found.count("Too deep"), 0u);
    EXPECT_EQ(texts.found.at("Levels"), 2); // its name and its value
    // Five labelled groups enclose the label, so A, the outermost, drops out, and the role ends
    // the path.
    EXPECT_EQ(texts.paths.at("Levels"), "B \u203A C \u203A D \u203A E \u203A AXStaticText");
    const auto printed = StringsCheck::lines("Studio", texts, true);
    EXPECT_NE(std::find(printed.begin(), printed.end(), "  Levels \u00D72   @ B \u203A C \u203A D \u203A E \u203A AXStaticText"),
              printed.end());
}

TEST_F(StringsWindow, MarkedTextsAreSeenButNeverListed) {
    button("\u27E6Save\u27E7");
    const auto texts = read();
    EXPECT_TRUE(texts.marked);
    EXPECT_TRUE(texts.found.empty());
}

TEST(StringsWords, AreTwoAsciiLettersInARow) {
    EXPECT_TRUE(StringsCheck::hasWord("3 dB"));
    EXPECT_FALSE(StringsCheck::hasWord("a1b"));
    EXPECT_FALSE(StringsCheck::hasWord("\u00C9\u00C9"));
    // A flag is one visible character made of two code points, so a cut after 1 character must
    // keep both.
    EXPECT_EQ(StringsCheck::firstCharacters("\U0001F1EB\U0001F1F7ab", 1), "\U0001F1EB\U0001F1F7");
}

class StringsRun : public SessionFixture {
protected:
    StringsRun() { make(); }
    int run(std::vector<std::string>& lines) {
        int status = -1;
        // The output is a member, so it outlives this call until the next run replaces it. The
        // check ends through timers: advancing them is what brings the callback, and a status
        // still at -1 means it never came.
        output.emplace([&lines](const std::string& line) { lines.push_back(line); });
        StringsCheck::run(*session, *output, [&status](int s) { status = s; });
        timers.advance(2500ms);
        return status;
    }
    std::optional<SweepOutput> output;
};

TEST_F(StringsRun, FailsWhenNoWindowWasReadOrNoTextCarriedTheMark) {
    std::vector<std::string> lines;
    session->tracks().addTrack(NewTrack::audio, std::string("Bass"));
    QWidget window;
    window.setWindowTitle("Checked");
    window.resize(200, 100);
    auto* known = new QPushButton("Bass", &window);
    known->setAccessibleName("Bass");
    WindowRegistry::add(&window);

    // The window is registered but still hidden, so it is not read and the total stays 0.
    EXPECT_EQ(run(lines), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"INFO 0 in all", "FAIL no window to read"}));

    lines.clear();
    window.show();
    EXPECT_EQ(run(lines), 1);
    // The window's title is a text it shows, and this one skipped translation.
    EXPECT_EQ(lines, (std::vector<std::string>{"INFO Checked: 1 texts not localized", "  Checked", "INFO 1 in all",
                                               "FAIL no translated text seen: the marking is not installed"}));

    lines.clear();
    // One marked text is enough for status 0: texts without a mark are still listed and counted,
    // but they do not fail the run. Widgets added to a window already on screen stay hidden until
    // shown themselves.
    auto* marked = new QPushButton("\u27E6Play\u27E7", &window);
    marked->setAccessibleName("\u27E6Play\u27E7");
    marked->show();
    auto* plain = new QPushButton("Untranslated", &window);
    plain->setAccessibleName("Untranslated");
    plain->show();
    EXPECT_EQ(run(lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"INFO Checked: 2 texts not localized", "  Checked", "  Untranslated",
                                               "INFO 2 in all"}));
}

// With the marking on, nothing the lookup marks may reach the project or its history.
TEST_F(StringsRun, MarkingStaysOutOfTheProjectAndItsHistory) {
    markingLocalizedTexts().store(true);
    EXPECT_EQ(localized("Track"), "\u27E6Track\u27E7");
    // No name is passed, so the session has to name the track itself while the marking is on.
    const auto id = session->tracks().addTrack(NewTrack::audio, std::nullopt);
    ASSERT_TRUE(id);
    session->nameCheckpoint("Verse done");
    markingLocalizedTexts().store(false);
    for (const Track& track : session->state().tracks.notes())
        EXPECT_EQ(track.name.find("\u27E6"), std::string::npos) << track.name;
    ASSERT_FALSE(session->history().empty());
    for (const HistoryEntry& entry : session->history()) {
        EXPECT_EQ(entry.label.find("\u27E6"), std::string::npos) << entry.label;
        EXPECT_EQ(entry.checkpoint.value_or("").find("\u27E6"), std::string::npos);
    }
}

} // namespace
