/*
 * Plays pointer gestures on one strip's fader and pan knob over a real session, then compares what
 * the controls show, what the track stores and what the history gained. Each test adds a track,
 * shows its controls and works them through the window: moves preview, and the release commits a
 * step or hands over to an open automation pass. The value on show comes from the parameter's lane
 * if it has one, else from a remote gesture, else from the track. Volume and pan choose their
 * source separately.
 */
#include "tests/studio/ui/mixer/MixerFixture.h"

#include <QAccessible>
#include <QLabel>

#include <algorithm>

#include "studio/model/values/FaderLaw.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/pan/PanKnob.h"
#include "studio/ui/mixer/AutomatableControls.h"
#include "tests/studio/ui/controls/Pointer.h"

using namespace quorl::studio;

namespace {

class StripControls : public MixerFixture {
protected:
    // The window owns the returned controls, and host() replaces that window on each call. A
    // second show() therefore destroys the controls of the first, and pointers to them must not be
    // used afterwards.
    AutomatableControls* show(const std::string& id, bool showsPan = true, bool showsLevel = true) {
        return host(std::make_unique<AutomatableControls>(*session, track(id), slice(id), QColor(200, 80, 40),
                                                          showsPan, showsLevel),
                    QSize(60, 240));
    }
    // The fader's cap centre in fader points, for its shown value.
    static QPoint cap(const Fader& fader) {
        // Worked out afresh from capTop(), so a point taken before the value changed no longer
        // lies on the cap.
        return QPoint(fader.width() / 2, int(fader.capTop() + 11));
    }
    // Counts by label where steps() would be too coarse, since a history may also gain entries of
    // other kinds.
    int count(const std::string& label) const {
        return int(std::count_if(session->history().begin(), session->history().end(),
                                 [&](const HistoryEntry& e) { return e.label == label; }));
    }
    QColor textColor(const QLabel& label) const { return label.palette().color(QPalette::WindowText); }
    // fromRgb() ignores any alpha in the theme value, so the comparisons are with an opaque
    // colour.
    QColor accent() const { return QColor::fromRgb(ThemeStore::shared().palette().accent); }
};

TEST_F(StripControls, AFaderDragPreviewsWithoutAStepAndCommitsOneVolumeStep) {
    const std::string a = add();
    AutomatableControls* controls = show(a);
    Fader& fader = *controls->fader();
    const QPoint start = cap(fader);
    const std::size_t before = steps();

    press(fader, start);
    move(fader, start - QPoint(0, 10));
    move(fader, start - QPoint(0, 20));
    ASSERT_TRUE(fader.dragValue().has_value());
    const double dragged = *fader.dragValue();
    EXPECT_GT(dragged, 0);
    EXPECT_EQ(steps(), before) << "a preview makes no step";
    EXPECT_EQ(track(a).gainDB, 0) << "nor changes the project";
    release(fader, start - QPoint(0, 20));

    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Volume");
    EXPECT_EQ(newest().origin, "ui");
    // Exact equality is meant: the release stores the very value last previewed, with no second
    // rounding.
    EXPECT_EQ(track(a).gainDB, dragged);
    EXPECT_EQ(controls->volumeText()->text().toStdString(), FaderLaw::label(dragged));

    // Up and back down to where it started: released at the stored value, no step.
    const QPoint again = cap(fader);
    // The cap moved with the first commit, so this gesture starts from a newly taken point.
    press(fader, again);
    move(fader, again - QPoint(0, 15));
    move(fader, again);
    release(fader, again);
    EXPECT_EQ(steps(), before + 1);

    // A double-click resets to 0 dB as one step.
    Pointer pointer(fader.surface());
    // The click must add nothing itself: click and double press together account for the single
    // step from before + 1 to before + 2.
    pointer.click(cap(fader), 1000);
    pointer.doublePress(cap(fader), 1200);
    pointer.release(cap(fader));
    // Only the fixture's release() settles by itself; after Pointer's release it has to be done
    // here.
    settle();
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(track(a).gainDB, 0);
}

TEST_F(StripControls, APanDragCommitsOnePanStep) {
    const std::string a = add();
    AutomatableControls* controls = show(a);
    PanKnob& knob = *controls->knob();
    const std::size_t before = steps();
    press(knob, QPoint(15, 15));
    move(knob, QPoint(25, 15));
    // Only the distance from the press counts, 39 - 15 = 24 points to the right, not the length of
    // the last move.
    move(knob, QPoint(39, 15));
    EXPECT_EQ(steps(), before);
    release(knob, QPoint(39, 15));
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Pan");
    EXPECT_EQ(track(a).pan, 0.2); // 24 points over 120, rounded to hundredths
    EXPECT_EQ(controls->panText()->text(), "R20");
}

TEST_F(StripControls, AnAutomatedControlFollowsItsLaneAndIgnoresThePointerInReadMode) {
    const std::string a = add();
    // Volume climbs from -20 to 0 dB and pan from -1 to 1 over ticks 0 to 3840. At tick 0 the
    // strip must show -20 and -1, at tick 1920 the midpoints -10 and 0. The track's own volume is
    // still 0 dB, so -20 can only come from the lane.
    session->automation().setAutomation(a, AutomationParameter::gain(), {{0, -20, 0}, {3840, 0, 0}}, "Draw");
    session->automation().setAutomation(a, AutomationParameter::pan(), {{0, -1, 0}, {3840, 1, 0}}, "Draw");
    AutomatableControls* controls = show(a);
    Fader& fader = *controls->fader();
    EXPECT_TRUE(controls->followsPlayhead());
    EXPECT_EQ(controls->shown(), (StripValues{-20, -1}));
    // The label uses the true minus sign U+2212, so a plain hyphen here would not match.
    EXPECT_EQ(controls->volumeText()->text(), QStringLiteral("\u221220.0"));
    EXPECT_EQ(textColor(*controls->volumeText()), accent());
    EXPECT_EQ(textColor(*controls->panText()), accent());
    EXPECT_EQ(fader.tint(), accent());
    EXPECT_FALSE(controls->badge()->isHidden());

    // Half way along the lane.
    session->transport().seek(1920 * perTick);
    settle();
    EXPECT_EQ(controls->shown(), (StripValues{-10, 0}));
    EXPECT_EQ(fader.value(), -10);
    EXPECT_EQ(controls->panText()->text(), "C");

    // Read mode: the press passes through, nothing is dragged or committed.
    const std::size_t before = steps();
    press(fader, cap(fader));
    move(fader, cap(fader) - QPoint(0, 20));
    EXPECT_FALSE(fader.dragValue().has_value());
    release(fader, cap(fader) - QPoint(0, 20));
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(fader.isEnabled()) << "the look stays";
    PanKnob& knob = *controls->knob();
    press(knob, QPoint(15, 15));
    move(knob, QPoint(35, 15));
    EXPECT_FALSE(knob.dragValue().has_value());
    release(knob, QPoint(35, 15));
    EXPECT_EQ(steps(), before);

    // Touch mode: the same gesture takes hold at once.
    session->automation().setAutomationMode(AutomationMode::touch);
    settle();
    EXPECT_EQ(AutomatableControls::faderExplanation(true, AutomationMode::touch),
              "Move it while playing to record over its lane");
    const QPoint start = cap(fader);
    press(fader, start);
    move(fader, start - QPoint(0, 20));
    EXPECT_TRUE(fader.dragValue().has_value());
    release(fader, start - QPoint(0, 20));
    EXPECT_EQ(steps(), before + 1) << "stopped: no pass, a plain step";
    EXPECT_EQ(newest().label, "Volume");
}

TEST_F(StripControls, AnOpenTouchPassTakesTheRelease) {
    const std::string a = add();
    AutomatableControls* controls = show(a);
    session->automation().setAutomationMode(AutomationMode::touch);
    // Playing is what separates this from the stopped touch gesture above, which ends in a plain
    // step. The track has no lane yet, so a pass can open without one.
    session->transportClock().setPlaying(true);
    Fader& fader = *controls->fader();
    const QPoint start = cap(fader);
    press(fader, start);
    move(fader, start - QPoint(0, 20));
    EXPECT_FALSE(session->automationPasses().empty()) << "the preview opened a pass";
    release(fader, start - QPoint(0, 20));
    session->transportClock().setPlaying(false);
    // The release goes to the pass instead of making a "Volume" step. Other entries are not ruled
    // out, hence the count by label.
    EXPECT_EQ(count("Volume"), 0);
    EXPECT_TRUE(session->automationPasses().empty());
}

TEST_F(StripControls, ARemoteGestureMovesTheKnobUnlessALaneDrivesIt) {
    const std::string a = add();
    AutomatableControls* controls = show(a);
    EXPECT_FALSE(controls->followsPlayhead()) << "nothing automated: no per-frame work";
    // The key is the parameter, a colon and the track id. The controls follow at once, without
    // settle(); std::nullopt ends the gesture and brings back the stored value.
    session->setRemoteGesture("pan:" + a, 0.5);
    EXPECT_EQ(controls->knob()->value(), 0.5);
    EXPECT_EQ(controls->panText()->text(), "R50");
    session->setRemoteGesture("gain:" + a, -12);
    EXPECT_EQ(controls->fader()->value(), -12);
    session->setRemoteGesture("pan:" + a, std::nullopt);
    EXPECT_EQ(controls->knob()->value(), 0);
    EXPECT_EQ(controls->panText()->text(), "C");

    // A lane with a single point holds its value everywhere, so -0.4 must win over the remote 0.9
    // wherever the playhead is.
    session->automation().setAutomation(a, AutomationParameter::pan(), {{0, -0.4, 0}}, "Draw");
    settle();
    session->setRemoteGesture("pan:" + a, 0.9);
    EXPECT_EQ(controls->knob()->value(), -0.4);
    EXPECT_EQ(controls->fader()->value(), -12) << "the volume has no lane: still remote";
}

TEST_F(StripControls, TheFaderSpeaksItsValueAndThePiecesFollowTheFlags) {
    const std::string a = add();
    session->tracks().setGain(a, -6);
    AutomatableControls* controls = show(a, false, false);
    // Pieces switched off are null, not hidden, so code using these getters must check first. The
    // fader exists whatever the flags say.
    EXPECT_EQ(controls->knob(), nullptr);
    EXPECT_EQ(controls->badge(), nullptr);
    EXPECT_EQ(controls->panText(), nullptr);
    EXPECT_EQ(controls->volumeText(), nullptr);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(controls->fader());
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Volume");
    EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("\u22126.0 decibels"));

    session->tracks().setGain(a, -60);
    settle();
    // This destroys the first controls, so neither `controls` nor `spoken` may be used below.
    AutomatableControls* full = show(a);
    // A stored -60 dB is already written as minus infinity.
    EXPECT_EQ(full->volumeText()->text(), QStringLiteral("\u2212\u221E"));
    // With the level shown the badge exists, but stays hidden while nothing is automated.
    EXPECT_TRUE(full->badge()->isHidden());
}

} // namespace
