/*
 * Puts the inspector's widgets in front of a live session and checks both directions: what they
 * show for a given project, and what a click or drag commits back to it. Tests prepare the project
 * through session calls, let settle() finish the pending work, host a view and then read its
 * labels or operate its controls. The undo history is the main measure: steps() is sampled before
 * a gesture and compared afterwards, while newest() tells which commit came last. The later tests
 * host the whole pane and measure whether its controls stay inside the visible width. The plug-in
 * catalogue and the scanning hook are shared beyond one session, so guard objects put them back
 * even when an assertion leaves a test early.
 */
#include "studio/ui/plugins/PluginControlsView.h"
#include "studio/ui/plugins/PresetBrowser.h"
#include "tests/studio/ui/inspector/InspectorFixture.h"

#include <QAccessible>
#include <QScrollArea>

#include <algorithm>
#include <set>
#include <vector>

#include "studio/model/engine/EngineReadings.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/text/RenameableText.h"
#include "studio/ui/inspector/DeviceRows.h"
#include "studio/ui/inspector/InspectorPanel.h"
#include "studio/ui/mixer/DeviceSlots.h"
#include "tests/studio/ui/MenuListing.h"
#include "studio/ui/inspector/InspectorParts.h"
#include "studio/ui/inspector/InspectorRows.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/inspector/SelectionInspector.h"
#include "studio/ui/inspector/TrackInspector.h"
#include "studio/ui/pianoroll/LabeledValue.h"

using namespace quorl::studio;

namespace {

// Helpers shared by the tests below. host() takes the view by unique_ptr and hands back a plain
// pointer, so a test borrows the widget and must not delete it.
class Inspector : public InspectorFixture {
protected:
    // The view takes its content from the session's current selection, so a test may select before
    // or after this call. Later selection changes reach the same view once settle() has run.
    SelectionInspector* showSelection() {
        return host(std::make_unique<SelectionInspector>(*session), QSize(264, 1400));
    }
    // The inspector gets the track as it stands at the moment of the call. Tests that changed the
    // project in between call this again to see the new state in a freshly built view.
    TrackInspector* showTrack(const std::string& id) {
        return host(std::make_unique<TrackInspector>(*session, track(id)), QSize(264, 1000));
    }
    // Titles in the order the view lists its own sections, so a comparison also pins that order.
    // Sections belonging to the embedded track inspector do not appear here, although section()
    // finds them by title.
    static std::vector<std::string> titles(const SelectionInspector& view) {
        std::vector<std::string> out;
        for (InspectorSection* s : view.sections()) out.push_back(s->title.toStdString());
        return out;
    }
    // Collects the title and value rows found anywhere below the section, in the order
    // findChildren meets them. The expected lists are therefore sensitive to order as well as
    // content.
    static std::vector<std::pair<std::string, std::string>> pairs(QWidget* section) {
        std::vector<std::pair<std::string, std::string>> out;
        for (LabeledValue* v : section->findChildren<LabeledValue*>())
            out.emplace_back(v->title.toStdString(), v->value().toStdString());
        return out;
    }
    // A device with a plug-in identifier that the engine keeps without loading it.
    std::string addPlugin(const std::string& trackID, const std::string& id, const std::string& identity,
                          const std::string& name = "Deep Compressor") {
        // The session supplies the revision the edit is based on, and the engine's run supplies
        // the key and the result slot; the call has to pass both on. EXPECT is used instead of
        // ASSERT because gtest's fatal assertions return without a value, which a function
        // returning a string cannot do.
        EXPECT_TRUE(session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(handle(), revision, trackID.c_str(), id.c_str(), identity.c_str(),
                                                    name.c_str(), key, result);
            });
        })) << noticeText();
        settle();
        // The identifier is the caller's own, returned for convenience. Tests use it again as the
        // key into the plug-in host's crashed, missing and instances collections.
        return id;
    }
    const Processor& device(const std::string& id) const {
        for (const Processor& p : session->state().processors.notes())
            if (p.id == id) return p;
        // A lookup that fails records a test failure and carries on with an empty processor. It is
        // static because the function returns a reference, which must outlive the call.
        static const Processor none;
        ADD_FAILURE() << "no device " << id;
        return none;
    }
    // A clip on `trackID` open in the editor, holding notes of these velocities, all selected.
    std::string openNotes(const std::string& trackID, const std::vector<int>& velocities) {
        // Builds the whole situation the notes section needs: a clip, its notes, the open editor,
        // the selection and the piano roll focus. The clip is 7680 long and the notes are 960
        // apart, so up to eight velocities fit inside it.
        const auto clip = session->notes().createMidiClip(trackID, 0, 7680, false);
        EXPECT_TRUE(clip) << noticeText();
        // Notes are written to the clip's source and not to the clip, so the source's identifier
        // has to be looked up first.
        const std::string source = session->state().midiClip(*clip)->sourceID;
        std::vector<NoteWrite> notes;
        std::set<std::string> ids;
        for (std::size_t i = 0; i < velocities.size(); ++i) {
            const std::string id = "n" + std::to_string(i);
            // Note i is called "n" plus i, has pitch 60 + i and starts at i * 960. With velocities
            // {100, 101, 101} the second one is n1: pitch 61, velocity 101, start 960, length 960.
            // Tests rely on these names to select a single note.
            notes.push_back(NoteWrite{id, 60 + int(i), velocities[i], std::int64_t(i) * 960, 960, std::nullopt});
            ids.insert(id);
        }
        EXPECT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, notes, {}, base);
        })) << noticeText();
        session->notes().openEditor(*clip);
        // Works on a copy of the current selection and replaces just its note identifiers, so the
        // tracks and clips selected at that point remain selected.
        auto next = session->selection();
        next.noteIDs = ids;
        session->setSelection(next);
        // Selected notes get a section while the piano roll has the focus. Without this line the
        // inspector would treat the same selection as belonging to the arrangement and leave the
        // notes out.
        session->setFocus(EditingFocus::pianoRoll);
        settle();
        return *clip;
    }
};

