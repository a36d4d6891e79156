// Song metadata checks and replacement, and macros, through the public header.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/core/interface/EngineHandle.h"

namespace {

// Helpers shared by the metadata tests and, through MacroCalls, by the macro tests. The project,
// the result record and revision() come from EngineHandle.
class SongCalls : public EngineHandle {
protected:
    // Returns a copy, so a state a test holds on to does not change when a later edit commits. The
    // refusal checks rely on this to compare before with after.
    quorl::domain::ProjectState state() const { return project->service.snapshot(project->principal).snapshot.state; }
    // ASSERT_EQ returns from this helper alone: after a failed status the calling test carries on
    // with its next line.
    void ok(quorl_status status) { ASSERT_EQ(status, QUORL_STATUS_OK) << result.message; }
    // Gives m1, m2 and so on, so two edits in one test do not share a generated key.
    std::string key() { return "m" + std::to_string(++keys); }
    // Reads the last history entry, at index count - 1, so the project must have at least one. The
    // origin is a pointer with a length and is copied by that length; a null pointer becomes an
    // empty string.
    std::string newestOrigin() {
        quorl_history_entry entry{};
        EXPECT_EQ(quorl_project_history_at(project.get(), quorl_project_history_count(project.get()) - 1, &entry),
                  QUORL_STATUS_OK);
        return entry.origin.data == nullptr ? std::string() : std::string(entry.origin.data, entry.origin.length);
    }
    int keys = 0;
};

// ---------------------------------------------------------------- song metadata

struct MetadataCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique within the table and
    // made of letters, digits or underscores.
    const char* name;
    // Entries hold bare pointers to their key and values. Whatever a row points at must outlive
    // the test run, which is why the value lists and long names below have namespace scope.
    std::vector<quorl_metadata_entry> entries;
    std::vector<quorl_metadata_picture> pictures;
    const char* problem;  // null: valid
    // Sends a null pointer with a count of 1, a mismatch that an empty vector, whose count is 0,
    // can't express.
    bool nullEntries = false;
    bool nullPictures = false;
};

const char* const kTitle[] = {"Night Drive"};
const char* const kNullValue[] = {nullptr};
const char* const kAny[] = {"x"};
// The limit counts the name after the prefix: this key is 7 + 64 = 71 bytes and still valid, while
// the next one, at 72, is refused.
const std::string kName64 = "custom:" + std::string(64, 'n');
const std::string kName65 = "custom:" + std::string(65, 'n');

// The defaults make a valid picture, so a row that changes one argument tests that argument alone.
quorl_metadata_picture picture(const char* mime = "image/png", std::uint8_t type = 3, const char* path = "cover.png") {
    return quorl_metadata_picture{path, mime, type, nullptr};
}

class MetadataChecks : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(MetadataChecks, ValidateAnswersValidOrTheFirstProblem) {
    const MetadataCase& c = GetParam();
    quorl_result r{};
    const quorl_status status = quorl_metadata_validate(
        c.nullEntries ? nullptr : c.entries.data(), c.nullEntries ? 1 : c.entries.size(),
        c.nullPictures ? nullptr : c.pictures.data(), c.nullPictures ? 1 : c.pictures.size(), &r);
    EXPECT_EQ(status, c.problem == nullptr ? QUORL_STATUS_OK : QUORL_STATUS_INVALID_ARGUMENT);
    // A valid answer carries a message too, so the text is checked on both outcomes.
    EXPECT_STREQ(r.message, c.problem == nullptr ? "Valid" : c.problem);
    // Validation takes no project, so there is no revision to report and the field stays 0.
    EXPECT_EQ(r.revision, 0u);
    EXPECT_EQ(r.size, QUORL_RESULT_SIZE);
}

// One text answers four mistakes: a null list with a count, an empty key, a null value list with a
// count, and a null value inside a list.
const char* const kFields = "Each metadata field needs a key and its values";
const char* const kPicture = "Each picture needs a file and a type";
const char* const kCustom = "A custom field's name is 1 to 64 bytes on one line";

