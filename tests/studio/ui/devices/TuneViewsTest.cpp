/*
 * Covers the tune device's views from their arithmetic up to painted pixels. The first tests call
 * static functions on hand-made blocks of 1026 floats: 512 detected pitches, 512 corrected ones,
 * then the target and the sung pitch, with -1 where none was found. The next ones feed such blocks
 * through a reader into real views, and the last open the whole editor, where steps set in the
 * live model must show up in menus, note strip and style group. Theme and display ticker are
 * shared by the process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "DevicesFixture.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/devices/tune/TunePitchGraph.h"
#include "studio/ui/theme/ThemeColors.h"

using namespace quorl::studio;

namespace {
TunePitchGraphView::Allowed every() {
    TunePitchGraphView::Allowed all{};
    all.fill(true);
    return all;
}
} // namespace

TEST(TunePitchGraphGeometry, TheWindowLabelsAndCurves) {
    const QRectF plot(1, 1, 478, 168);
    // Seven notes to each side of the centre: 60 - 7 = 53 up to 60 + 7 = 67, lowest first, so
    // index 7 is the centre's row.
    const auto rows = TunePitchGraphView::rows(60, every(), plot);
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows.front().note, 53);
    EXPECT_EQ(rows.back().note, 67);
    EXPECT_EQ(rows.front().label, "F3");
    EXPECT_EQ(rows.back().label, "G4");
    EXPECT_NEAR(rows[7].band.center().y(), plot.center().y(), 1e-9) << "the centre at mid height";

    struct Case {
        double height;
        int step;
    };
    // Labels thin out as the plot gets lower; 84 still has a step of 2 and 83.9 has 4, so that
    // boundary is inclusive.
    for (const Case& c : {Case{168, 1}, Case{140, 2}, Case{84, 2}, Case{83.9, 4}})
        EXPECT_EQ(TunePitchGraphView::labelStep(c.height), c.step) << c.height;

    // C major: only its notes are labelled, and only the even ones at 140 points; E♭ never.
    TunePitchGraphView::Allowed major{};
    for (int pc : {0, 2, 4, 5, 7, 9, 11}) major[std::size_t(pc)] = true;
    for (const auto& row : TunePitchGraphView::rows(60, major, QRectF(0, 0, 400, 140))) {
        // In C++ the remainder takes the sign of the note; adding 12 keeps the index in 0...11 for
        // notes below 0 too.
        const int pc = ((row.note % 12) + 12) % 12;
        EXPECT_EQ(row.labelled, major[std::size_t(pc)] && (pc == 0 || row.note % 2 == 0)) << row.note;
    }
    for (const auto& row : TunePitchGraphView::rows(60, major, QRectF(0, 0, 400, 60)))
        if (row.labelled) {
            // At 60 points the step is 4: of the notes 53 to 67 in C major, that leaves 60 and 64
            // to label.
            EXPECT_TRUE(row.note % 12 == 0 || row.note % 4 == 0) << row.note;
        }

    std::vector<float> values(1026, -1.0f);
    EXPECT_TRUE(TunePitchGraphView::curve(values, 0, 60, plot).empty()) << "no data, no curves";
    for (std::size_t j = 0; j < 100; ++j) values[j] = 60;
    for (std::size_t j = 200; j < 300; ++j) values[j] = 62;
    // Readings 0 to 99 and 200 to 299 hold a pitch and the 100 between are -1, so one point per
    // reading gives two pieces of 100.
    const auto pieces = TunePitchGraphView::curve(values, 0, 60, plot);
    ASSERT_EQ(pieces.size(), 2u) << "a pause breaks the line";
    EXPECT_EQ(pieces[0].size(), 100u);
    EXPECT_DOUBLE_EQ(pieces[0].front().x(), plot.left() + 40);
}

TEST(TunePitchGraphGeometry, TheCentreFollowsTheNewerHalfOfTheDetectedPitches) {
    std::vector<float> held(1026, -1.0f);
    for (std::size_t j = 0; j < 512; ++j) held[j] = 69;
    double centre = 60;
    // Each tick covers 5 % of what is left: 60, 60.45, 60.8775 and so on. After 60 ticks 9 ·
    // 0.95^60 = 0.41 remains, under half a note.
    for (int tick = 0; tick < 60; ++tick) centre = TunePitchGraphView::follow(centre, held);
    EXPECT_NEAR(centre, 69 - 9 * std::pow(0.95, 60), 1e-9);
    EXPECT_LT(69 - centre, 0.5);
    std::vector<float> olderOnly(1026, -1.0f);
    // Filling the first 256 of the 512 detected readings leaves the newer half without a pitch, so
    // there is nothing to follow and the centre stays.
    for (std::size_t j = 0; j < 256; ++j) olderOnly[j] = 69;
    EXPECT_DOUBLE_EQ(TunePitchGraphView::follow(64, olderOnly), 64);
    held.pop_back();
    EXPECT_DOUBLE_EQ(TunePitchGraphView::follow(64, held), 64) << "1025 floats are no data";
}

TEST(TuneReadoutText, NoteCentsAndDot) {
    struct Case {
        float target, sung;
        const char* note;
        const char* cents;
        double dot;
        bool inTune;
    };
    // The dot is the error in half semitones, held to -1...1: 0.3 gives 0.6, and a whole semitone
    // would give 2 but shows as 1. 5 cents off counts as in tune, 30 does not. With either pitch
    // missing the dot rests at 0 and in tune; a missing target shows a dash, a missing sung pitch
    // the listening text.
    const Case cases[] = {
        {69, 69.3f, "A4", "+30 cents as sung", 0.6, false},
        {69, 68.95f, "A4", "-5 cents as sung", -0.1, true},
        {69, 70, "A4", "+100 cents as sung", 1, false},
        {-1, 64, "\u2014", "+0 cents as sung", 0, true},
        {69, -1, "A4", "Listening\u2026", 0, true},
    };
    for (const Case& c : cases) {
        const auto r = TuneReadout::reading(c.target, c.sung);
        EXPECT_EQ(r.note, QString::fromUtf8(c.note)) << c.sung;
        EXPECT_EQ(r.cents, QString::fromUtf8(c.cents)) << c.sung;
        // Floats near 69 lie about 0.000008 apart, so 69.3f - 69 misses 0.3 slightly; the
        // tolerance takes that up.
        EXPECT_NEAR(r.dot, c.dot, 1e-4) << c.sung;
        EXPECT_EQ(r.inTune, c.inTune) << c.sung;
    }
    EXPECT_EQ(TuneDisplay::noteName(63), QString::fromUtf8("E\u266D4"));
}

using TuneViews = DevicesFixture;

TEST_F(TuneViews, LiveReadsUseOnlyWholeBlocksAndTheReadoutReadsOnce) {
    DisplayTicker::shared().setManual(true);
    TunePitchGraphView graph(*session, "tune", {});
    graph.show();
    std::size_t answer = 1025;
    graph.setReader([&](const std::string&, std::vector<float>& into) {
        // The buffer is full of 69 on both ticks; the returned count alone decides whether the
        // view may use it.
        std::fill(into.begin(), into.end(), 69.0f);
        return answer;
    });
    DisplayTicker::shared().tick();
    EXPECT_DOUBLE_EQ(graph.centre(), 60) << "a short answer moves nothing";
    answer = 1026;
    DisplayTicker::shared().tick();
    EXPECT_DOUBLE_EQ(graph.centre(), 60.45);
    graph.hide();
    DisplayTicker::shared().setManual(false);

    TuneReadout readout(*session, "tune");
    int reads = 0;
    readout.setReader([&](const std::string&, std::vector<float>& into) {
        ++reads;
        // The reader writes to fixed places without resizing, so the view must have sized the
        // buffer to at least 1026 floats before the call.
        into[1024] = 69;
        into[1025] = 69.3f;
        return std::size_t(1026);
    });
    readout.refresh();
    // Two reads could pair a target with a sung pitch from another moment.
    EXPECT_EQ(reads, 1) << "both values from one copy";
    EXPECT_EQ(readout.current().cents, "+30 cents as sung");
    readout.setReader([&](const std::string&, std::vector<float>& into) {
        // A target is in place, but 12 values do not reach index 1024, so it must be ignored.
        into[1024] = 69;
        return std::size_t(12);
    });
    readout.refresh();
    EXPECT_EQ(readout.current().note, QString::fromUtf8("\u2014")) << "a short answer is no data";
}

TEST_F(TuneViews, TheGraphDrawsBothCurvesOverTheRowsAtScaleTwoInEitherTheme) {
    TunePitchGraphView graph(*session, "tune", every());
    graph.resize(480, 180);
    // A steady 60 with a gap of readings in the middle, where neither curve may draw.
    graph.setReader([](const std::string&, std::vector<float>& into) {
        for (std::size_t j = 0; j < 512; ++j) {
            // The wobble starts after reading 300, so the first piece, readings 0 to 199, is a
            // flat line whose height is known where the pixels are probed.
            into[j] = j >= 200 && j < 260 ? -1.0f : 60.0f + (j > 300 ? 0.8f * std::sin(float(j) * 0.05f) : 0.0f);
            into[512 + j] = j >= 200 && j < 260 ? -1.0f : 60.0f + (j > 300 ? 0.1f * std::sin(float(j) * 0.05f) : 0.0f);
        }
        into[1024] = 60, into[1025] = 60;
        return std::size_t(1026);
    });
    graph.displayTick(0);
    const QRectF plot = QRectF(0, 0, 480, 180).adjusted(1, 1, -1, -1);
    // The expected points come from the view's own values and centre through the same geometry,
    // with offset 512 picking the corrected curve, so the probes follow wherever the centre has
    // moved.
    const auto pieces = TunePitchGraphView::curve(graph.values(), 512, graph.centre(), plot);
    ASSERT_EQ(pieces.size(), 2u);
    const double y = pieces[0].front().y();
    const double onCurve = pieces[0][100].x(), inGap = (pieces[0].back().x() + pieces[1].front().x()) / 2;
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        // 960 by 360 pixels at ratio 2 is the view's 480 by 180; the transparent fill lets the
        // corner check tell unpainted from painted.
        QImage image(960, 360, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        graph.render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // no window background
        auto at = [&](double x, double py) { return image.pixelColor(QPointF(x * 2, py * 2).toPoint()); };
        auto near = [](QColor a, QColor b) {
            return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}) <= 3;
        };
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corners stay rounded";
        EXPECT_TRUE(near(at(onCurve, y), ThemeColors::current().accent)) << "the corrected curve's core";
        // 34 points in lies left of the curves, which start at 40, so this is bare row. Rows are
        // 178 / 15 = 11.9 high, which keeps 5 below the line within the same row.
        const QColor row = at(plot.left() + 34, y + 5);
        EXPECT_FALSE(near(at(onCurve, y + 2.5), row)) << "its glow, 3 points to each side";
        EXPECT_TRUE(near(at(onCurve, y + 5), row)) << "the row beyond the glow";
        EXPECT_TRUE(near(at(inGap, y), at(plot.left() + 34, y))) << "nothing where no pitch was found";
        QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
        EXPECT_TRUE(image.save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/tune-graph-%1.png")
                                   .arg(QString::fromStdString(std::string(rawValue(theme))))));
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}

// ---------------------------------------------------------------- the tune editor

#include "core/stock/Tune.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/tune/TuneEditor.h"

class TuneEditors : public DevicesFixture {
protected:
    TuneEditor* open() {
        liveModel(tune);
        return show(static_cast<TuneEditor*>(StockEditors::makeEditor("stock:effect:tune", tune, *session)),
                    QSize(1180, 560));
    }
    // An unknown key is reported as a failure, but ADD_FAILURE does not stop the test, which goes
    // on with id 0.
    std::uint32_t id(const std::string& key) {
        for (const auto& definition : session->engine().stockParameters(tune))
            if (definition.key == key) return definition.id;
        ADD_FAILURE() << key;
        return 0;
    }
    // Sets a step value in the live model, as the device would report it, and lets the editor follow.
    void setStep(const std::string& key, double step) {
        live(tune, id(key)).setValue(step);
        settle();
        settle();
    }
    // Initialised while the fixture is constructed, so the id is ready before SetUp and the test
    // body run.
    std::string tune = device("stock:effect:tune");
};

TEST_F(TuneEditors, KeyAndScalePickTheTargetsAndTheStripTakesNotesOut) {
    TuneEditor* editor = open();
    EXPECT_EQ(editor->keyMenu()->label(), "Key: C");
    setStep("key", 2);
    setStep("scale", 1);
    // D is 2; plus the major steps 0 2 4 5 7 9 11 that gives 2 4 6 7 9 11 and 13, which wraps to
    // 1. The loop reads from C upwards, so C♯ comes first in the list.
    const auto scale = TuneEditor::inScale(editor->control());
    std::vector<QString> in;
    for (int i = 0; i < 12; ++i)
        if (scale[std::size_t(i)]) in.push_back(TuneEditor::keyNames()[std::size_t(i)]);
    EXPECT_EQ(in, (std::vector<QString>{QString::fromUtf8("C\u266F"), "D", "E", QString::fromUtf8("F\u266F"), "G", "A", "B"}));
    EXPECT_EQ(editor->keyMenu()->label(), "Key: D");
    EXPECT_EQ(editor->scaleMenu()->label(), "Major");
    EXPECT_EQ(editor->noteStrip()[3]->explanation(), "Not in this scale");

    setStep("key", 0);
    setStep("scale", 2); // C minor
    TuneNoteButton* eFlat = editor->noteStrip()[3];
    EXPECT_EQ(eFlat->explanation(), QString::fromUtf8("Take E\u266D out of the targets"));
    eFlat->click();
    EXPECT_DOUBLE_EQ(host().parameterValues.at(tune).at(id("note3")), 0);
    // The click has reached the host; the value is now reported back through the live model, and
    // the button's text is read after that.
    setStep("note3", 0);
    EXPECT_EQ(eFlat->explanation(), QString::fromUtf8("Put E\u266D back"));
    // A target has to be in the scale and switched on: E♭ has dropped out, while D beside it
    // stays.
    EXPECT_FALSE(TuneEditor::allowed(editor->control())[3]);
    EXPECT_TRUE(TuneEditor::allowed(editor->control())[2]);

    // Index lookups are held at both ends; a negative key counts down from C.
    setStep("scale", 12);
    EXPECT_EQ(editor->scaleMenu()->label(), "Blues");
    EXPECT_EQ(TuneEditor::steps(99), TuneEditor::steps(12));
    EXPECT_EQ(TuneEditor::steps(-3), TuneEditor::steps(0));
}

TEST_F(TuneEditors, TheNotesLabelFollowsAThemeSwitchAndGrabsAreKept) {
    TuneEditor* editor = open();
    QLabel* notes = nullptr;
    for (QLabel* label : editor->findChildren<QLabel*>())
        if (label->text() == "Notes") notes = label;
    ASSERT_NE(notes, nullptr);
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        window->setPalette(widgetPalette(ThemeStore::shared().palette())); // as the window sweep does
        settle();
        const QImage grab = window->grab().toImage();
        EXPECT_EQ(notes->palette().color(QPalette::WindowText), ThemeColors::current().silver) << rawValue(theme);
        QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
        EXPECT_TRUE(grab.save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/tune-%1.png")
                                  .arg(QString::fromStdString(std::string(rawValue(theme))))));
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}

TEST_F(TuneEditors, SnapDimsTheStyleGroupAndLeewayIsBound) {
    TuneEditor* editor = open();
    // Guards the index and the unchecked cast below, which take [2] to be the leeway knob.
    ASSERT_EQ(editor->styleGroup().size(), 3u);
    auto* leeway = static_cast<StockKnob*>(editor->styleGroup()[2]);
    EXPECT_EQ(leeway->key(), quorl::stock::Tune::kLeewayKey);
    ASSERT_TRUE(leeway->isVisible()) << "the device has the key";
    EXPECT_EQ(leeway->title(), "Leeway");
    const auto table = session->engine().stockParameters(tune);
    // The place in the table is tested too, so a parameter inserted before leeway fails here; the
    // size check keeps index 28 in range.
    ASSERT_GT(table.size(), 28u);
    EXPECT_EQ(table[28].key, "leeway");
    for (QWidget* control : editor->styleGroup()) EXPECT_TRUE(control->isEnabled());
    // Style 1 must disable all three controls and fade them to 0.4.
    setStep("style", 1);
    for (QWidget* control : editor->styleGroup()) {
        EXPECT_FALSE(control->isEnabled());
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(control->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        EXPECT_DOUBLE_EQ(effect->opacity(), 0.4);
    }
    setStep("style", 0);
    EXPECT_TRUE(editor->styleGroup()[0]->isEnabled());
}