// Pins the starting point: the hint comes before the project summary, and a project without clips
// reads as length 0:00.000 instead of leaving the row blank. The summary is compared as a whole,
// so an added, dropped or reordered row fails here.
TEST_F(Inspector, AnEmptyProjectSaysNothingIsSelectedAndSumsUpTheProject) {
    SelectionInspector* view = showSelection();
    EXPECT_EQ(titles(*view), (std::vector<std::string>{"Nothing selected", "Project"}));
    const auto hints = view->section("Nothing selected")->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(hints.begin(), hints.end(), [](QLabel* l) {
        return l->text() == "Select a track or clip to see and change its details. Everything here is also undoable.";
    }));
    EXPECT_EQ(pairs(view->section("Project")), (std::vector<std::pair<std::string, std::string>>{
                                                    {"Tracks", "0"},
                                                    {"Clips", "0"},
                                                    {"Length", "0:00.000"},
                                                    {"Tempo", "120 BPM"},
                                                    {"Time signature", "4/4"},
                                                    {"Devices", "0"},
                                                }));
}

// Walks one view through a single clip, two clips and a track. The first selection is made before
// the view exists and the later ones while it is showing, so both the first build and the
// rebuilding are covered.
TEST_F(Inspector, SelectionDecidesTheSections) {
    const std::string a = add(NewTrack::instrument, "Keys");
    // The clips cover 0 to 3840 and 7680 to 11520, so they do not overlap and stay two separate
    // clips on the one track.
    const auto one = session->notes().createMidiClip(a, 0, 3840, false);
    const auto two = session->notes().createMidiClip(a, 7680, 3840, false);
    ASSERT_TRUE(one && two) << noticeText();
    auto selection = session->selection();
    // Starting from an empty Selection drops whatever adding the track and the clips may have left
    // selected. A track still selected here would bring sections of its own into the list.
    selection = Selection{};
    selection.clipIDs = {*one};
    session->setSelection(selection);
    settle();
    SelectionInspector* view = showSelection();
    EXPECT_EQ(titles(*view), (std::vector<std::string>{"MIDI clip", "Project"})) << "no hint with a clip selected";
    // The expected texts come from the session's clock, so the test checks that the section uses
    // the clock's wording for position and length without fixing that wording itself.
    EXPECT_EQ(pairs(view->section("MIDI clip")), (std::vector<std::pair<std::string, std::string>>{
                                                     {"Starts", session->state().clock.barsBeatsLabel(0)},
                                                     {"Length", session->state().clock.lengthLabel(3840)}}));
    const auto chips = view->section("MIDI clip")->findChildren<QPushButton*>();
    const auto split = std::find_if(chips.begin(), chips.end(), [](QPushButton* c) { return c->text() == "Split"; });
    ASSERT_NE(split, chips.end());
    EXPECT_EQ((*split)->toolTip(), "Split at playhead (Ctrl+T)");

    // No new view is hosted here. The existing one has to notice the change and replace its single
    // clip section by the one for two clips.
    selection.clipIDs = {*one, *two};
    session->setSelection(selection);
    settle();
    EXPECT_EQ(titles(*view), (std::vector<std::string>{"2 clips", "Project"})) << "rebuilt on the change";

    // The track is named both as the primary one and in the set of selected tracks, and the clips
    // are cleared, since with clips still selected their section would be expected as well.
    selection.primaryTrackID = a;
    selection.trackIDs = {a};
    selection.clipIDs.clear();
    session->setSelection(selection);
    settle();
    ASSERT_NE(view->trackInspector(), nullptr);
    // The track's own sections are held by the embedded inspector, so the outer list contains just
    // the project summary. The three lookups after it show that section() searches the embedded
    // inspector too.
    EXPECT_EQ(titles(*view), (std::vector<std::string>{"Project"}));
    EXPECT_NE(view->section("Instrument track"), nullptr);
    EXPECT_NE(view->section("Routing"), nullptr);
    EXPECT_NE(view->section("Devices"), nullptr);
}

// An edit of several notes is an offset and not an assignment. The field shows 100 for {100, 101,
// 101}; changing it to 110 means +10, giving {110, 111, 111}. Plain assignment would flatten all
// three to 110 and lose the differences between them.
TEST_F(Inspector, VelocityMovesEveryNoteByTheSameAmountInOneStep) {
    const std::string a = add(NewTrack::instrument);
    openNotes(a, {100, 101, 101});
    SelectionInspector* view = showSelection();
    ASSERT_NE(view->section("3 notes"), nullptr);
    ASSERT_NE(view->velocityField(), nullptr);
    EXPECT_EQ(view->velocityField()->value(), 100);
    // Sampled after the notes were written, so the commit that created them is not counted with
    // the edit.
    const std::size_t before = steps();
    // These three calls stand for one edit in the field. Three notes change, yet a single undo
    // step may result, so that one undo brings all the old velocities back.
    view->velocityField()->setValue(110);
    view->velocityField()->beginEditing();
    view->velocityField()->finishEditing();
    settle();
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Velocity");
    std::vector<int> velocities;
    for (const MidiNote& n : session->notes().editorNotes()) velocities.push_back(n.velocity);
    EXPECT_EQ(velocities, (std::vector<int>{110, 111, 111}));

    // One note: its pitch and length on a line of its own.
    auto one = session->selection();
    // n1 was written with pitch 60 + 1 = 61, which the section spells C♯4, and with length 960.
    // Reducing the selection to one note also changes the section's title from a count to "Note".
    one.noteIDs = {"n1"};
    session->setSelection(one);
    settle();
    ASSERT_NE(view->section("Note"), nullptr);
    const auto lines = view->section("Note")->findChildren<QLabel*>();
    const std::string expected = "C♯4 · " + session->state().clock.lengthLabel(960);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](QLabel* l) { return l->text().toStdString() == expected; }))
        << expected;

    // The same notes with the arrangement focused show no notes section.
    session->setFocus(EditingFocus::arrangement);
    settle();
    EXPECT_EQ(view->section("Note"), nullptr);
}