// Limits are tried on both sides: names of 64 and 65 bytes, 16 and 17 pictures, type 0 accepted
// and type 21 refused. A null value list is fine with a count of 0 and refused with a count of 1.
// The trailing booleans set nullEntries and nullPictures.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataChecks,
    ::testing::Values(
        MetadataCase{"Empty", {}, {}, nullptr},
        MetadataCase{"NoValuesAndANullList", {{"title", nullptr, 0}}, {}, nullptr},
        MetadataCase{"TitleAndCover", {{"title", kTitle, 1}}, {picture("image/jpeg", 0)}, nullptr},
        MetadataCase{"NullEntriesWithACount", {}, {}, kFields, true},
        MetadataCase{"EmptyKey", {{"", kTitle, 1}}, {}, kFields},
        MetadataCase{"NullValueList", {{"title", nullptr, 1}}, {}, kFields},
        MetadataCase{"NullValue", {{"title", kNullValue, 1}}, {}, kFields},
        MetadataCase{"UnknownField", {{"colour", kAny, 1}}, {}, "There's no metadata field called colour"},
        MetadataCase{"CustomWithoutName", {{"custom:", kAny, 1}}, {}, kCustom},
        MetadataCase{"Custom64Bytes", {{kName64.c_str(), kAny, 1}}, {}, nullptr},
        MetadataCase{"Custom65Bytes", {{kName65.c_str(), kAny, 1}}, {}, kCustom},
        MetadataCase{"CustomOnTwoLines", {{"custom:a\nb", kAny, 1}}, {}, kCustom},
        MetadataCase{"NullPicturesWithACount", {}, {}, kPicture, false, true},
        MetadataCase{"PictureWithoutType", {}, {picture("")}, kPicture},
        MetadataCase{"PictureWithoutFile", {}, {picture("image/png", 3, "")}, kPicture},
        MetadataCase{"Gif", {}, {picture("image/gif")}, "Pictures are JPEG or PNG"},
        MetadataCase{"Type21", {}, {picture("image/png", 21)}, "A picture's type is 0 to 20 (3 is the front cover)"},
        MetadataCase{"SixteenPictures", {}, std::vector<quorl_metadata_picture>(16, picture()), nullptr},
        MetadataCase{"SeventeenPictures", {}, std::vector<quorl_metadata_picture>(17, picture()),
                     "A song has at most 16 pictures"}),
    [](const auto& info) { return std::string(info.param.name); });

// The result record is optional: without one the caller still learns the outcome from the returned
// status.
TEST(MetadataValidate, ANullResultStillGetsTheStatus) {
    const quorl_metadata_entry bad{"colour", kAny, 1};
    EXPECT_EQ(quorl_metadata_validate(&bad, 1, nullptr, 0, nullptr), QUORL_STATUS_INVALID_ARGUMENT);
    // Null lists are valid when their counts are 0, unlike the rows above that pair null with a
    // count of 1.
    EXPECT_EQ(quorl_metadata_validate(nullptr, 0, nullptr, 0, nullptr), QUORL_STATUS_OK);
}

