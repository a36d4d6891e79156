/*
 * Drives a real track header column against a live session: dragging its width, adding tracks,
 * dropping files and devices, take and automation rows, the freeze badge, the input menu and the
 * scroll host. A typical test shows the column, acts through Qt events or session calls, then
 * calls settle() before it reads rows, notices or history, because part of the result arrives
 * later. DeviceDrag::current() is state shared outside the fixture, so tests that depend on it set
 * it or check that it was emptied. Row lookups give nullptr once a lane is hidden, so rows are
 * looked up again after the lanes change.
 */
#include "tests/studio/ui/headers/HeadersFixture.h"

#include <QActionGroup>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>
#include <limits>

#include "studio/model/seams/Preferences.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/controls/buttons/FreezeBadge.h"
#include "studio/ui/headers/LaneHeaderRows.h"
#include "studio/ui/headers/NewTrackDropZone.h"

using namespace quorl::studio;

namespace {

// Separators become "--", so one list comparison checks the wording, the order and the grouping of
// a menu together.
std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> list;
    for (const QAction* action : menu.actions())
        list.push_back(action->isSeparator() ? std::string("--") : action->text().toStdString());
    return list;
}

// Matches the whole text and takes the first hit; nullptr means that no action has this title, as
// when a menu has not been filled yet.
QAction* action(const QMenu& menu, const std::string& title) {
    for (QAction* a : menu.actions())
        if (a->text().toStdString() == title) return a;
    return nullptr;
}

class HeaderColumn : public HeadersFixture {
protected:
    // A session made anew after the stored width is written (nullptr: removed).
    void storeWidth(const std::optional<std::variant<double, std::string>>& stored) {
        // The column holds on to the session it was built with, so it goes first; the other order
        // would leave it with a dead session for a moment.
        column.reset();
        session.reset();
        if (!stored) preferences->remove("trackHeaderWidth");
        else if (const auto* number = std::get_if<double>(&*stored)) preferences->set("trackHeaderWidth", *number);
        else preferences->set("trackHeaderWidth", std::get<std::string>(*stored));
        // Comes after the write, so the new session finds the stored value when it starts.
        make();
    }
    std::string trackWithTakes() {
        const std::string id = add(NewTrack::instrument);
        for (const char* clip : {"take-a", "take-b"}) {
            // Both clips start at 0, last 1920 and lie on the same track, so the second becomes
            // another take instead of a clip further along; the take rows tested below depend on
            // that. The engine call gets the revision that commit() hands in, and the notice is
            // printed when a commit is refused.
            EXPECT_TRUE(session->commit("Take", "ui", [&](std::uint64_t revision) {
                return session->engine().run([&](const char* key, quorl_result* result) {
                    return quorl_project_create_midi_clip_with_take(handle(), revision, id.c_str(), clip,
                                                                    (std::string(clip) + "-source").c_str(), 0, 1920,
                                                                    nullptr, 0, nullptr, 0, key, result);
                });
            })) << noticeText();
        }
        settle();
        return id;
    }
    // Emits the signal without showing the menu. Menus that fill themselves on aboutToShow get
    // their items, and no popup grabs the mouse or waits for a choice.
    static void open(QMenu& menu) { emit menu.aboutToShow(); }
    // A drag that enters and drops, as the platform delivers one; whether the drop was taken.
    static bool dropOn(QWidget& target, const QMimeData& data) {
        // The enter event has to come before the drop: a target decides there whether it takes the
        // data and marks itself as targeted.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        return drop.isAccepted();
    }
};

// ---------------------------------------------------------------- width

struct WidthCase {
    const char* name;
    // Empty removes the key, a double is written as a number, and a string lets a case store text
    // such as "nan" where a number is expected.
    std::optional<std::variant<double, std::string>> stored;
    double shown;    // before the press
    double distance; // of the drag
    // Differs from the shown width just when the stored one lies outside the limits: 600 is shown
    // as stored and becomes 440 on the press, before the pointer has moved.
    double pressed;  // after the press alone
    double released; // after the release, and what is stored
};