// Covers two ends of the same rule: a drag that changes the value is one undo step however many
// moves it has, and a drag that comes back to the stored value is none.
TEST_F(Inspector, AVolumeDragIsOneStepAndAReleaseAtTheStoredValueNone) {
    const std::string a = add();
    TrackInspector* view = showTrack(a);
    ParameterSlider* volume = view->volumeSlider();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(spokenName(volume), "Volume");
    const std::size_t before = steps();
    drag(volume->surface(), 100, -30);
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Volume");
    EXPECT_EQ(newest().origin, "ui");
    const double gain = track(a).gainDB;
    EXPECT_LT(gain, 0);
    // Rounding to tenths must change nothing. A gain of -4.3 becomes -43 and then -4.3 again,
    // while -4.27 would become -4.3 and fail.
    EXPECT_DOUBLE_EQ(gain, std::round(gain * 10) / 10) << "tenths of a dB";

    // The view is hosted anew so that its slider starts from the gain just committed. What counts
    // as the stored value in the next gesture is then that gain.
    TrackInspector* again = showTrack(a);
    Pointer pointer(again->volumeSlider()->surface());
    pointer.press({100, 5}, 9000);
    // The pointer goes 30 to the right and returns to where it was pressed, so the slider passes
    // through other values before the release. The count stays at the one step left by the first
    // drag.
    pointer.move({130, 5});
    pointer.move({100, 5});
    pointer.release({100, 5});
    settle();
    EXPECT_EQ(steps(), before + 1) << "released where it was stored";
}

// A volume lane with points takes over from the slider, because the value then depends on the
// playhead. The test covers a lane without points, one with two points, and the button that
// reveals it.
TEST_F(Inspector, AutomatedLevelsShowTheLaneAndShowRevealsIt) {
    const std::string a = add();
    // An empty list of points is committed on purpose: the mere existence of a lane must not take
    // the slider away.
    session->automation().setAutomation(a, AutomationParameter::gain(), {}, "Clear Automation");
    settle();
    EXPECT_NE(showTrack(a)->volumeSlider(), nullptr) << "a lane without points keeps the slider";
    // The lane runs from -12 at 0 to -6 at 3840. At the start the text must give the first value,
    // and beyond 3840 the last point's value holds, so moving the playhead there must turn the
    // text into the label for -6.
    session->automation().setAutomation(a, AutomationParameter::gain(), {{0, -12, 0}, {3840, -6, 0}}, "Automation");
    settle();
    TrackInspector* view = showTrack(a);
    ASSERT_EQ(view->volumeSlider(), nullptr);
    ASSERT_NE(view->automatedVolume(), nullptr);
    // Automation is judged per parameter. The points were written for the gain, so the pan of the
    // same track can still be set by hand.
    EXPECT_NE(view->panSlider(), nullptr);
    EXPECT_EQ(view->automatedVolume()->valueText().toStdString(), AutomationParameter::gain().label(-12));
    session->transportClock().seek(2 * bar); // past the last point
    settle();
    EXPECT_EQ(view->automatedVolume()->valueText().toStdString(), AutomationParameter::gain().label(-6))
        << "the text follows the playhead";
    const std::size_t before = steps();
    static_cast<QPushButton*>(view->automatedVolume()->showButton())->click();
    // The lane shown for a track is kept in a map by track identifier, apart from the undoable
    // project. That is why the step count taken before the click has to be unchanged.
    EXPECT_EQ(session->visibleAutomation().at(a), AutomationParameter::gain());
    EXPECT_EQ(steps(), before) << "showing commits nothing";
}

// Mute and solo act at once, while deleting asks first. Both answers to the question are tried,
// since the refusal has to leave the track in the project.
TEST_F(Inspector, MuteSoloAndDeleteTrack) {
    const std::string a = add(NewTrack::audio, "Vox");
    TrackInspector* view = showTrack(a);
    EXPECT_EQ(view->sections()[0]->title, "Audio track");
    view->muteToggle()->click();
    settle();
    EXPECT_TRUE(track(a).muted);
    EXPECT_EQ(newest().label, "Mute");
    view->soloToggle()->click();
    settle();
    EXPECT_EQ(newest().label, "Solo");

    EXPECT_EQ(view->deleteButton()->text(), "Delete Track");
    // The answers are set before the click because the question is asked, and answered from this
    // list, while the click is handled. Index 1 declines; index 0 further down confirms.
    prompter.choices = {1}; // Cancel
    view->deleteButton()->click();
    settle();
    ASSERT_FALSE(prompter.asked.empty());
    // The track's own name appears in the question, in curly quotes, so an expected text with
    // straight quotes would not match.
    EXPECT_EQ(prompter.asked.back(), "Delete \u201CVox\u201D?");
    EXPECT_NE(session->state().track(a), nullptr) << "declined";
    prompter.choices = {0};
    showTrack(a)->deleteButton()->click();
    settle();
    EXPECT_EQ(session->state().track(a), nullptr);
}

// A bus receives from other tracks and has no input of its own, so the input row is absent and a
// text lists its feeds instead. With nothing routed to it, the text explains how to change that.
TEST_F(Inspector, ABusNamesWhatFeedsIt) {
    const std::string bus = add(NewTrack::bus, "FX");
    TrackInspector* view = showTrack(bus);
    EXPECT_EQ(view->sections()[0]->title, "Bus");
    EXPECT_EQ(view->inputRow(), nullptr);
    EXPECT_EQ(view->deleteButton()->text(), "Delete Bus");
    ASSERT_NE(view->feedText(), nullptr);
    EXPECT_EQ(view->feedText()->text(), "Nothing goes to this bus yet: set a track's output to it, or add a send.");
    const std::string drums = add(NewTrack::audio, "Drums"), bass = add(NewTrack::audio, "Bass");
    session->tracks().setOutput(drums, bus);
    session->tracks().setOutput(bass, bus);
    settle();
    // The names follow the order in which the tracks were added and routed. Alphabetical order
    // would put Bass before Drums and fail.
    EXPECT_EQ(showTrack(bus)->feedText()->text(), "From Drums, Bass");
}

