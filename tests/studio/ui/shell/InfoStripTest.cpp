/*
 * Drives the info strip's hover text with simulated mouse moves on a small window in which a knob
 * lies inside an explained card. The fixture feeds the shared InfoStrip fake timers, a scripted
 * pointer and activation flag, and preferences kept in a temporary folder. Tests change those
 * inputs, advance virtual time and compare the strip's text with the entry or the key hints.
 * Because InfoStrip is shared between tests, the fixture installs its environment before building
 * widgets and removes it at the end. The last test looks at painted pixels instead of text.
 */
#include <gtest/gtest.h>

#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;

// A window with a card holding a knob, the strip below them, on virtual time with a scripted
// pointer and activation.
class InfoStripHover : public ::testing::Test {
protected:
    InfoStripHover() {
        preferences = std::make_unique<Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        // The lambdas capture the fixture and read its fields when called, so a test changes the
        // answers just by assigning to active or overWindow.
        InfoStrip::setEnvironment({&timers, [this] { return pointer; }, [this] { return active; },
                                   [this](QPoint p) { return overWindow && !p.isNull(); }, preferences.get()});
        window.resize(400, 200);
        card = new QWidget(&window);
        card->setGeometry(20, 20, 200, 120);
        Explained::attach(card, {"Compressor", "Evens out the level"});
        knob = new Knob(QStringLiteral("Amount"), 0.5, Knob::Range{0, 1}, 0.5, Knob::Taper::linear, false,
                        QColor(Qt::cyan), 28, [](double v) { return std::to_string(std::lround(v * 100)) + " %"; },
                        [](double) {}, [] {}, std::nullopt, QStringLiteral("How hard it squeezes"));
        knob->setParent(card);
        knob->move(40, 40);
        strip = new InfoStripView({{"Space", "plays"}, {"R", "records"}}, &window);
        strip->setGeometry(0, 170, 400, 24);
        window.show();
        // Starting away from the card, which spans x 20 to 219 and y 20 to 139, makes the first
        // move onto it a real enter.
        QTest::mouseMove(&window, QPoint(350, 100)); // over nothing explained
        QApplication::processEvents();
    }
    ~InfoStripHover() override {
        // This body runs before the members are destroyed, so the entries are dropped and the
        // environment let go while the timers and preferences it points to still exist.
        InfoStrip::clear();
        InfoStrip::setEnvironment({});
    }
    QString shown() const { return strip->text(); }
    void moveTo(QWidget* w, QPoint at) {
        QTest::mouseMove(w, at);
        QApplication::processEvents();
    }

    QTemporaryDir folder;
    FakeTimerService timers;
    std::unique_ptr<Preferences> preferences;
    // Must not be (0, 0): QPoint calls that null, and the window test above would then answer
    // false whatever overWindow says.
    QPoint pointer{1, 1};
    bool active = true;
    bool overWindow = true;
    QWidget window;
    QWidget* card;
    Knob* knob;
    InfoStripView* strip;
};

const QString hints = QStringLiteral("Space plays   \u00B7   R records");

TEST_F(InfoStripHover, NestedControlsShowTheInnermostAndFallBackAfterThePause) {
    EXPECT_EQ(shown(), hints);
    moveTo(&window, QPoint(30, 30)); // the card
    EXPECT_EQ(shown(), "Compressor  Evens out the level");
    // The card starts at (20, 20) and the knob at (40, 40) within it, so the knob's corner is at
    // (60, 60) in the window and this point falls 10 pixels inside it.
    moveTo(&window, QPoint(70, 70)); // the knob inside it
    EXPECT_EQ(shown(), "Amount  How hard it squeezes");
    moveTo(&window, QPoint(30, 30)); // back on the card: its entry at once
    EXPECT_EQ(shown(), "Compressor  Evens out the level");
    moveTo(&window, QPoint(350, 100)); // off the card
    EXPECT_EQ(shown(), "Compressor  Evens out the level") << "the strip waits before going back";
    timers.advance(119ms);
    EXPECT_EQ(shown(), "Compressor  Evens out the level");
    // The 119 ms before and this one make 120 ms, which pins the pause exactly: the entry holds at
    // 119 and is gone at 120.
    timers.advance(1ms);
    EXPECT_EQ(shown(), hints);
}

TEST_F(InfoStripHover, CrossingAGapBetweenControlsNeverShowsTheHints) {
    moveTo(&window, QPoint(70, 70));
    moveTo(&window, QPoint(350, 100));
    timers.advance(100ms);
    moveTo(&window, QPoint(30, 30));
    // 300 ms have now passed since the pointer left the knob, well beyond the 120 ms pause, so a
    // fallback still pending from that leave would have replaced the card's text.
    timers.advance(200ms);
    EXPECT_EQ(shown(), "Compressor  Evens out the level");
}