// The fixture is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class WidthDrag : public HeaderColumn, public ::testing::WithParamInterface<WidthCase> {};

// The width follows start plus distance, held between 180 and 440. With nothing stored the start
// is 214: a drag of 300 asks for 514 and gives 440, and a drag of -100 asks for 114 and gives 180.
// The preference keeps its old value until the release, so a drag writes once.
TEST_P(WidthDrag, ClampsOnEveryPhaseAndIsStoredOnlyAtTheRelease) {
    const WidthCase& c = GetParam();
    storeWidth(c.stored);
    // A stored width outside the limits is shown as it is, 600 or 100, until someone presses the
    // handle. Negative, "nan" and "inf" values count as absent and give 214.
    EXPECT_EQ(session->headerWidth(), c.shown);
    showColumn();
    auto* holder = new QWidget;
    // Owns the window and, through it, both columns placed inside; they are deleted when the test
    // body ends, while the session still exists.
    std::unique_ptr<QWidget> window(holder);
    holder->resize(800, 600);
    // The parent takes over the ownership, which is why the fixture's pointer lets go right after;
    // if both kept it, the column would be deleted twice.
    column->setParent(holder);
    // The column inside a window places its handle over its own edge and the canvas's.
    column.release();
    auto* inside = new TrackHeaderColumn(*session, holder);
    inside->setGeometry(0, 0, static_cast<int>(session->headerWidth()), 600);
    holder->show();
    settle();
    ResizeHandle* handle = inside->widthHandle();
    // The handle belongs to the window and not to the column. Qt clips a child to its parent, so a
    // child of the column would lose the part that reaches over the canvas.
    EXPECT_EQ(handle->parentWidget(), holder);
    // One point lies over the column and five over the canvas: at a width of 214 the handle covers
    // x 213 to 218.
    EXPECT_EQ(handle->geometry(), QRect(inside->width() - 1, 0, 6, 600));

    const auto storedNow = [&] { return preferences->number("trackHeaderWidth"); };
    // Taken before the press, so that a write made by the press itself would show in the later
    // comparison too.
    const auto before = storedNow();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 100));
    EXPECT_EQ(session->headerWidth(), c.pressed);
    // The drag starts from the width as shown, not as clamped: for a stored 600 the press gives
    // 440, yet the start stays at 600.
    EXPECT_EQ(inside->startWidth, c.shown);
    // Positions are the handle's own and start at the press point 3. A distance of 300 goes
    // through x 153 and then 303, so the move phase is seen twice before the release.
    QTest::mouseMove(handle, QPoint(3 + static_cast<int>(c.distance / 2), 100));
    QTest::mouseMove(handle, QPoint(3 + static_cast<int>(c.distance), 100));
    EXPECT_EQ(storedNow(), before) << "nothing stored while the drag moves";
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(3 + static_cast<int>(c.distance), 100));
    EXPECT_EQ(session->headerWidth(), c.released);
    EXPECT_EQ(storedNow(), c.released);
}