// An instrument track without devices plays the built-in keys, and a row says so. Adding a trim
// leaves that arrangement alone, while a sampler takes the row away because it is an instrument
// itself.
TEST_F(Inspector, BuiltInKeysAndTheTrimRow) {
    const std::string a = add(NewTrack::instrument);
    TrackInspector* view = showTrack(a);
    ASSERT_NE(view->builtInKeysRow(), nullptr);
    ASSERT_NE(view->noDevicesText(), nullptr);
    EXPECT_EQ(view->noDevicesText()->text(), "No devices yet.");

    session->tracks().addTrim(a);
    settle();
    view = showTrack(a);
    ASSERT_EQ(view->deviceRows().size(), 1u);
    // The rows are returned as a common base type. qobject_cast gives null for any other kind of
    // row, so the assertion below stops the test before a wrong row is used.
    auto* trim = qobject_cast<SimpleDeviceRow*>(view->deviceRows()[0]);
    ASSERT_NE(trim, nullptr);
    EXPECT_EQ(trim->switchButton()->text(), "On");
    EXPECT_EQ(trim->gainSlider()->valueText(), "0.0");
    const std::size_t before = steps();
    drag(trim->gainSlider()->surface(), 100, 20);
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Trim");
    // Read from the session's state and not from the slider, which proves that the drag reached
    // the project. The trim is the track's single device, so the front one is the right one.
    const double value = session->state().devicesOn(a).front().value;
    EXPECT_GT(value, 0);
    // The slider shows the value it was drawn with until rebuilt; a release there is no step.
    trim = qobject_cast<SimpleDeviceRow*>(showTrack(a)->deviceRows()[0]);
    Pointer pointer(trim->gainSlider()->surface());
    pointer.press({100, 5}, 9000);
    pointer.move({120, 5});
    pointer.move({100, 5});
    pointer.release({100, 5});
    settle();
    EXPECT_EQ(steps(), before + 1);

    // The one button both switches off and on, and the label of the commit depends on the
    // direction: Bypass Device when the trim was on, Enable Device when it was off. The row is
    // fetched again in between so that the second click starts from the off state.
    trim->switchButton()->click();
    settle();
    EXPECT_EQ(newest().label, "Bypass Device");
    trim = qobject_cast<SimpleDeviceRow*>(showTrack(a)->deviceRows()[0]);
    EXPECT_EQ(trim->switchButton()->text(), "Off");
    EXPECT_FALSE(prominent(trim->switchButton()));
    trim->switchButton()->click();
    settle();
    EXPECT_EQ(newest().label, "Enable Device");

    session->devices().addSampler(a, SamplerPatch(), false);
    settle();
    EXPECT_EQ(showTrack(a)->builtInKeysRow(), nullptr) << "a sampler replaces the built-in keys";
}

// Takes one device through loading, stopped, missing and loaded by writing to the plug-in host's
// collections directly. No real plug-in is involved, which keeps the order and timing of the
// states in the test's hands.
TEST_F(Inspector, PluginRowsTellTheirState) {
    // A scan still describes the plug-in, so it is neither loaded nor missing yet.
    PluginHost::scanningCount = [] { return 1; };
    // The hook is static and would otherwise stay in force for tests that run later. A destructor
    // resets it on each way out, including the early return of a failed ASSERT.
    struct Scanned {
        ~Scanned() { PluginHost::scanningCount = nullptr; }
    } scanned;
    const std::string a = add();
    const std::string id = addPlugin(a, "comp", "clap:effect:test.comp");
    PluginHost& plugins = session->plugins();
    // Builds a new row from the device's present state at each call. The collections are changed
    // below without any signal, so a row made earlier cannot be expected to notice.
    const auto row = [&] { return host(std::make_unique<PluginRow>(*session, device(id)), QSize(420, 300)); };

    PluginRow* loading = row();
    EXPECT_EQ(loading->statusLabel()->text(), "Loading…");
    EXPECT_EQ(spokenName(loading), "Deep Compressor");
    EXPECT_EQ(loading->parameters(), nullptr) << "only the header line";
    EXPECT_EQ(loading->sidechainRow(), nullptr);

    plugins.crashed.insert(id);
    PluginRow* stopped = row();
    EXPECT_EQ(stopped->statusLabel()->text(), "Stopped working · the rest plays on");
    ASSERT_NE(stopped->reloadButton(), nullptr);
    EXPECT_TRUE(prominent(stopped->reloadButton()));

    // The device is still in the crashed set at this point, so this also checks precedence:
    // missing outranks stopped. Reloading is not offered, because there is nothing installed to
    // reload.
    plugins.missing.insert(id);
    PluginRow* missing = row();
    EXPECT_EQ(missing->statusLabel()->text(), "Not installed · settings kept");
    EXPECT_EQ(missing->reloadButton(), nullptr);
    EXPECT_FALSE(missing->windowButton()->isEnabled());
    EXPECT_TRUE(missing->removeButton()->isEnabled());
    const std::size_t before = steps();
    // A device that is not installed can still be bypassed, and this is stored in the project like
    // any other bypass. The row built afterwards offers to turn it on again.
    missing->powerButton()->click();
    settle();
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Bypass Device");
    EXPECT_EQ(spokenName(row()->powerButton()), "Turn on");

    // Both sets have to be emptied before the device can count as loaded. A default PluginInstance
    // under its identifier is then enough for the row to show its format and its parameters.
    plugins.missing.clear();
    plugins.crashed.clear();
    plugins.instances[id] = std::make_shared<PluginInstance>();
    for (const bool expanded : {false, true}) {
        // The default is set before the row is built so that the new parameter list starts with
        // it. Both values are tried to show that the list follows the setting.
        PluginControls::expandedByDefault = expanded;
        PluginRow* loaded = row();
        EXPECT_EQ(loaded->statusLabel()->text(), "CLAP");
        ASSERT_NE(loaded->parameters(), nullptr);
        auto* list = qobject_cast<PluginControlsView*>(loaded->parameters());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->expanded(), expanded);
    }
    // The flag is static and outlasts the session, so it goes back to false. The placeholder
    // instance is removed too, so that the host does not keep it for a plug-in that was never
    // loaded.
    PluginControls::expandedByDefault = false;
    plugins.instances.clear();
}