TEST_F(InfoStripHover, WatchClearsAPointerThatLeftEveryWindowAndStopsWhenEmpty) {
    moveTo(&window, QPoint(30, 30));
    EXPECT_TRUE(InfoStrip::shared().watching());
    timers.advance(400ms);
    EXPECT_EQ(shown(), "Compressor  Evens out the level") << "still over our window";
    overWindow = false; // left without the card seeing a leave
    timers.advance(400ms);
    EXPECT_EQ(shown(), hints);
    EXPECT_TRUE(InfoStrip::shared().stack().empty());
    EXPECT_FALSE(InfoStrip::shared().watching());

    overWindow = true;
    // The entry is pushed directly, without a mouse move, so no widget will send the matching
    // leave and only the watch can remove it.
    InfoStrip::enter({"", "Pan"});
    active = false; // another application came forward
    timers.advance(400ms);
    EXPECT_TRUE(InfoStrip::shared().stack().empty());

    InfoStrip::enter({"", "Pan"});
    InfoStrip::leave({"", "Pan"});
    // The first step lets the pause after the leave run out; the second gives the watch time to
    // fire and find the stack empty.
    timers.advance(120ms);
    timers.advance(400ms);
    EXPECT_FALSE(InfoStrip::shared().watching()) << "the watch stops at its first firing with nothing held";
}

TEST_F(InfoStripHover, PreferenceOffKeepsTheHintsAndTheTooltips) {
    preferences->set("pref.infoStrip", false);
    moveTo(&window, QPoint(30, 30));
    EXPECT_EQ(shown(), hints);
    EXPECT_EQ(card->toolTip(), "Compressor: Evens out the level");
    // A stored false stays a Boolean in the file a later launch reads.
    preferences->sync();
    // A second Preferences on the same file reads what sync wrote, not the first object's memory.
    Preferences again(folder.filePath("prefs.ini").toStdString());
    again.registerDefaults();
    EXPECT_EQ(again.optionalBoolean("pref.infoStrip"), false);
    // The key now holds a string, so there is no Boolean to read and the strip behaves as if the
    // preference were on.
    preferences->set("pref.infoStrip", std::string("no"));
    moveTo(&window, QPoint(70, 70));
    EXPECT_EQ(shown(), "Amount  How hard it squeezes") << "a value that is not a Boolean reads as on";
}

TEST_F(InfoStripHover, TextFormsAndEmptyHints) {
    struct Case {
        InfoStrip::Entry entry;
        const char* strip;
        const char* tooltip;
    };
    // With both parts present the strip joins them with two spaces and the tooltip with a colon; a
    // lone part appears without any separator.
    for (const Case& c : {Case{{"Loop", ""}, "Loop", "Loop"}, Case{{"", "Snap to grid"}, "Snap to grid", "Snap to grid"},
                          Case{{"Loop", "Repeats"}, "Loop  Repeats", "Loop: Repeats"}}) {
        InfoStrip::enter(c.entry);
        EXPECT_EQ(shown(), c.strip);
        EXPECT_EQ(tooltipText(c.entry), c.tooltip);
        // Empties the stack so that the next case's text comes from its own entry alone.
        InfoStrip::clear();
    }
    strip->setHints({});
    EXPECT_EQ(shown(), "");
}

TEST_F(InfoStripHover, StripIsSilentToScreenReadersAndTransparentToClicks) {
    EXPECT_TRUE(strip->testAttribute(Qt::WA_TransparentForMouseEvents));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(strip);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->state().invisible);
    EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());
}

// The painted strip: right-aligned while it fits, cut at its end with an ellipsis when not.
TEST_F(InfoStripHover, GrabsRightAlignAndElideTheTail) {
    // Returns the first and last columns holding a pixel that differs from the top left one, which
    // therefore has to be background. An image with no ink gives {width, -1}.
    auto inkColumns = [](const QImage& image) {
        int first = image.width(), last = -1;
        const QRgb background = image.pixel(0, 0);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != background) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    window.setAutoFillBackground(true);
    InfoStrip::enter({"Gain", "drag"});
    const QImage shortLine = strip->grab().toImage();
    const auto [shortFirst, shortLast] = inkColumns(shortLine);
    EXPECT_GT(shortFirst, 300) << "a short text sits at the right end";
    EXPECT_GE(shortLast, 390);

    InfoStrip::enter({"", QString(200, QChar('w'))});
    const QImage longLine = strip->grab().toImage();
    const auto [longFirst, longLast] = inkColumns(longLine);
    EXPECT_LT(longFirst, 10) << "a long text starts at the left edge";
    EXPECT_LE(longLast, 400);
    // The tail is an ellipsis: its three dots leave gaps a run of "w" never has.
    int gaps = 0;
    bool inked = false;
    // Scans the last 15 columns up to the final ink and counts each step from an inked column to a
    // blank one. Three separate dots give two such steps between them; the last dot ends the scan
    // and adds none.
    for (int x = longLast - 14; x <= longLast; ++x) {
        bool any = false;
        for (int y = 0; y < longLine.height(); ++y) any |= longLine.pixel(x, y) != longLine.pixel(0, 0);
        if (inked && !any) ++gaps;
        inked = any;
    }
    EXPECT_GE(gaps, 2);
}

} // namespace