// Test names use the index because gtest names may not hold the spaces and commas of the case
// texts.
INSTANTIATE_TEST_SUITE_P(
    Table, WidthDrag,
    ::testing::Values(WidthCase{"absent, far right", std::nullopt, 214, 300, 214, 440},
                      WidthCase{"absent, far left", std::nullopt, 214, -100, 214, 180},
                      WidthCase{"stored inside", 300.0, 300, 20, 300, 320},
                      WidthCase{"stored too wide: the press brings it in", 600.0, 600, 0, 440, 440},
                      WidthCase{"stored too narrow", 100.0, 100, 0, 180, 180},
                      WidthCase{"stored negative reads as absent", -20.0, 214, 10, 214, 224},
                      WidthCase{"stored not a number", std::string("nan"), 214, 0, 214, 214},
                      WidthCase{"stored infinite", std::string("inf"), 214, 0, 214, 214}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------- adding tracks

TEST_F(HeaderColumn, TheCornerMenuAndTheButtonsAddOneTrackEach) {
    showColumn();
    QMenu& menu = *column->addMenu();
    // The menu gets its items when it is about to show, so the titles can be read just after this
    // call.
    open(menu);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Audio Track", "Instrument Track"}));
    // Two tracks come from the menu and two from the buttons, in the order audio, instrument,
    // audio, instrument. The alternating note inputs checked below tell whether each way made the
    // right kind.
    action(menu, "Audio Track")->trigger();
    action(menu, "Instrument Track")->trigger();
    // The buttons are found by object name, so these two names must stay as they are even if the
    // visible wording changes.
    auto* audio = rows().dropZone()->findChild<QAbstractButton*>(QStringLiteral("addAudio"));
    auto* instrument = rows().dropZone()->findChild<QAbstractButton*>(QStringLiteral("addInstrument"));
    ASSERT_NE(audio, nullptr);
    QTest::mouseClick(audio, Qt::LeftButton);
    QTest::mouseClick(instrument, Qt::LeftButton);
    settle();
    const auto& tracks = session->state().tracks.notes();
    // Has to stop the test when the count is wrong, because the lines below index up to tracks[3].
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_FALSE(tracks[0].input.notes);
    EXPECT_TRUE(tracks[1].input.notes);
    EXPECT_FALSE(tracks[2].input.notes);
    EXPECT_TRUE(tracks[3].input.notes);
    EXPECT_EQ(rows().rows().size(), 4u);
    // Adding a track takes the mark of the last row away from the one before it, so the third row
    // has to be updated as well.
    EXPECT_TRUE(rows().row(tracks[3].id)->inputs().isLast);
    EXPECT_FALSE(rows().row(tracks[2].id)->inputs().isLast);
    // Each new track replaces the selection, which leaves just the fourth one selected after four
    // additions.
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{tracks[3].id});
    // The add-track row sits right below the last header and stretches to the bottom.
    const QRect zone = inColumn(*rows().dropZone());
    // The corner is 44 high and a header 78, so four tracks put the zone at 44 + 312 = 356.
    EXPECT_EQ(zone.y(), 44 + 4 * 78);
    EXPECT_GE(zone.bottom(), column->height() - 1);
}

TEST_F(HeaderColumn, TheDropZoneSaysWhatADropWouldMake) {
    showColumn();
    NewTrackDropZone& zone = *rows().dropZone();
    PluginComponent synth{"synth.id", "Synth", "Vendor", PluginFormat::clap, PluginRole::instrument, std::nullopt, std::nullopt, ""};
    // Serves when the catalogue offers no effect; the loop below prefers the first effect the
    // catalogue lists.
    PluginComponent echo{"echo.id", "Echo", "Vendor", PluginFormat::clap, PluginRole::effect, std::nullopt, std::nullopt, ""};
    for (const PluginComponent& offered : PluginCatalogStore::shared().components())
        if (offered.role == PluginRole::effect) {
            echo = offered;
            break;
        }
    ASSERT_EQ(echo.role, PluginRole::effect);
    PluginComponent arp{"arp.id", "Arp", "Vendor", PluginFormat::clap, PluginRole::noteEffect, std::nullopt, std::nullopt, ""};
    struct Case {
        std::optional<DeviceDrag::Payload> current;
        std::string label;
    };
    const BuiltInInstrument keys(BuiltInInstrument::keys);
    // The label is read straight from the shared drag state, with no event in between. An
    // instrument promises a track named after it, while effects and note effects both get the hint
    // that they need a track.
    for (const Case& c : {Case{std::nullopt, "New audio tracks"}, Case{DeviceDrag::Payload(keys), "New " + keys.title() + " track"},
                          Case{DeviceDrag::Payload(synth), "New Synth track"},
                          Case{DeviceDrag::Payload(echo), "Effects go on a track"},
                          Case{DeviceDrag::Payload(arp), "Effects go on a track"}}) {
        DeviceDrag::current() = c.current;
        EXPECT_EQ(zone.label().toStdString(), c.label);
    }

    // An effect dropped below the tracks makes nothing and says where it goes.
    DeviceDrag::current() = DeviceDrag::Payload(echo);
    QMimeData data;
    data.setText(QString::fromStdString(DeviceDrag::text(echo)));
    // The two events are sent by hand here, because the targeted mark has to be checked between
    // the enter and the drop.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(zone.targeted);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &drop);
    EXPECT_FALSE(zone.targeted);
    settle();
    EXPECT_TRUE(session->state().tracks.notes().empty());
    EXPECT_EQ(noticeText(), echo.name + " goes on a track: drop it on a track's header or mixer strip.");
    // The refused drop ends the device drag as well; a payload left behind would be taken for the
    // next thing dropped.
    EXPECT_FALSE(DeviceDrag::current().has_value());
}

TEST_F(HeaderColumn, DroppedFilesImportTheAudioOnesOnceAllHaveReported) {
    showColumn();
    NewTrackDropZone& zone = *rows().dropZone();
    QList<QUrl> urls;
    for (const char* name : {"kick.wav", "notes.txt", "snare.aiff"}) {
        // The files are created empty, so nothing but the name can tell the audio files from the
        // text file. They are made on disk because the drop deals with real local paths.
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        urls << QUrl::fromLocalFile(file.fileName());
    }
    QMimeData data;
    data.setUrls(urls);
    EXPECT_TRUE(dropOn(zone, data));
    // Counts drops and not files: three files in one drop are one loading drop, and it stays open
    // until all three have reported.
    EXPECT_EQ(zone.loadingDrops(), 1);
    EXPECT_EQ(noticeText(), "<none>") << "nothing imports before every file has reported";
    settle();
    EXPECT_EQ(zone.loadingDrops(), 0);
    // Two of the three names count as audio; the text file is left out without a word.
    EXPECT_EQ(noticeText(), "Importing 2 files\u2026");

    // Only files that are not audio: nothing at all.
    session->setNotice(std::nullopt);
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(folder.filePath("notes.txt"))});
    dropOn(zone, text);
    settle();
    EXPECT_EQ(noticeText(), "<none>");

    QMimeData nothing;
    // Offers neither URLs nor text, so the zone has nothing to read and turns the drop down.
    nothing.setData("application/x-other", "x");
    EXPECT_FALSE(dropOn(zone, nothing));
}