// Qt guesses the format of label and tooltip text and would render a name like this as markup.
// Names come from users and plug-ins, so they have to appear letter for letter.
TEST_F(Inspector, NamesArePlainText) {
    const std::string a = add(NewTrack::audio, "<b>Vox</b> & co");
    const std::string id = addPlugin(a, "fx", "clap:effect:test.fx", "<i>Comp</i>");
    auto* row = host(std::make_unique<PluginRow>(*session, device(id)), QSize(240, 80));
    EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->nameLabel()->text(), "<i>Comp</i>");
    // A tooltip has no plain text format to set, so the name is escaped and wrapped in a
    // paragraph: "<" turns into "&lt;". The pre style keeps runs of spaces and stops Qt from
    // wrapping the name.
    EXPECT_EQ(row->nameLabel()->toolTip(), "<p style='white-space:pre'>&lt;i&gt;Comp&lt;/i&gt;</p>");
    TrackInspector* view = showTrack(a);
    EXPECT_EQ(view->nameText()->text, "<b>Vox</b> & co");
}

// The sampler sits on one track while another is selected and the mixer is open below. Editing
// therefore has to change both the selection and the lower panel, and neither check could pass by
// already being true.
TEST_F(Inspector, ASamplerRowEditsInTheInstrumentPanel) {
    const std::string a = add(NewTrack::instrument), b = add(NewTrack::instrument);
    SamplerPatch patch;
    patch.mode = SamplerPatch::PlayMode::mono;
    const auto id = session->devices().addSampler(a, patch, false);
    ASSERT_TRUE(id) << noticeText();
    session->selectTrack(b, false, false);
    session->setLowerPanel(LowerPanel::mixer);
    settle();
    auto* row = host(std::make_unique<SamplerRow>(*session, device(*id)), QSize(420, 60));
    // The patch has no zones and its play mode was set to mono above, which gives both halves of
    // the summary.
    EXPECT_EQ(row->summaryLabel()->text(), "0 zones · mono");
    EXPECT_TRUE(row->windowButton()->isEnabled());
    row->editButton()->click();
    settle();
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{a});
    EXPECT_EQ(session->lowerPanel(), LowerPanel::instrument);
}

} // namespace

namespace {

// The view and its controls are compared by pointer across several commits. A control that were
// replaced after its own commit would vanish under the pointer, so a new value has to update it in
// place, and a part is rebuilt when its makeup changes.
TEST_F(Inspector, ACommitKeepsTheControlsAndRebuildsOnlyWhatChangedShape) {
    const std::string a = add();
    session->tracks().addTrim(a);
    session->selectTrack(a, false, false);
    settle();
    SelectionInspector* view = showSelection();
    TrackInspector* inspector = view->trackInspector();
    ASSERT_NE(inspector, nullptr);
    // These pointers are kept for the comparisons below. They must be taken before the first
    // commit, as they are the evidence of which widgets survived.
    ParameterSlider* volume = inspector->volumeSlider();
    DeviceRowCard* trim = inspector->deviceRows().at(0);

    drag(volume->surface(), 100, -30);
    settle();
    ASSERT_EQ(newest().label, "Volume");
    EXPECT_EQ(view->trackInspector(), inspector) << "the same track stays";
    EXPECT_EQ(inspector->volumeSlider(), volume) << "the slider under the pointer is not replaced";
    EXPECT_EQ(volume->value(), track(a).gainDB) << "and shows the committed value";
    // Counts rebuilt parts of the track inspector, which catches a rebuild that the pointer
    // comparisons would miss because they look at just the inspector and its slider.
    EXPECT_EQ(inspector->partsRebuilt(), 0);

    auto* gain = static_cast<SimpleDeviceRow*>(trim)->gainSlider();
    drag(gain->surface(), 100, 20, {}, 4000);
    settle();
    ASSERT_EQ(newest().label, "Trim");
    EXPECT_EQ(inspector->deviceRows().at(0), trim) << "a new value moves the slider in place";
    EXPECT_EQ(gain->value(), session->state().devicesOn(a).front().value);

    static_cast<SimpleDeviceRow*>(trim)->switchButton()->click();
    settle();
    ASSERT_EQ(newest().label, "Bypass Device");
    // From here the old pointer is good for comparison at most, since the row it named has been
    // replaced. The new row is fetched from the list again, which is why this is an ASSERT.
    ASSERT_NE(inspector->deviceRows().at(0), trim) << "another look is a new row";
    EXPECT_EQ(static_cast<SimpleDeviceRow*>(inspector->deviceRows().at(0))->switchButton()->text(), "Off");
    EXPECT_EQ(inspector->volumeSlider(), volume);

    // A single point is enough to turn the slider into the automated row. The makeup of the level
    // row changes, so this time the slider is expected to go.
    session->automation().setAutomation(a, AutomationParameter::gain(), {{0, -3, 0}}, "Automation");
    settle();
    EXPECT_EQ(inspector->volumeSlider(), nullptr) << "a lane's first point gives the automated row";
    EXPECT_NE(inspector->automatedVolume(), nullptr);

    const std::string b = add();
    session->selectTrack(b, false, false);
    settle();
    ASSERT_NE(view->trackInspector(), nullptr);
    // The inspector is asked for again because another track may be shown by another widget. The
    // pointer taken at the start belongs to the first track.
    EXPECT_EQ(view->trackInspector()->track().id, b);
}

} // namespace

