/*
 * Tests the equaliser from its spectrum analysis up to the complete editor. The first tests feed
 * the analyzer and the input parsers directly; the rest share a fixture that owns a real equaliser
 * device, its parameter table and live models. Tests set device state in plain units, refresh the
 * graph or settle the editor, then send synthetic mouse and wheel events and read back what
 * reached the host. The selection object links the graph to the band in use and keeps the gain
 * range in the preferences. Band indices count from 0, while parameter keys and visible names
 * count from 1.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <numbers>
#include <set>

#include "DevicesFixture.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/eq/EqEditor.h"
#include "studio/ui/devices/eq/EqGraphView.h"
#include "studio/ui/devices/eq/EqSelection.h"
#include "studio/ui/devices/eq/EqAnalyzer.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/theme/ThemeColors.h"

using namespace quorl::studio;

// ---------------------------------------------------------------- analyzer

TEST(SpectrumAnalyzer, CoversTheLogScaleFromBinOne) {
    // A frame of 4096 samples at 48 kHz has bins 11.71875 Hz wide, and 240 columns divide 20 Hz to
    // 20 kHz evenly on a log scale. A column runs from the bin under its lower edge to the bin
    // under its upper edge. Column 120 spans about 632 to 651 Hz, hence bins 53 to 55.
    SpectrumAnalyzer analyzer(4096);
    const auto& bins = analyzer.bins();
    ASSERT_EQ(bins.size(), 240u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bins[i], std::make_pair(std::size_t(1), std::size_t(1))) << i;
    EXPECT_EQ(bins[60], std::make_pair(std::size_t(9), std::size_t(9)));
    EXPECT_EQ(bins[120], std::make_pair(std::size_t(53), std::size_t(55)));
    EXPECT_EQ(bins[239], std::make_pair(std::size_t(1658), std::size_t(1706)));
    // At the low end the columns are narrower than a bin, so neighbours repeat the same pair and
    // 240 columns yield 192 distinct ones.
    EXPECT_EQ(std::set(bins.begin(), bins.end()).size(), 192u);
}

TEST(SpectrumAnalyzer, AFullScaleSineOnABinReadsZeroAndFallsBackSlowly) {
    SpectrumAnalyzer analyzer(4096);
    std::vector<float> sine(4096), silence(4096, 0.0f), levels(240, -140.0f);
    // 996.09375 Hz is exactly 85 bins, so the frame holds whole cycles and the tone stays
    // concentrated around bin 85. Columns 135 and 136 both include that bin, while 134 and 137
    // stop short of its neighbours.
    for (std::size_t k = 0; k < sine.size(); ++k)
        sine[k] = float(std::sin(2 * std::numbers::pi * 996.09375 * double(k) / 48000.0));
    analyzer.update(sine, levels);
    EXPECT_NEAR(levels[135], 0.0, 0.05);
    EXPECT_NEAR(levels[136], 0.0, 0.05);
    EXPECT_LT(levels[134], -100);
    EXPECT_LT(levels[137], -100);
    // The first five columns all read bin 1, so their levels have to be identical.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(levels[i], levels[0]);

    // The levels vector is both input and output and carries the state between updates. A rise is
    // taken at once, from -140 to 0 above, but a fall is limited to 0.7 dB per update, so ten
    // silent updates reach -7.
    analyzer.update(silence, levels);
    EXPECT_NEAR(levels[135], -0.7, 0.06) << "one update after the signal stops";
    for (int i = 0; i < 9; ++i) analyzer.update(silence, levels);
    EXPECT_NEAR(levels[135], -7.0, 0.1);
    // 400 more updates would fall another 280 dB, far past the floor.
    for (int i = 0; i < 400; ++i) analyzer.update(silence, levels);
    EXPECT_FLOAT_EQ(levels[135], -140.0f) << "silence floors at -140 dB";
}

// ---------------------------------------------------------------- selection

TEST(EqSelectionInputs, StoredRangeAndSweepBandAreReadStrictly) {
    // A range that would flatten the axis falls back to 12; any other finite positive one stays.
    EXPECT_EQ(EqSelection::usableRange(9.0), 9);
    EXPECT_EQ(EqSelection::usableRange(30.0), 30);
    // Every ordered comparison with NaN is false, and infinity passes a test for positive, so both
    // need a check for finiteness as well as for sign.
    for (double bad : {0.0, -3.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_EQ(EqSelection::usableRange(bad), 12) << bad;
    EXPECT_EQ(EqSelection::usableRange(std::nullopt), 12);

    // The text must be a whole number from 0 to 23; a leading plus is accepted, but spaces and
    // trailing letters are not. The last entry does not fit an int and has to be refused, not
    // wrapped into range.
    const std::vector<std::pair<QByteArray, std::optional<int>>> bands{
        {"2", 2}, {"0", 0}, {"23", 23}, {"+3", 3}, {"24", std::nullopt}, {"-1", std::nullopt},
        {"", std::nullopt}, {"ab", std::nullopt}, {" 2", std::nullopt}, {"2x", std::nullopt},
        {"+", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& [text, band] : bands) EXPECT_EQ(EqSelection::sweepBand(text), band) << text.constData();
    EXPECT_EQ(EqKeys::band(0, "use"), "band1.use");
    EXPECT_EQ(EqKeys::band(23, "place"), "band24.place");
}

// ---------------------------------------------------------------- graph on a real equaliser

class EqOnDevice : public DevicesFixture {
protected:
    // The base fixture is built first, so device() and the session can be used in the initialiser.
    // The live models need the table, so it is read before them.
    EqOnDevice() : eq(device("stock:effect:eq")) {
        table = session->engine().stockParameters(eq);
        liveModel(eq, table);
    }
    // An unknown key records a failure and returns the first row, so the caller still gets a valid
    // reference and the test runs on. The reference points into the table, which is not changed
    // after construction.
    const StockRow& definitionOf(const std::string& key) const {
        for (const auto& s : table)
            if (s.key == key) return s;
        ADD_FAILURE() << key;
        return table.front();
    }
    // A value the device holds, as the engine reads it back.
    void setPlain(const std::string& key, double plain) {
        // Engine and live model are both updated, as they take different forms. The engine gets a
        // normalised value for every row, whereas the live model holds a stepped row as an offset:
        // with a minimum of 1, plain 3 is stored as 2.
        const StockRow& s = definitionOf(key);
        session->engine().setPluginParameter(eq, s.id, s.normalized(plain));
        live(eq, s.id).update(s.scale == StockRow::Scale::steps ? plain - s.minimum : s.normalized(plain));
    }
    void bell(int band, double frequency, double gain) {
        setPlain(EqKeys::band(band, "use"), 1);
        setPlain(EqKeys::band(band, "shape"), 0);
        setPlain(EqKeys::band(band, "freq"), frequency);
        setPlain(EqKeys::band(band, "gain"), gain);
    }
    // The plain values written since the last `clearWrites`, by key.
    std::map<std::string, double> writes() {
        // The host keeps one value per parameter, so repeated writes during a drag show only the
        // latest. A missing entry for the device means nothing was written and gives an empty map.
        std::map<std::string, double> out;
        const auto found = host().parameterValues.find(eq);
        if (found == host().parameterValues.end()) return out;
        for (const auto& [id, model] : found->second)
            for (const auto& s : table)
                if (s.id == id) out[s.key] = StockControl::plainFromModel(s, model);
        return out;
    }
    // Drops the whole entry of the device, so values recorded earlier do not count as writes of
    // the gesture that follows.
    void clearWrites() { host().parameterValues.erase(eq); }

    EqGraphView* graph(double range = 12) {
        // The range is stored before the selection is created from the preferences. A second call
        // replaces the selection that an earlier view was given, so each test makes one graph.
        preferences->set(EqSelection::rangeKey, range);
        selection = std::make_unique<EqSelection>(*preferences);
        auto* view = show(new EqGraphView(*session, eq, *selection), QSize(880, 400));
        view->refresh();
        return view;
    }
    // Builds events the way Qt reports them: a move names no causing button but lists the held
    // ones, and a release holds none. Passing NoButton with a move makes it a hover. sendEvent
    // delivers synchronously, so results can be checked right after the call.
    void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = {},
               Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
        QCoreApplication::sendEvent(w, &event);
    }
    void click(QWidget* w, QPointF at, Qt::KeyboardModifiers mods = {}) {
        mouse(w, QEvent::MouseButtonPress, at, mods);
        mouse(w, QEvent::MouseButtonRelease, at, mods);
    }
    // Repeats Qt's sequence of press, release, double-click, release. The view therefore handles
    // an ordinary click first, and its double-click code has to cope with the effects of that
    // click.
    void doubleClick(QWidget* w, QPointF at, Qt::KeyboardModifiers mods = {}) {
        click(w, at, mods);
        mouse(w, QEvent::MouseButtonDblClick, at, mods);
        mouse(w, QEvent::MouseButtonRelease, at, mods);
    }

    std::string eq;
    std::vector<StockRow> table;
    std::unique_ptr<EqSelection> selection;
};

TEST_F(EqOnDevice, MapsFrequencyGainAndNodesOntoThePlot) {
    auto* view = graph(12);
    const QRectF plot = view->plot();
    // The axis covers three decades from 20 Hz to 20 kHz: 200 Hz is one decade in, and 1000 Hz is
    // 50 times the left edge.
    EXPECT_NEAR((view->x(200) - plot.left()) / plot.width(), 1.0 / 3.0, 1e-9);
    EXPECT_NEAR((view->x(1000) - plot.left()) / plot.width(), std::log(50.0) / std::log(1000.0), 1e-9);
    EXPECT_NEAR(view->frequency(view->x(1234)), 1234, 1e-6);
    EXPECT_NEAR(view->decibels(view->y(-4.5)), -4.5, 1e-9);
    EXPECT_DOUBLE_EQ(view->spectrumY(0), plot.top());
    EXPECT_DOUBLE_EQ(view->spectrumY(-120), plot.bottom());
    // NaN ends up on an edge of the plot, so no undefined coordinate gets into the path.
    EXPECT_DOUBLE_EQ(view->spectrumY(std::nan("")), plot.top());

    QStringList labels;
    for (const auto& [g, label] : view->gainLines()) labels << label;
    EXPECT_EQ(labels.join(" "), "-12 -9 -6 -3 0 +3 +6 +9 +12");
    selection->setRange(30);
    labels.clear();
    for (const auto& [g, label] : view->gainLines()) labels << label;
    EXPECT_EQ(labels.join(" "), "-30 -20 -10 0 +10 +20 +30");
    // The pinning check below relies on range 12; at 30 the node would lie inside the plot.
    selection->setRange(12);

    bell(0, 1000, 20);
    setPlain("scale", 100);
    setPlain(EqKeys::band(1, "use"), 1);
    setPlain(EqKeys::band(1, "shape"), 3);
    setPlain(EqKeys::band(1, "gain"), 9);
    view->refresh();
    EXPECT_DOUBLE_EQ(view->nodePoint(0).y(), plot.top()) << "+20 dB pins to the top at range 12";
    EXPECT_DOUBLE_EQ(view->nodePoint(1).y(), view->y(0)) << "a Low Cut lies on 0 dB whatever its gain";
    // The global scale applies to the drawn gain, so 20 dB at 50 per cent sits at 10 dB, back
    // inside the range.
    setPlain("scale", 50);
    view->refresh();
    EXPECT_NEAR(view->nodePoint(0).y(), view->y(10), 1e-6);
}

TEST_F(EqOnDevice, DoubleClicksAddTheFirstUnusedBandByWhereTheyLand) {
    auto* view = graph(12);
    struct Case {
        double frequency, gain;
        double shape, q, slope, writtenGain;
    };
    // Where the click lands chooses the shape: near the low end shape 3, near the high end shape
    // 4, otherwise shape 0. The bell's gain is rounded to half a dB, 3.3 becoming 3.5, while the
    // cuts are written with gain 0 even when the click was at +5. No refresh() runs between the
    // cases, and each one is added as band 1 again.
    for (const Case& c : {Case{1000, 3.3, 0, 1, 1, 3.5}, Case{25, 5, 3, 0.7071, 3, 0}, Case{16000, 0, 4, 0.7071, 3, 0}}) {
        SCOPED_TRACE(c.frequency);
        clearWrites();
        doubleClick(view, QPointF(view->x(c.frequency), view->y(c.gain)));
        const auto w = writes();
        ASSERT_EQ(w.size(), 7u) << "one batch of seven pairs";
        EXPECT_EQ(w.at("band1.use"), 1);
        EXPECT_EQ(w.at("band1.shape"), c.shape);
        EXPECT_NEAR(w.at("band1.freq"), c.frequency, c.frequency * 0.002);
        EXPECT_NEAR(w.at("band1.gain"), c.writtenGain, 1e-6);
        EXPECT_NEAR(w.at("band1.q"), c.q, 1e-4);
        EXPECT_EQ(w.at("band1.slope"), c.slope);
        EXPECT_EQ(w.at("band1.place"), 0);
        EXPECT_EQ(selection->band(), 0);
    }
    // Bands 1 and 3 in use: the next band added is band 2.
    setPlain("band1.use", 1);
    setPlain("band3.use", 1);
    view->refresh();
    clearWrites();
    // The point is at 300 Hz on the 0 dB line; only the choice of band is checked here, so
    // addBand() is called without a gesture.
    view->addBand(QPointF(view->x(300), view->y(0)));
    EXPECT_EQ(writes().count("band2.use"), 1u);
    // All in use: nothing.
    for (int b = 0; b < EqKeys::bandCount; ++b) setPlain(EqKeys::band(b, "use"), 1);
    view->refresh();
    clearWrites();
    view->addBand(QPointF(view->x(300), view->y(0)));
    EXPECT_TRUE(writes().empty());
}

TEST_F(EqOnDevice, ClicksSelectWithinTwelvePointsAndTiesGoToTheLowerBand) {
    auto* view = graph(12);
    bell(0, 1000, 0);
    bell(1, 1000, 0);
    setPlain("scale", 100);
    view->refresh();
    const QPointF node = view->nodePoint(0);
    EXPECT_EQ(view->node(node), 0) << "two nodes on one spot: the lower index";
    // The reach is inclusive: 12 points away still selects, and at 13 the click counts as empty
    // plot and clears the selection.
    click(view, node + QPointF(12, 0));
    EXPECT_EQ(selection->band(), 0);
    click(view, node + QPointF(13, 0));
    EXPECT_EQ(selection->band(), std::nullopt);
    EXPECT_FALSE(view->dragging());
}

TEST_F(EqOnDevice, DragsComputeFromTheirStartValues) {
    auto* view = graph(12);
    bell(0, 1000, 0);
    setPlain("scale", 100);
    view->refresh();
    const QPointF start = view->nodePoint(0);
    // One press is followed by three moves, each given relative to the start. If the drag added up
    // steps from move to move, the Shift move and the jump of 5000 points would distort the later
    // results.
    mouse(view, QEvent::MouseButtonPress, start);
    ASSERT_TRUE(view->dragging());
    clearWrites();
    mouse(view, QEvent::MouseMove, start + QPointF(100, 0), Qt::ShiftModifier);
    EXPECT_NEAR(view->x(writes().at("band1.freq")), start.x() + 15, 1e-3) << "Shift moves 0.15 of the travel";
    mouse(view, QEvent::MouseMove, start + QPointF(5000, 0));
    // The limit lies beyond the 20 kHz edge of the plot, so a node may be dragged out of sight to
    // the right.
    EXPECT_NEAR(writes().at("band1.freq"), 22000, 1e-3) << "stops at 22 kHz";
    // Up by a quarter of the plot: +range/2 at full scale, twice that at scale 50.
    const double quarter = view->plot().height() / 4;
    mouse(view, QEvent::MouseMove, start - QPointF(0, quarter));
    // At range 12 the plot height stands for 24 dB, so a quarter of it is 6 dB.
    EXPECT_NEAR(writes().at("band1.gain"), 6, 1e-6);
    mouse(view, QEvent::MouseButtonRelease, start);
    EXPECT_FALSE(view->dragging());

    setPlain("scale", 50);
    view->refresh();
    mouse(view, QEvent::MouseButtonPress, view->nodePoint(0));
    // The same quarter is still 6 dB on the axis, but at scale 50 the stored gain has to move 12
    // dB to show that, hence 6 + 12 = 18.
    mouse(view, QEvent::MouseMove, view->nodePoint(0) - QPointF(0, quarter));
    // The first drag left the band at +6 dB, which the live model holds: from there, twice as far.
    EXPECT_NEAR(writes().at("band1.gain"), 18, 1e-6) << "the node keeps up with the pointer";
    mouse(view, QEvent::MouseButtonRelease, start);

    // A Notch moves in frequency only.
    setPlain("band1.shape", 5);
    view->refresh();
    clearWrites();
    mouse(view, QEvent::MouseButtonPress, view->nodePoint(0));
    // The pointer moves 10 points right and 40 up, yet the gain key must not be written at all,
    // not even with its old value.
    mouse(view, QEvent::MouseMove, view->nodePoint(0) + QPointF(10, -40));
    const auto w = writes();
    EXPECT_EQ(w.count("band1.freq"), 1u);
    EXPECT_EQ(w.count("band1.gain"), 0u);
    mouse(view, QEvent::MouseButtonRelease, start);
}

TEST_F(EqOnDevice, ADoubleClickIsSavedOnceTheDeviceHasSettled) {
    auto* view = graph(12);
    // The saved state's text (stored in base64).
    auto saved = [&] {
        for (const Processor& p : session->state().processors.notes())
            if (p.id == eq)
                return QByteArray::fromBase64(QByteArray::fromStdString(p.pluginState.value_or(std::string()))).toStdString();
        ADD_FAILURE() << "no equaliser";
        return std::string();
    };
    const std::string before = saved();
    doubleClick(view, QPointF(view->x(1000), view->y(3.3)));
    // The clock stops 100 ms short of the settle delay, then covers the rest, so the save is
    // pinned to the delay itself and not merely to some later moment.
    timers.advance(PluginHost::settleDelay - std::chrono::milliseconds(100));
    EXPECT_EQ(saved(), before) << "nothing is saved while the gesture may go on";
    timers.advance(std::chrono::milliseconds(100));
    const std::string after = saved();
    // The line breaks on both sides make the search match a whole line, so a longer key or a value
    // such as 10 cannot pass for it.
    EXPECT_NE(after.find("\nband1.use=1\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\nband1.slope=1\n"), std::string::npos) << after;
    EXPECT_EQ(before.find("\nband1.use=1\n"), std::string::npos) << "the band was unused before";
}

TEST_F(EqOnDevice, WheelDoubleClickAltClickAndTheMenuEditTheBand) {
    auto* view = graph(12);
    bell(0, 1000, 0);
    bell(2, 5000, 0);
    setPlain("band1.q", 2);
    setPlain("scale", 100);
    view->refresh();
    const QPointF node = view->nodePoint(0);

    clearWrites();
    // An angle delta of 120 is one wheel notch. It multiplies Q by exp(0.08), from 2 to about
    // 2.167, so equal notches give equal ratios. Turning the wheel over a node also selects its
    // band.
    QWheelEvent line(node, view->mapToGlobal(node), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &line);
    EXPECT_NEAR(writes().at("band1.q"), 2 * std::exp(0.08), 1e-3);
    EXPECT_EQ(selection->band(), 0);

    clearWrites();
    doubleClick(view, node);
    EXPECT_EQ(writes().at("band1.use"), 2) << "a double-click on a node bypasses it";
    EXPECT_FALSE(view->dragging()) << "and starts no drag";
    EXPECT_EQ(selection->band(), 0);

    const auto menu = view->buildContextMenu(0);
    // The menu positions are fixed and the test relies on them. Entry 3 writes shape 3 and child 5
    // of the slope menu writes slope 5, so position and parameter value must stay in step.
    ASSERT_EQ(menu.size(), 14u);
    EXPECT_TRUE(menu[0].checked) << "Bell";
    EXPECT_TRUE(menu[8].divider);
    EXPECT_EQ(menu[9].title, "Slope");
    EXPECT_EQ(menu[9].children.size(), 8u);
    EXPECT_EQ(menu[9].children[3].title, "24 dB/oct");
    EXPECT_EQ(menu[10].title, "Placement");
    EXPECT_EQ(menu[10].children.size(), 5u);
    EXPECT_EQ(menu[12].title, "Bypass");
    clearWrites();
    menu[3].action();
    EXPECT_EQ(writes().at("band1.shape"), 3);
    menu[9].children[5].action();
    EXPECT_EQ(writes().at("band1.slope"), 5);
    setPlain("band1.use", 2);
    view->refresh();
    // This menu was built before the band was set to 2. Choosing the entry writes 1 because the
    // action looks at the current state, not at the state its title was made from.
    menu[12].action();
    EXPECT_EQ(writes().at("band1.use"), 1) << "the state is read again when chosen";
    EXPECT_EQ(view->buildContextMenu(0)[12].title, "Turn On");
    menu[13].action();
    EXPECT_EQ(writes().at("band1.use"), 0);
    EXPECT_EQ(selection->band(), std::nullopt);

    // Alt-click: another band's node is removed and the selection stays.
    selection->setBand(0);
    clearWrites();
    click(view, view->nodePoint(2), Qt::AltModifier);
    EXPECT_EQ(writes().at("band3.use"), 0);
    EXPECT_EQ(selection->band(), 0);
    click(view, view->nodePoint(0), Qt::AltModifier);
    EXPECT_EQ(selection->band(), std::nullopt);
    // Closures outlive the view safely.
    const auto orphan = view->buildContextMenu(2);
    delete view;
    clearWrites();
    orphan[13].action();
    EXPECT_TRUE(writes().empty());
}

TEST_F(EqOnDevice, SpectraNeedAWholeFrameElseFade) {
    auto* view = graph(12);
    setPlain("analyzer", 3);
    std::size_t answer = 8192;
    // The first 4096 values are the spectrum before the equaliser and the next 4096 the one after
    // it. The buffer is filled completely either way; only the returned count, captured by
    // reference, tells the view whether the frame is whole.
    view->setReader([&](const std::string&, std::vector<float>& into) {
        for (std::size_t k = 0; k < 4096; ++k)
            into[k] = into[4096 + k] = float(std::sin(2 * std::numbers::pi * 996.09375 * double(k) / 48000.0));
        return answer;
    });
    view->refresh();
    EXPECT_NEAR(view->pre()[135], 0, 0.05);
    EXPECT_NEAR(view->post()[136], 0, 0.05);
    answer = 8191;
    view->refresh();
    EXPECT_NEAR(view->pre()[135], -3, 0.05) << "a short block fades by 3 dB";
    setPlain("analyzer", 0);
    answer = 8192;
    // Sixty steps of 3 dB are 180 dB, more than enough to cross the 120 dB scale, so the exact
    // comparison also shows that the fade stops at the floor.
    for (int i = 0; i < 60; ++i) view->refresh();
    EXPECT_EQ(view->post()[136], -120) << "the analyzer off fades to -120";
}

TEST_F(EqOnDevice, PaintsNodesAndCurvesWhereTheMappingPutsThem) {
    auto* view = graph(12);
    bell(0, 1000, 6);
    setPlain("scale", 100);
    setPlain("analyzer", 0);
    view->refresh();
    ASSERT_FALSE(view->curve().empty());
    // The image has the view's size at a pixel ratio of 1, so the view's coordinates can be used
    // directly as pixel positions.
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&image);
    const auto& colours = themeColorsFor(*view);
    // Sums the differences of the three channels and allows less than 40, which leaves room for
    // antialiasing.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    const QPointF node = view->nodePoint(0);
    EXPECT_NEAR(node.y(), view->y(6), 1e-6);
    EXPECT_TRUE(near(image.pixelColor((node + QPointF(0, 6)).toPoint()), colours.trackColor(0)));
    // The whole curve at 100 Hz: accent on top of everything else there.
    const auto& f = EqGraphView::curveFrequencies();
    // The frequency table and the curve share their index, so the same j must be used for both
    // coordinates.
    const std::size_t j = 106; // about 100 Hz
    const QPointF onCurve(view->x(f[j]), view->y(view->curve()[j]));
    EXPECT_TRUE(near(image.pixelColor(onCurve.toPoint()), colours.accent)) << image.pixelColor(onCurve.toPoint()).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(QPoint(5, 5)), colours.graphite));
}

// ---------------------------------------------------------------- editor

TEST_F(EqOnDevice, TheStripFollowsTheSelectedBand) {
    // 9 is a usable range and is kept, although no button offers it. It has to be stored before
    // the editor is created.
    preferences->set(EqSelection::rangeKey, 9.0);
    auto* editor = show(new EqEditor(*session, eq), QSize(880, 560));
    for (auto* b : editor->rangeButtons()) EXPECT_FALSE(b->highlighted()) << "9 matches no button";
    EXPECT_EQ(editor->bandPanel(), nullptr);
    EXPECT_TRUE(editor->hint()->isVisible());
    EXPECT_TRUE(editor->scaleKnob()->isVisible());
    EXPECT_EQ(editor->scaleKnob()->title(), "Gain Scale");

    // An unused band shows the hint.
    editor->selection().setBand(2);
    settle();
    EXPECT_EQ(editor->bandPanel(), nullptr);
    bell(2, 1000, 3);
    settle();
    EqBandPanel* panel = editor->bandPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(editor->hint()->isVisible());
    EXPECT_EQ(panel->stateButton()->text(), "On");
    EXPECT_TRUE(panel->gainKnob()->isVisible());
    EXPECT_TRUE(panel->qKnob()->isVisible());
    EXPECT_FALSE(panel->slopeMenu()->isVisible());
    // The accessible name carries the band number counted from 1, so index 2 is announced as Band
    // 3.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(panel->frequencyKnob()->knob());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), "Frequency, Band 3");

    // The shape decides which controls apply: shape 3 has a slope but no gain or Q, and shape 7
    // further down has gain only. The controls are hidden, not rebuilt, so pointers to them stay
    // valid.
    setPlain("band3.shape", 3);
    settle();
    EXPECT_FALSE(panel->gainKnob()->isVisible());
    EXPECT_TRUE(panel->slopeMenu()->isVisible());
    EXPECT_FALSE(panel->qKnob()->isVisible());
    EXPECT_EQ(editor->bandPanel(), panel) << "built once, shown or hidden";
    setPlain("band3.shape", 7);
    settle();
    EXPECT_TRUE(panel->gainKnob()->isVisible());
    EXPECT_FALSE(panel->slopeMenu()->isVisible());
    EXPECT_FALSE(panel->qKnob()->isVisible());
    setPlain("band3.use", 2);
    settle();
    EXPECT_EQ(panel->stateButton()->text(), "Bypassed");

    clearWrites();
    panel->removeButton()->click();
    EXPECT_EQ(writes().at("band3.use"), 0);
    EXPECT_EQ(editor->selection().band(), std::nullopt);
    settle();
    EXPECT_TRUE(editor->hint()->isVisible());

    editor->rangeButtons()[3]->click();
    EXPECT_TRUE(editor->rangeButtons()[3]->highlighted());
    EXPECT_EQ(preferences->number(EqSelection::rangeKey), 30);
    // The old window goes first, so the only thing that can carry the range over to the new editor
    // is the stored preference.
    window.reset();
    auto* next = show(new EqEditor(*session, eq), QSize(880, 560));
    EXPECT_TRUE(next->rangeButtons()[3]->highlighted()) << "a later editor starts with 30";
}

TEST_F(EqOnDevice, TheSweepBandOpensWithItsSettingsAndTheRegistryBuildsTheEditor) {
    bell(2, 1000, 3);
    // The variable is set only while the editor is being built and is removed before the first
    // assertion. An assertion that fails returns from the test, and the setting would then leak
    // into later tests of the same process. Band 2 was put in use beforehand, since an unused band
    // would show the hint instead of the panel.
    qputenv(EqSelection::sweepBandVariable, "2");
    QWidget* built = StockEditors::makeEditor("stock:effect:eq", eq, *session);
    qunsetenv(EqSelection::sweepBandVariable);
    auto* editor = qobject_cast<EqEditor*>(built);
    ASSERT_NE(editor, nullptr);
    show(editor, QSize(880, 560));
    ASSERT_NE(editor->bandPanel(), nullptr);
    EXPECT_EQ(editor->bandPanel()->band, 2);
    // The real check is inside definitionOf(), which records a failure for a key the device does
    // not have.
    for (const auto& key : editor->keys()) EXPECT_NE(definitionOf(key).key, "") << key;
}

TEST_F(EqOnDevice, HoverFollowsThePointerOnlyWhileTheWindowIsActive) {
    auto* view = graph(12);
    bell(0, 1000, 0);
    view->refresh();
    const QPointF node = view->nodePoint(0);
    // Another window takes the focus: hovering the graph's window shows nothing.
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    // On X the server confirms a focus change later: wait for it, so a late confirmation of
    // one window's focus cannot arrive after the next change.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(window->isActiveWindow());
    // With no button held, the move is a pure hover over the node; the inactive window alone must
    // keep it from registering.
    mouse(view, QEvent::MouseMove, node, {}, Qt::NoButton);
    EXPECT_EQ(view->hovered(), std::nullopt);
    // The first click into the inactive window already acts on the graph.
    click(view, node);
    EXPECT_EQ(selection->band(), 0);
    // With the selection cleared, the highlighted band further down can come only from the hover.
    selection->setBand(std::nullopt);

    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    mouse(view, QEvent::MouseMove, node, {}, Qt::NoButton);
    EXPECT_EQ(view->hovered(), 0);
    EXPECT_EQ(view->highlighted(), 0);
    EXPECT_TRUE(view->readoutText(0).contains("  Q ")) << view->readoutText(0).toStdString();
    // Leaving has to clear the hover explicitly, since no further move arrives once the pointer is
    // outside.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_EQ(view->hovered(), std::nullopt);
}

TEST_F(EqOnDevice, ANarrowWindowStacksTheStrip) {
    bell(1, 500, 2);
    auto* editor = show(new EqEditor(*session, eq), QSize(560, 560));
    EXPECT_TRUE(editor->stacked()) << "the hint and the knobs do not fit side by side in 560";
    editor->selection().setBand(1);
    settle();
    ASSERT_NE(editor->bandPanel(), nullptr);
    EXPECT_TRUE(editor->bandPanel()->stacked());
    // The width for the side-by-side layout is measured while the strip is stacked, and it must
    // read the same afterwards. If it changed with the arrangement, the layout could flip back and
    // forth around the limit. The 10 extra points put the editor clearly on the wide side.
    const int wide = editor->wideWidth();
    window->resize(wide + 10, 560);
    editor->resize(wide + 10, 560);
    settle();
    EXPECT_FALSE(editor->stacked());
    EXPECT_FALSE(editor->bandPanel()->stacked());
    EXPECT_EQ(editor->wideWidth(), wide) << "measuring does not depend on the arrangement";
}