TEST_F(HeaderColumn, AFileDropAfterACancelledDeviceDragImportsTheFiles) {
    // The file manager also offers the paths as plain text: a device drag left behind would
    // read them as a device and add nothing, silently.
    showColumn();
    NewTrackDropZone& zone = *rows().dropZone();
    QWidget source;
    // The drag is a child of the source widget and takes ownership of the mime data, so neither is
    // deleted here.
    auto* drag = new QDrag(&source);
    drag->setMimeData(quorlInstrument(BuiltInInstrument::keys));
    // The last argument takes the place of the platform's drag loop, which would wait for a real
    // pointer. Returning IgnoreAction ends the drag as Escape does, and run() must then empty the
    // shared payload.
    DeviceDrag::run(*drag, DeviceDrag::Payload(BuiltInInstrument(BuiltInInstrument::keys)), Qt::CopyAction,
                    [](QDrag&, Qt::DropActions) { return Qt::IgnoreAction; }); // Escape
    EXPECT_EQ(zone.label().toStdString(), "New audio tracks");

    QList<QUrl> urls;
    QStringList lines;
    for (const char* name : {"kick.wav", "snare.aiff"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        urls << QUrl::fromLocalFile(file.fileName());
        // The same paths go in as text, one per line, so the data has both forms and the zone has
        // to choose the URLs.
        lines << urls.back().toString();
    }
    QMimeData data;
    data.setUrls(urls);
    data.setText(lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(dropOn(zone, data));
    // Tells that the zone went the way of files; a drop read as a device would leave no loading
    // drop.
    EXPECT_EQ(zone.loadingDrops(), 1);
    settle();
    EXPECT_EQ(noticeText(), "Importing 2 files\u2026");
    EXPECT_TRUE(session->state().tracks.notes().empty()) << "no instrument track was made";
}

// ---------------------------------------------------------------- take and automation rows

TEST_F(HeaderColumn, TakeRowsUseTheWholeTakeAndOfferTheirMenu) {
    const std::string keys = trackWithTakes();
    showColumn();
    // Take rows exist while the track's takes are shown, so this comes before the row lookups
    // below.
    session->clips().toggleTakes(keys);
    settle();
    // Rows are looked up by lane number, while their titles count from 1 in the order of this
    // list.
    const std::vector<int> lanes = session->state().takeLanes(keys);
    ASSERT_EQ(lanes.size(), 2u);
    TakeHeaderRow* second = rows().takeRow(keys, lanes[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title(), "Take 2");
    EXPECT_EQ(rows().takeRow(keys, lanes[0])->title(), "Take 1");

    // Counted right before the click, so the check shows that using a take is one step in the
    // history.
    const std::size_t before = steps();
    QTest::mouseClick(second->useButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(session->history().back().label, "Use Take");
    // The whole take now plays on the track's main lane.
    bool covered = false;
    // 0 and 1920 are the start and length both takes were made with, so a clip that covers just a
    // part of the take does not count.
    for (const MidiClip& clip : session->state().midiClips.notes())
        if (clip.trackID == keys && clip.startTicks == 0 && clip.lengthTicks == 1920) covered = true;
    EXPECT_TRUE(covered);

    QMenu menu;
    rows().takeRow(keys, lanes[0])->fillMenu(menu);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Use Whole Take", "Delete Take", "--", "Flatten Takes", "Hide Takes"}));
    // Hiding takes changes the view and not the project: the history must not grow, though the
    // rows disappear.
    const std::size_t beforeHide = steps();
    action(menu, "Hide Takes")->trigger();
    settle();
    EXPECT_EQ(steps(), beforeHide);
    EXPECT_TRUE(session->visibleTakes().empty());
    EXPECT_EQ(rows().takeRow(keys, lanes[0]), nullptr);
}

TEST_F(HeaderColumn, AutomationRowsChooseClearAndHideTheirLane) {
    const std::string a = add();
    showColumn();
    session->setVisibleAutomation({{a, AutomationParameter::gain()}});
    settle();
    AutomationHeaderRow* lane = rows().automationRow(a);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->chooser()->accessibleName(), "Volume");
    // isHidden() reads the button's own flag, so the answer does not depend on whether the column
    // around it is on screen.
    EXPECT_TRUE(lane->clearButton()->isHidden());
    EXPECT_FALSE(lane->value()->hasPoints());
    EXPECT_EQ(lane->value()->text().toStdString(), AutomationParameter::gain().label(0.0));
    QMenu rowMenu;
    lane->fillMenu(rowMenu);
    EXPECT_FALSE(action(rowMenu, "Clear Volume Automation")->isEnabled());

    // A bar in samples, since the transport seeks in samples while the automation points below are
    // placed in ticks.
    const std::int64_t bar = static_cast<std::int64_t>(session->state().clock.samplesPerBar());
    // The curve stays at -12 from tick 0 to 3840, then rises to 0 at tick 7680 and keeps that
    // value. It gives one stretch where moving the playhead changes nothing, and a later place
    // with another value.
    session->automation().setAutomation(a, AutomationParameter::gain(),
                                        {{0, -12.0, 0.0}, {3840, -12.0, 0.0}, {7680, 0.0, 0.0}}, "Automation");
    settle();
    EXPECT_FALSE(lane->clearButton()->isHidden());
    EXPECT_TRUE(lane->value()->hasPoints());
    EXPECT_EQ(lane->value()->text().toStdString(), AutomationParameter::gain().label(-12.0));

    // The value follows the transport only when what it shows changes.
    const std::size_t redraws = lane->value()->redraws();
    // An eighth of a bar is still on the flat stretch at -12, so the text stays the same and no
    // redraw is due.
    session->transportClock().seek(bar / 8);
    EXPECT_EQ(lane->value()->redraws(), redraws);
    // Four bars in lies past the last point, where the value is 0: the text changes once, and so
    // does the redraw count.
    session->transportClock().seek(bar * 4);
    EXPECT_EQ(lane->value()->redraws(), redraws + 1);
    EXPECT_EQ(lane->value()->text().toStdString(), AutomationParameter::gain().label(0.0));

    // The chooser fills its menu when it opens.
    QMenu& chooser = *lane->chooser()->menu();
    EXPECT_TRUE(chooser.actions().isEmpty());
    open(chooser);
    ASSERT_GE(chooser.actions().size(), 2);
    EXPECT_TRUE(chooser.actions()[0]->isChecked());
    EXPECT_EQ(chooser.actions()[0]->text(), "Volume") << "the current one has no bullet though it has points";
    EXPECT_EQ(chooser.actions()[1]->text(), "Pan");
    chooser.actions()[1]->trigger();
    // Choosing an item changes which parameter is shown for the track; the points written for the
    // volume stay, and the test goes back to them next.
    EXPECT_EQ(session->visibleAutomation().at(a), AutomationParameter::pan());
    session->setVisibleAutomation({{a, AutomationParameter::gain()}});
    settle();
    // Looked up again, because changing the parameter twice may have replaced the row that the old
    // pointer names.
    lane = rows().automationRow(a);

    QTest::mouseClick(lane->clearButton(), Qt::LeftButton);
    settle();
    // The session names a write that leaves no points itself.
    EXPECT_EQ(session->history().back().label, "Clear Automation");
    EXPECT_TRUE(lane->clearButton()->isHidden());

    QTest::mouseClick(lane->hideButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(session->visibleAutomation().empty());
    EXPECT_EQ(rows().automationRow(a), nullptr);
    // A device's name stands before the dot in the full title; the item drops it and keeps the
    // parameter's own name.
    EXPECT_EQ(AutomationTargetItems::itemText("Synth \u00B7 Cutoff",
                                              AutomationParameter::device("p1", "cutoff")).toStdString(),
              "Cutoff");
}

TEST_F(HeaderColumn, TheMastersLaneHasASilverStripAndItsOwnParameters) {
    showColumn();
    // The master is no entry in the track list, so its lane goes under the fixed key "@master".
    session->setVisibleAutomation({{"@master", AutomationParameter::master()}});
    settle();
    AutomationHeaderRow* master = rows().automationRow("@master");
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->inputs().track.id, "@master");
    EXPECT_EQ(TrackHeaderColumn::masterRow().name, "Master");
    EXPECT_EQ(TrackHeaderColumn::masterRow().kind, TrackKind::bus);
    // No tracks: the master row follows the corner, the add-track row follows it.
    EXPECT_EQ(inColumn(*master).y(), 44);
    // The master's lane is 60 high: 44 for the corner plus 60 gives 104.
    EXPECT_EQ(inColumn(*rows().dropZone()).y(), 104);
}

// ---------------------------------------------------------------- freeze badge and input menu

TEST_F(HeaderColumn, TheFreezeBadgeShowsFreezingBeforeFrozen) {
    // The second track is there to show that freezing another track leaves this badge alone.
    const std::string a = add(), b = add();
    Track track = *session->state().track(a);
    FreezeBadge badge(*session, track);
    EXPECT_EQ(badge.look(), FreezeBadge::Look::none);
    // Without a state to show, the badge asks for no room, so an ordinary header keeps its space
    // for other controls.
    EXPECT_EQ(badge.sizeHint(), QSize(0, 0));
    track.frozenSource = "render";
    // The badge must be handed the track again after a change to this local copy; the session's
    // own track is not frozen.
    badge.setTrack(track);
    EXPECT_EQ(badge.look(), FreezeBadge::Look::frozen);
    // Freezing wins over frozen: the track still has its frozen source, yet the badge shows the
    // work in progress.
    session->clips().setFreezingTrackID(a);
    EXPECT_EQ(badge.look(), FreezeBadge::Look::freezing);
    session->clips().setFreezingTrackID(b);
    EXPECT_EQ(badge.look(), FreezeBadge::Look::frozen);
}

TEST_F(HeaderColumn, TheInputMenuSendsTheOtherHalfUnchanged) {
    const std::string keys = add(NewTrack::instrument);
    // A copy from before any choice. The button keeps this value for the whole test and is not
    // told of later changes.
    const Track track = *session->state().track(keys);
    ASSERT_TRUE(track.input.notes);
    TrackInputMenu button(*session, track);
    QMenu& menu = button.inputMenu();
    open(menu);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"No Audio", "Audio Interface", "What's Routed Here", "--",
                                                      "Notes (Keyboard and MIDI)"}));
    EXPECT_TRUE(action(menu, "No Audio")->isChecked());
    EXPECT_TRUE(action(menu, "Notes (Keyboard and MIDI)")->isChecked());
    // The audio sources exclude one another, while the notes item is checked beside them, so one
    // audio source and notes can be on together.
    EXPECT_TRUE(action(menu, "No Audio")->actionGroup()->isExclusive());
    action(menu, "Audio Interface")->trigger();
    // Choosing an audio source sends the notes half along as it was, still on.
    EXPECT_EQ(session->state().track(keys)->input, (TrackInput{AudioInput::interface, true}));
    // Built from the old value: switching notes off sends its audio half, none.
    open(menu);
    action(menu, "Notes (Keyboard and MIDI)")->trigger();
    // The session had the audio interface by now, but the button still knows "none" and sends
    // that, so a caller has to give the button the new track after each change.
    EXPECT_EQ(session->state().track(keys)->input, (TrackInput{AudioInput::none, false}));
}