namespace {

// A rebuild in the middle of a drag could destroy the slider that holds the mouse. The test leaves
// a pan drag open, changes another track meanwhile, and checks that the view catches up after the
// release.
TEST_F(Inspector, ChangesDuringADragWaitForItsEnd) {
    const std::string a = add(), b = add(NewTrack::audio, "Other");
    session->selectTrack(a, false, false);
    settle();
    SelectionInspector* view = showSelection();
    ParameterSlider* pan = view->trackInspector()->panSlider();
    Pointer pointer(pan->surface());
    // Pressed and moved without a release, so the drag remains open over the following lines. The
    // counter is static and covers sliders in general, so it must be back at 0 when the test ends.
    pointer.press({100, 5}, 1000);
    pointer.move({130, 5});
    ASSERT_EQ(ParameterSlider::dragsUnderWay(), 1);
    // Sampled once the drag is running, so rebuilds that happened before it do not count. Renaming
    // a different track makes sure the change has nothing to do with the slider being held.
    const int before = view->rebuilds();
    session->tracks().renameTrack(b, "Renamed");
    settle();
    EXPECT_EQ(view->rebuilds(), before) << "nothing is rebuilt under the pointer";
    pointer.release({130, 5});
    settle();
    EXPECT_EQ(ParameterSlider::dragsUnderWay(), 0);
    // Greater than, and not exactly one more, because the postponed rename and the pan's own
    // commit may each bring a rebuild.
    EXPECT_GT(view->rebuilds(), before);
    EXPECT_EQ(newest().label, "Pan");
    EXPECT_EQ(view->trackInspector()->panSlider(), pan);
}

} // namespace

namespace {

// Loads real built-in devices and compares each row with what the engine reports for that device.
// The expectations come from the engine, so a device may gain or lose a key input or outputs
// without the test being rewritten.
TEST_F(Inspector, LoadedBuiltInDevicesShowTheirFormatSidechainAndOutputs) {
    const std::string a = add(NewTrack::instrument);
    const auto component = [](const std::string& identifier) -> const PluginComponent* {
        for (const PluginComponent& c : PluginCatalogStore::shared().components())
            if (c.identifier == identifier) return &c;
        return nullptr;
    };
    bool sawSidechain = false;
    for (const char* identifier : {"stock:effect:compressor", "stock:effect:vocoder", "stock:instrument:synth",
                                   "stock:instrument:tovin", "stock:instrument:fenra"}) {
        const PluginComponent* c = component(identifier);
        // A device absent from the catalogue is skipped, so the list may name more than is
        // present. The flag checked at the end keeps the test from passing when no device with a
        // key input was exercised.
        if (c == nullptr) continue;
        const auto id = session->devices().addPlugin(*c, a, false);
        ASSERT_TRUE(id) << noticeText();
        settle();
        ASSERT_TRUE(session->plugins().instances.contains(*id)) << identifier << " loads at once";
        auto* row = host(std::make_unique<PluginRow>(*session, device(*id)), QSize(420, 400));
        const bool instrument = c->role == PluginRole::instrument;
        EXPECT_EQ(row->statusLabel()->text(), instrument ? "Instrument · Quorl" : "Quorl") << identifier;
        EXPECT_NE(row->parameters(), nullptr);
        if (session->engine().acceptsSidechain(*id)) {
            sawSidechain = true;
            ASSERT_NE(row->sidechainRow(), nullptr) << identifier;
            EXPECT_EQ(row->sidechainRow()->value, "None");
            EXPECT_EQ(row->sidechainRow()->symbol, QString("key.fill"));
        } else {
            EXPECT_EQ(row->sidechainRow(), nullptr) << identifier;
        }
        // An effect counts as having no extra outputs whatever the engine would report, so its row
        // must never show the outputs line.
        const std::int64_t pairs = instrument ? session->engine().outputPairs(*id) : 0;
        if (pairs >= 1) {
            ASSERT_NE(row->outputsLabel(), nullptr) << identifier;
            // Nothing has been added to the mixer yet, hence the 0 as the number of outputs that
            // already have a channel.
            EXPECT_EQ(row->outputsLabel()->text().toStdString(), extraOutputsText(pairs, 0));
            ASSERT_NE(row->addChannelsButton(), nullptr);
        } else {
            EXPECT_EQ(row->outputsLabel(), nullptr) << identifier;
        }
        // One device at a time keeps the stages simple.
        session->devices().removeProcessor(device(*id), false);
        settle();
    }
    EXPECT_TRUE(sawSidechain) << "a built-in effect with a key input shows its chooser";
}

// The project's own test CLAP instrument has two extra outputs (a stereo pair and a mono
// one). Hosted for real, its row counts them; "Add Output Channels" gives each a mixer
// channel fed by that output, and a channel removed is counted out again.
TEST_F(Inspector, AClapInstrumentsExtraOutputsGetChannelsOfTheirOwn) {
    // Switched off before the device is added, because the choice has to be in place when the
    // plug-in is loaded. The fixture is then hosted by the engine itself.
    preferences->set("pref.pluginsOutOfProcess", false);
    // The catalogue is shared by the whole process, so its list is copied before the fixture is
    // appended. The guard below writes that copy back on any way out of the test.
    const std::vector<PluginComponent> saved = PluginCatalogStore::shared().components();
    std::vector<PluginComponent> list = saved;
    const PluginComponent fixture{"clap:instrument:org.quorl.fixture.instrument", "Fixture Instrument", "Quorl Tests",
                                  PluginFormat::clap, PluginRole::instrument, std::string(QUORL_CLAP_FIXTURE),
                                  std::string("org.quorl.fixture.instrument"), ""};
    list.push_back(fixture);
    PluginCatalogStore::shared().setComponents(std::move(list));
    struct Restore {
        std::vector<PluginComponent> list;
        ~Restore() { PluginCatalogStore::shared().setComponents(list); }
    } restore{saved};

    const std::string keys = add(NewTrack::instrument);
    const auto id = session->devices().addPlugin(fixture, keys, false);
    ASSERT_TRUE(id) << noticeText();
    settle();
    ASSERT_TRUE(session->plugins().instances.contains(*id)) << "hosted in the engine";
    ASSERT_EQ(session->engine().outputPairs(*id), 2);
    {
        auto* row = host(std::make_unique<PluginRow>(*session, device(*id)), QSize(420, 400));
        ASSERT_NE(row->outputsLabel(), nullptr);
        EXPECT_EQ(row->outputsLabel()->text().toStdString(), "2 extra outputs · 0 in the mixer");
        ASSERT_NE(row->addChannelsButton(), nullptr);
        row->addChannelsButton()->click();
        settle();
    }
    // A channel made for an output is an ordinary track whose source names the device. Matching on
    // that identifier passes over the instrument's own track, which is where the device sits.
    std::vector<std::string> channels;
    for (const Track& t : session->state().tracks.notes())
        if (t.source && t.source->processorID == *id) channels.push_back(t.id);
    ASSERT_EQ(channels.size(), 2u) << noticeText();
    // The engine numbers the pairs from the main one: the first extra pair, channels 3-4, is 1.
    EXPECT_EQ(session->state().track(channels[0])->source->label(), "3-4");
    // Pair n covers channels 2n + 1 and 2n + 2, so pair 1 is 3-4 and pair 2 is 5-6. The mono
    // output is labelled as a full pair like the stereo one.
    EXPECT_EQ(session->state().track(channels[1])->source->label(), "5-6");
    EXPECT_EQ(session->history().back().label, "Output Channels for “Fixture Instrument”");
    {
        auto* row = host(std::make_unique<PluginRow>(*session, device(*id)), QSize(420, 400));
        EXPECT_EQ(row->outputsLabel()->text().toStdString(), "2 extra outputs · 2 in the mixer");
        EXPECT_EQ(row->addChannelsButton(), nullptr) << "every output has its channel";
    }
    // The first channel is removed, the one for pair 1, and not the last. The gap is then at the
    // front, so code that merely counted the channels would go on with the wrong pair.
    ASSERT_TRUE(session->tracks().removeTracks({channels[0]})) << noticeText();
    settle();
    auto* row = host(std::make_unique<PluginRow>(*session, device(*id)), QSize(420, 400));
    EXPECT_EQ(row->outputsLabel()->text().toStdString(), "2 extra outputs · 1 in the mixer");
    ASSERT_NE(row->addChannelsButton(), nullptr);

    // The mixer's slot offers the same, and makes only the channel that is missing.
    DeviceSlots rack(*session, keys);
    ASSERT_EQ(rack.rows().size(), 1u);
    const auto menu = rack.rows().front()->menu();
    QAction* addChannels = quorl::studio::testing::menuItem(*menu, "Add Output Channels");
    ASSERT_NE(addChannels, nullptr);
    addChannels->trigger();
    settle();
    std::vector<int> pairs;
    for (const Track& t : session->state().tracks.notes())
        if (t.source && t.source->processorID == *id) pairs.push_back(t.source->pair);
    // The channel made again may stand anywhere among the tracks, so the pairs are sorted and
    // their position plays no part. A second channel for pair 2 would show up as an additional
    // entry.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<int>{1, 2})) << "the first output has a channel again, the second kept its own";
}

} // namespace