TEST_F(SongCalls, MetadataIsReplacedWholeAndRefusalsCommitNothing) {
    const char* const first[] = {"First"};
    const char* const second[] = {"Second", "Third"};
    // Three entries that must end as one field: the second artist entry replaces the first instead
    // of adding to it, and the comment has no values.
    const quorl_metadata_entry entries[] = {{"artist", first, 1}, {"artist", second, 2}, {"comment", nullptr, 0}};
    const quorl_metadata_picture pictures[] = {{"front.jpg", "image/jpeg", 3, nullptr}, {"back.png", "image/png", 4, "Back"}};
    ok(quorl_project_set_metadata(project.get(), revision(), entries, 3, pictures, 2, key().c_str(), &result));
    EXPECT_EQ(newestOrigin(), "native-ui.metadata");
    // Kept as the reference for the refusals below, which must leave the project's metadata equal
    // to it.
    quorl::domain::SongMetadata stored = state().metadata;
    EXPECT_EQ(stored.fields.size(), 1u) << "a field without values is left out";
    EXPECT_EQ(stored.fields["artist"], (std::vector<std::string>{"Second", "Third"})) << "the later entry wins";
    ASSERT_EQ(stored.pictures.size(), 2u);
    // The first picture was given a null description, which is stored as empty text.
    EXPECT_EQ(stored.pictures[0].description, "");
    EXPECT_EQ(stored.pictures[1].type, 4);

    // Taken after the first commit. The refused calls must leave the revision here, and the
    // clearing step at the end counts from it.
    const std::uint64_t before = revision();
    const quorl_metadata_entry unknown{"colour", kAny, 1};
    EXPECT_EQ(quorl_project_set_metadata(project.get(), before, &unknown, 1, nullptr, 0, key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "There's no metadata field called colour");
    // A refusal reports revision 0, not the project's current one.
    EXPECT_EQ(result.revision, 0u);
    // A null key and an empty key must get the same answer. The cast gives both list items the
    // type const char*, without which the loop's list type can't be deduced.
    for (const char* k : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(quorl_project_set_metadata(project.get(), before, nullptr, 0, nullptr, 0, k, &result),
                  QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_STREQ(result.message, "Project and key are required");
    }
    EXPECT_EQ(quorl_project_set_metadata(nullptr, before, nullptr, 0, nullptr, 0, "k", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(state().metadata, stored);

    // Nothing given: one step that clears it all.
    const std::uint64_t entriesBefore = quorl_project_history_count(project.get());
    ok(quorl_project_set_metadata(project.get(), revision(), nullptr, 0, nullptr, 0, key().c_str(), &result));
    // The refusals moved nothing, so the clearing step lands exactly one past the revision noted
    // before them.
    EXPECT_EQ(result.revision, before + 1);
    EXPECT_EQ(quorl_project_history_count(project.get()), entriesBefore + 1);
    EXPECT_TRUE(state().metadata.fields.empty());
    EXPECT_TRUE(state().metadata.pictures.empty());
}

// ---------------------------------------------------------------- macros

class MacroCalls : public SongCalls {
protected:
    // Sets up one track with two kinds of device: the Audio Unit "fx", whose parameters a macro
    // may move, and the built-in "trim", which exists but is refused as a target. Each edit passes
    // the revision current at that moment, as the edit before it has moved it on.
    void SetUp() override {
        addTrack("a");
        ok(quorl_project_add_audio_unit(project.get(), revision(), "a", "fx", "aufx:dely:appl", "Delay",
                                        key().c_str(), &result));
        ok(quorl_project_add_builtin_trim(project.get(), revision(), "a", "trim", "g", key().c_str(), &result));
    }
    // Returns the status instead of asserting it, so the same helper serves accepted and refused
    // macros. It reads the revision and makes a new key on each call, so calls can follow one
    // another. An empty list is sent as null with a count of 0.
    quorl_status set(const char* id, double value, const std::vector<quorl_macro_target>& targets) {
        return quorl_project_set_macro(project.get(), revision(), id, "Brightness", value,
                                       targets.empty() ? nullptr : targets.data(), targets.size(), key().c_str(),
                                       &result);
    }
};

TEST_F(MacroCalls, ArgumentRefusalsComeBeforeTheProject) {
    const quorl_macro_target good{"fx", "3", 0.0, 1.0};
    const quorl_macro_target noKey{"fx", "", 0.0, 1.0};
    const quorl_macro_target noDevice{nullptr, "3", 0.0, 1.0};
    quorl_project* p = project.get();
    // One revision serves the whole table, since no row commits; the last check compares against
    // it.
    const std::uint64_t b = revision();
    const char* macro = "Macro, name and key are required";
    const char* target = "Each macro target needs a device and a parameter";
    struct Case {
        const char* name;
        // The lambda takes the result record as its argument, so set and remove calls fit one
        // table and each row starts from a zeroed record.
        std::function<quorl_status(quorl_result*)> call;
        const char* message;
    };
    // Each row spoils one argument and keeps the others well formed, so the message can be put
    // down to that argument. A bad target gets a different text from a bad macro argument.
    const Case cases[] = {
        {"null targets with a count", [&](quorl_result* r) { return quorl_project_set_macro(p, b, "m", "M", 0.5, nullptr, 2, "k", r); }, macro},
        {"empty name", [&](quorl_result* r) { return quorl_project_set_macro(p, b, "m", "", 0.5, &good, 1, "k", r); }, macro},
        {"null id", [&](quorl_result* r) { return quorl_project_set_macro(p, b, nullptr, "M", 0.5, &good, 1, "k", r); }, macro},
        {"no project", [&](quorl_result* r) { return quorl_project_set_macro(nullptr, b, "m", "M", 0.5, &good, 1, "k", r); }, macro},
        {"empty parameter", [&](quorl_result* r) { return quorl_project_set_macro(p, b, "m", "M", 0.5, &noKey, 1, "k", r); }, target},
        {"null device", [&](quorl_result* r) { return quorl_project_set_macro(p, b, "m", "M", 0.5, &noDevice, 1, "k", r); }, target},
        {"remove: empty id", [&](quorl_result* r) { return quorl_project_remove_macro(p, b, "", "k", r); }, "Macro and key are required"},
        {"remove: null key", [&](quorl_result* r) { return quorl_project_remove_macro(p, b, "m", nullptr, r); }, "Macro and key are required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorl_result r{};
        EXPECT_EQ(c.call(&r), QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_STREQ(r.message, c.message);
        EXPECT_EQ(r.revision, 0u);
    }
    EXPECT_EQ(revision(), b);
}

TEST_F(MacroCalls, TheProjectJudgesValuesRangesAndTargets) {
    // NaN compares false with both limits, so a check written as "below 0 or above 1" would let it
    // through. It is tried as the value and as the end of a range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        quorl_macro_target target;
        const char* message;
    };
    // These arguments are all present and non-empty, so they pass the checks of the test above and
    // are judged by content. "trim" exists on the track, so its refusal is about the kind of
    // device, while "ghost" is refused for being absent.
    for (const Case& c : {Case{1.5, {"fx", "3", 0.0, 1.0}, "A macro's value is 0 to 1"},
                          Case{nan, {"fx", "3", 0.0, 1.0}, "A macro's value is 0 to 1"},
                          Case{0.5, {"fx", "gain", 0.0, 1.0}, "Plug-in parameters are named by their numeric ID"},
                          Case{0.5, {"fx", "3", -0.1, 1.0}, "A macro's range is 0 to 1"},
                          Case{0.5, {"fx", "3", 0.0, nan}, "A macro's range is 0 to 1"},
                          Case{0.5, {"ghost", "3", 0.0, 1.0}, "A macro's device does not exist"},
                          Case{0.5, {"trim", "3", 0.0, 1.0},
                               "Macros move plug-ins' parameters (Quorl's devices and hosted plug-ins)"}}) {
        SCOPED_TRACE(c.message);
        const std::uint64_t before = revision();
        EXPECT_EQ(set("m", c.value, {c.target}), QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(revision(), before);
    }
    // Each target would be valid alone. Their ranges differ, so a repeat is judged by device and
    // parameter, not by the whole target.
    EXPECT_EQ(set("m", 0.5, {{"fx", "3", 0.0, 1.0}, {"fx", "3", 0.2, 0.4}}), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "A macro moves each parameter once");
}

TEST_F(MacroCalls, SettingReplacesTheWholeMacroAndRemovingTakesItsAutomation) {
    // A macro may have no targets at all.
    ok(set("m", 0.25, {}));
    EXPECT_EQ(newestOrigin(), "native-ui.macro");
    // A second macro gives the order something to show: "m" is set twice more after it and must
    // still come first.
    ok(set("other", 0.0, {}));
    ok(set("m", 0.75, {{"fx", "3", 1.0, 0.0}, {"fx", "4", 0.2, 0.4}}));
    ok(set("m", 0.5, {{"fx", "7", 0.1, 0.9}}));
    auto macros = state().macros;
    // Four calls with two different ids leave two macros.
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[0].id.value(), "m") << "a replaced macro keeps its place";
    EXPECT_EQ(macros[0].value, 0.5);
    ASSERT_EQ(macros[0].targets.size(), 1u) << "the new list replaces the old one";
    EXPECT_EQ(macros[0].targets[0].key, "7");
    EXPECT_EQ(macros[0].targets[0].minimum, 0.1);

    ok(set("m", 0.5, {{"fx", "3", 1.0, 0.0}}));
    EXPECT_EQ(state().macros[0].targets[0].maximum, 0.0) << "an inverted range is kept";

    const quorl_automation_point points[] = {{0, 0.0, 0.0}, {960, 1.0, 0.0}};
    // Ties an automation lane to macro "m". The check that one lane exists gives the later check
    // for none its meaning.
    ok(quorl_project_set_automation_ex(project.get(), revision(), "lane", "@master", 6, "m", nullptr, points, 2,
                                       key().c_str(), &result));
    ASSERT_EQ(state().automation.size(), 1u);
    // Counted after the lane was added, so the single new entry below covers the macro and its
    // automation together.
    const std::uint64_t entries = quorl_project_history_count(project.get());
    ok(quorl_project_remove_macro(project.get(), revision(), "m", key().c_str(), &result));
    EXPECT_EQ(quorl_project_history_count(project.get()), entries + 1) << "one step";
    // The macro named "other" stays.
    EXPECT_EQ(state().macros.size(), 1u);
    EXPECT_TRUE(state().automation.empty());
    // The id is well formed but already gone, so this refusal comes from looking it up, not from
    // the argument check.
    EXPECT_EQ(quorl_project_remove_macro(project.get(), revision(), "m", key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Macro does not exist");
}

} // namespace