// ---------------------------------------------------------------- the scroll host

TEST_F(HeaderColumn, TheHostFollowsTheViewportAndLeavesTheWheelToTheCanvas) {
    for (int i = 0; i < 3; ++i) add();
    showColumn(300);
    HostScrollView& host = column->scrollView();
    EXPECT_TRUE(host.following());
    ArrangementViewport& viewport = session->arrangementViewport();
    // Written directly to the viewport, so the host is told through follow() rather than left to
    // notice it.
    viewport.scrollY = 5000; // far past the rows: still followed
    host.follow();
    EXPECT_EQ(host.laneOffsetError(), 0.0);
    // The content moves up by the full scroll even though three headers of 78 fill just 234
    // points; stopping at the content's end would set headers and lanes apart.
    EXPECT_EQ(host.content()->y(), -5000);
    EXPECT_GE(host.content()->height(), host.height() + 400);
    const std::size_t moves = host.moves();
    host.follow();
    EXPECT_EQ(host.moves(), moves) << "aligned: nothing moves";
    // Pushed sideways with the right height: follow() has to put x back to 0 as well.
    host.content()->move(30, -5000);
    host.follow();
    EXPECT_EQ(host.content()->pos(), QPoint(0, -5000));

    // One notch of the wheel. Qt passes an ignored wheel event on to the parent, so refusing it
    // here is what lets the scrolling happen elsewhere.
    QWheelEvent wheel(QPointF(10, 10), host.mapToGlobal(QPointF(10, 10)), QPoint(0, 40), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&host, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(viewport.scrollY, 5000) << "the host never scrolls by itself";

    column->hide();
    EXPECT_FALSE(host.following());
    // Changed while the host is hidden and not following, so the alignment checked below has to
    // come from showing it, with no call to follow().
    viewport.scrollY = 10;
    column->show();
    EXPECT_TRUE(host.following());
    EXPECT_EQ(host.laneOffsetError(), 0.0) << "aligned at once on showing";
}

} // namespace