// ---------------------------------------------------------------- fitting the pane

// The whole right pane at its default width, as the studio window shows it.
class InspectorFits : public Inspector {
protected:
    // A built-in device of the catalogue; null when it is not there.
    static const PluginComponent* builtIn(const std::string& identifier) {
        for (const PluginComponent& c : PluginCatalogStore::shared().components())
            if (c.identifier == identifier) return &c;
        return nullptr;
    }
    // 760 points tall is the pane in the studio window at its default size; 600 is short enough
    // that a selection of notes and its track need the scroll bar.
    InspectorPanel* showPane(int height = 600) {
        auto* panel = host(std::make_unique<InspectorPanel>(*session), QSize(int(InspectorPanel::defaultWidth), height));
        settleAll();
        return panel;
    }
    static void settleAll() {
        // A round of layout can queue further work, such as a scroll bar appearing and narrowing
        // the content. Four rounds are a fixed allowance and not a wait until nothing is pending.
        for (int i = 0; i < 4; ++i) settle();
    }
    // Every control shown in the pane whose right edge passes the pane's visible width.
    static std::vector<std::string> overhanging(InspectorPanel& panel) {
        std::vector<std::string> out;
        const QWidget* viewport = panel.scrollArea()->viewport();
        // The viewport leaves out the space taken by a vertical scroll bar, so this is the edge of
        // what can be seen. It is converted to the panel's coordinates, the same ones used for the
        // controls below.
        const int right = viewport->mapTo(&panel, QPoint(viewport->width(), 0)).x();
        for (const QWidget* w : panel.scrollArea()->widget()->findChildren<QWidget*>()) {
            // A widget scrolled out of sight still counts as visible in Qt, so the whole length of
            // the content is checked. Widgets hidden themselves or inside a hidden parent are
            // passed over.
            if (!w->isVisible() || w->width() <= 0) continue;
            // Containers and bare surfaces are left out because they may reach past the edge
            // without anything readable being cut. Buttons, labels and sliders are what a user
            // would see cut off.
            if (!qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const QLabel*>(w) &&
                !qobject_cast<const ParameterSlider*>(w))
                continue;
            const int edge = w->mapTo(&panel, QPoint(w->width(), 0)).x();
            // Touching the edge is allowed. With the edge at 280, a button at 200 that is 80 wide
            // ends at 280 and fits, while one 81 wide is reported. The text names the class, the
            // caption and both numbers, so a failed comparison shows the culprit.
            if (edge > right)
                out.push_back(std::string(w->metaObject()->className()) + " \"" +
                              (qobject_cast<const QAbstractButton*>(w) ? static_cast<const QAbstractButton*>(w)->text()
                               : qobject_cast<const QLabel*>(w)       ? static_cast<const QLabel*>(w)->text()
                                                                       : QString())
                                  .toStdString() +
                              "\" ends at " + std::to_string(edge) + " of " + std::to_string(right));
        }
        return out;
    }
};

