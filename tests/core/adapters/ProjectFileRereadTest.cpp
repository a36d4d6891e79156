#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ProjectLedger.h"
#include "tests/core/adapters/ProjectTextFixtures.h"

using namespace quorl::domain;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLedger;
using quorl::adapters::testing::everyRecordProject;
using quorl::application::ProjectSnapshot;

namespace {

struct RereadCase {
    const char* name;
    std::function<void(ProjectState&)> change;
    bool inPlace; // read again record by record, else left to a whole decode
};

std::string textOf(const ProjectState& state) { return ProjectFile::encode(ProjectSnapshot{0, state}, nullptr); }

} // namespace

// A record changed in place is read again over the state the old text gave, and the state
// is the one a whole decode of the new text gives; a record whose identity changed, or
// whose new values the commands refuse, is left to the whole decode.
TEST(ProjectFileReread, ChangedRecordsGiveTheWholeDecodesState) {
    const std::vector<RereadCase> cases = {
        {"region moved and trimmed", [](ProjectState& s) { s.regions[0].start = 960; s.regions[0].length = 24000; }, true},
        {"region's gain and fades, its pitch edits and mute kept",
         [](ProjectState& s) { s.regions[2].gainDB = -6.0; s.regions[2].fadeIn = 50; }, true},
        {"region's take lane", [](ProjectState& s) { s.regions[1].takeLane = 5; }, true},
        {"muted MIDI clip moved, its mute kept", [](ProjectState& s) { s.midiClips[0].startTicks = 1920; }, true},
        {"looped clip resized", [](ProjectState& s) { s.midiClips[1].lengthTicks = 480; }, true},
        {"muted note's velocity, its mute kept",
         [](ProjectState& s) { s.midiSources[0].notes.edit().notes[1].velocity = 64; }, true},
        {"bent note moved", [](ProjectState& s) { s.midiSources[0].notes.edit().notes[0].start = 480; }, true},
        {"region on another track", [](ProjectState& s) { s.regions[0].trackId = EntityId("t2"); }, false},
        {"clip of another source", [](ProjectState& s) { s.midiClips[0].sourceId = EntityId("m2"); }, false},
        {"clip past the end of its source", [](ProjectState& s) { s.midiClips[0].lengthTicks = 99999; }, false},
        {"note past the end of its source",
         [](ProjectState& s) { s.midiSources[0].notes.edit().notes[0].start = 99999; }, false},
    };
    const ProjectState original = everyRecordProject();
    const std::vector<std::string> before = ProjectLedger::bodyOf(textOf(original));
    for (const RereadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectState changed = original;
        c.change(changed);
        const std::string text = textOf(changed);
        const std::vector<std::string> after = ProjectLedger::bodyOf(text);
        ASSERT_EQ(before.size(), after.size());
        std::vector<std::pair<std::string_view, std::string_view>> replaced;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i]) replaced.emplace_back(before[i], after[i]);
        ASSERT_FALSE(replaced.empty());

        quorl::adapters::ProjectLoadResult old = ProjectFile::decode(textOf(original));
        ASSERT_TRUE(old.ok) << old.message;
        ProjectState state = std::move(old.state);
        EXPECT_EQ(ProjectFile::rereadLines(state, replaced), c.inPlace);
        if (!c.inPlace) continue;
        const quorl::adapters::ProjectLoadResult whole = ProjectFile::decode(text);
        ASSERT_TRUE(whole.ok) << whole.message;
        EXPECT_EQ(textOf(state), textOf(whole.state));
        EXPECT_EQ(state.regions, whole.state.regions);
        EXPECT_EQ(state.midiClips, whole.state.midiClips);
        EXPECT_EQ(state.midiSources, whole.state.midiSources);
    }
}