// The preset's name is the one text on the card with no limit on its length. Whatever it is, the
// strip must shorten it and not push its neighbours out of the pane.
TEST_F(InspectorFits, ADeviceCardFitsWhateverItsPresetIsCalled) {
    const std::string keys = add(NewTrack::instrument, "Keys");
    const PluginComponent* classic = builtIn("stock:instrument:mavil-classic");
    ASSERT_NE(classic, nullptr);
    const auto id = session->devices().addPlugin(*classic, keys, false);
    ASSERT_TRUE(id) << noticeText();
    settle();
    ASSERT_TRUE(session->plugins().models.contains(*id));
    session->selectTrack(keys, false, false);
    for (const std::string& name : {std::string("Bells"), std::string("Bells / Church Bell "),
                                    std::string("Pads / Slow Evolving Choir With Shimmers")}) {
        session->plugins().models.at(*id)->setPresetName(name);
        // The name is set on the model without a signal, so a new pane is built for each name and
        // reads it from the start.
        InspectorPanel* panel = showPane();
        auto* presets = panel->findChild<PresetBrowser*>();
        ASSERT_NE(presets, nullptr);
        ASSERT_TRUE(presets->isVisible());
        // The accessible name stays complete even when the visible text is shortened, so a screen
        // reader still announces the whole name.
        EXPECT_EQ(presets->nameButton()->accessibleName().toStdString(), name);
        EXPECT_EQ(overhanging(*panel), std::vector<std::string>{}) << name.size() << " characters";
        // A short name is shown whole; a long one is shortened at its end.
        const QString shown = presets->nameButton()->text();
        // The three names are 5, 20 and 40 characters long. The first must be shown whole and the
        // last must end in an ellipsis; the middle one is held to neither, as whether it fits
        // depends on the font.
        if (name.size() < 20) {
            EXPECT_EQ(shown.toStdString(), name);
        } else if (name.size() >= 40) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << shown.toStdString();
        }
    }
    // A preset loaded while the card shows: the strip reads the new name in place, whole or
    // shortened at its end, never blank.
    session->plugins().models.at(*id)->setPresetName(std::nullopt);
    showPane();
    session->plugins().models.at(*id)->setPresetName(std::string("Bells / Church Bell"));
    // Setting the name on the model is not enough for widgets already showing. The signal is
    // emitted by hand to tell them, and the layout then needs time to settle.
    emit session->pluginGenerationChanged();
    settleAll();
    auto* presets = window->findChild<PresetBrowser*>();
    ASSERT_NE(presets, nullptr);
    // Just the beginning is compared, because both the whole name and a shortened one are
    // acceptable. An empty strip fails.
    EXPECT_TRUE(presets->nameButton()->text().startsWith(QStringLiteral("Bells")))
        << presets->nameButton()->text().toStdString() << " in " << presets->nameButton()->width();
    EXPECT_EQ(overhanging(*static_cast<InspectorPanel*>(presets->window()->findChild<InspectorPanel*>())),
              std::vector<std::string>{});
}

// A drum kit's track, and a track playing the built-in keys with its notes selected.
TEST_F(InspectorFits, ADrumKitTrackAndTheBuiltInKeysFit) {
    const std::string kit = add(NewTrack::instrument, "Drums");
    ASSERT_TRUE(session->devices().addDrumKit(kit, false)) << noticeText();
    settle();
    session->selectTrack(kit, false, false);
    InspectorPanel* panel = showPane(760);
    EXPECT_EQ(overhanging(*panel), std::vector<std::string>{}) << "drums";
    auto* name = panel->findChild<DeviceNameLabel*>();
    ASSERT_NE(name, nullptr);
    // If the label carries an accessible name, the visible text must equal it, so any shortening
    // fails. Without one, the text must be the kit's full name. The message gives the label's
    // width beside the width the name needs.
    EXPECT_EQ(name->text(), name->accessibleName().isEmpty() ? QStringLiteral("Quorl Drums") : name->accessibleName())
        << name->width() << " for " << QFontMetricsF(name->font()).horizontalAdvance(QStringLiteral("Quorl Drums"));

    // This track gets no device, so the pane shows the built-in keys. It is measured first without
    // notes and then with three of them selected, which makes the content longer.
    const std::string keys = add(NewTrack::instrument, "Keys");
    session->selectTrack(keys, false, false);
    panel = showPane();
    EXPECT_EQ(overhanging(*panel), std::vector<std::string>{}) << "keys";
    openNotes(keys, {84, 90, 100});
    panel = showPane();
    EXPECT_EQ(overhanging(*panel), std::vector<std::string>{}) << "notes";
}

// A built-in effect's card at the default width shows its whole name.
TEST_F(InspectorFits, ABuiltInEffectsNameShowsWhole) {
    const std::string vox = add(NewTrack::audio, "Vox");
    const PluginComponent* compressor = builtIn("stock:effect:compressor");
    ASSERT_NE(compressor, nullptr);
    const auto id = session->devices().addPlugin(*compressor, vox, false);
    ASSERT_TRUE(id) << noticeText();
    settle();
    session->selectTrack(vox, false, false);
    InspectorPanel* panel = showPane(760);
    auto* name = panel->findChild<DeviceNameLabel*>();
    ASSERT_NE(name, nullptr);
    // The expected name is read from the project, so a renamed effect does not break the test. A
    // shortened label would differ from it.
    EXPECT_EQ(name->text().toStdString(), device(*id).name)
        << name->width() << " for " << QFontMetricsF(name->font()).horizontalAdvance(name->accessibleName());
    EXPECT_EQ(overhanging(*panel), std::vector<std::string>{});
}

// The demo's keys, whose volume is automated, with their notes selected.
TEST_F(InspectorFits, TheDemosKeysFit) {
    session->loadDemo();
    settle();
    std::string keys;
    // The demo's tracks are looked up by name because their identifiers are not known here. The
    // assertion after the loop stops the test if no track is called Keys, since selecting an empty
    // identifier would measure the wrong pane.
    for (const Track& t : session->state().tracks.notes())
        if (t.name == "Keys") keys = t.id;
    ASSERT_FALSE(keys.empty());
    session->selectTrack(keys, false, false);
    InspectorPanel* panel = showPane();
    EXPECT_EQ(overhanging(*panel), std::vector<std::string>{});
}
