/*
 * Checks both directions of a draft: stored lists of values become one editable text per field,
 * and edited texts become lists again. A save takes three inputs: the edited draft, the draft as
 * it was opened, and the metadata as it stands now. Comparing the two drafts tells which fields
 * the user touched, so only those overwrite the current metadata. A text that cannot be parsed
 * yields no metadata at all and sets a message instead.
 */
#include <gtest/gtest.h>

#include "studio/model/export/SongInfoDraft.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorl::studio::SongInfoDraft;
using quorl::studio::SongMetadata;
using Fields = std::map<std::string, std::vector<std::string>>;

SongMetadata metadata(Fields fields) {
    SongMetadata m;
    m.fields = std::move(fields);
    return m;
}

// The fields after editing one text of a draft opened on `start`; none with the problem.
struct Saved {
    std::optional<Fields> fields;
    std::optional<std::string> problem;
};
// The same `start` serves as the opened and the current metadata, so no concurrent change plays a
// part here. The key "custom" selects the text holding all own fields; other keys name a single
// table field.
Saved saveEdit(const Fields& start, const std::string& key, const std::string& text) {
    const SongInfoDraft original(metadata(start));
    SongInfoDraft edited = original;
    if (key == "custom") edited.custom = text;
    else edited.text[key] = text;
    Saved out;
    const auto merged = edited.applied(metadata(start), original, out.problem);
    if (merged) out.fields = merged->fields;
    return out;
}

const std::string creditsProblem = "Write credits as role: name, with semicolons between them";
const std::string customProblem = "Write your own fields as NAME = value, one a line";

// How a list becomes a text depends on the field. Artists are joined with "; ". Performers are
// stored flat as role, name, role, name, so the trailing "drums" without a name is dropped. A
// title shows its first value only. An empty list still gets an empty text, while a key outside
// the table appears in neither text.
TEST(SongInfoDraft, TextsByKind) {
    const SongInfoDraft draft(metadata({{"artist", {"A", "B"}},
                                        {"performers", {"guitar", "first player", "drums"}},
                                        {"title", {"Night", "ignored"}},
                                        {"comment", {}},
                                        {"notAField", {"x"}},
                                        {"custom:b", {"2"}},
                                        {"custom:a", {"1"}},
                                        {"custom:x", {"1", "2"}},
                                        {"custom:empty", {}}}));
    EXPECT_EQ(draft.text, (std::map<std::string, std::string>{
                              {"artist", "A; B"}, {"performers", "guitar: first player"}, {"title", "Night"}, {"comment", ""}}));
    // Own fields come out ordered by name, one a line, first value only. The line for an empty
    // field keeps its trailing space, because "NAME =" without it is refused when read back.
    EXPECT_EQ(draft.custom, "a = 1\nb = 2\nempty = \nx = 1");
    EXPECT_EQ(SongInfoDraft(metadata({{"performers", {"guitar"}}})).text.at("performers"), "");
    EXPECT_EQ(SongInfoDraft(metadata({})).custom, "");
}

TEST(SongInfoDraft, ValuesFromTexts) {
    struct Case {
        const char* key;
        const char* text;
        std::optional<std::vector<std::string>> values; // none: the field is removed
    };
    for (const Case& c : {
             // Artists are split at semicolons, trimmed (no-break and ideographic spaces included)
             // and blank pieces dropped, so "A; ; B; " gives A and B, and " ; " gives nothing and
             // removes the field. A credit splits at its first colon, so "first player: lead"
             // stays whole as the name. Titles and lyrics keep their spaces and line breaks.
             Case{"artist", "A; ; B; ", std::vector<std::string>{"A", "B"}},
             Case{"artist", " ; ", std::nullopt},
             Case{"artist", "\u00a0A\u3000;\tB", std::vector<std::string>{"A", "B"}},
             Case{"performers", "guitar: first player; drums: second player",
                  std::vector<std::string>{"guitar", "first player", "drums", "second player"}},
             Case{"performers", "vocals: first player: lead", std::vector<std::string>{"vocals", "first player: lead"}},
             Case{"performers", "", std::nullopt},
             Case{"title", "  Night  ", std::vector<std::string>{"  Night  "}},
             Case{"title", "", std::nullopt},
             Case{"lyrics", "line one\nline two\n", std::vector<std::string>{"line one\nline two\n"}},
         }) {
        SCOPED_TRACE(std::string(c.key) + " \"" + c.text + "\"");
        // The field starts out present, so a removal can be seen. No case text may equal the text
        // these two values open with, or it would count as untouched and never be parsed.
        const Saved saved = saveEdit({{c.key, {"role", "name"}}}, c.key, c.text);
        ASSERT_TRUE(saved.fields.has_value()) << saved.problem.value_or("");
        if (c.values) EXPECT_EQ(saved.fields->at(c.key), *c.values);
        else EXPECT_FALSE(saved.fields->contains(c.key));
    }
    // Credits are stricter than artists: each piece needs both a role and a name, so the trailing
    // "; " that is harmless for artists is refused here. Only a wholly empty text means removal.
    for (const char* text : {"guitar first player", "guitar:", ": first player", "guitar: first player; ", " : x"}) {
        SCOPED_TRACE(text);
        const Saved saved = saveEdit({{"performers", {"a", "b"}}}, "performers", text);
        EXPECT_FALSE(saved.fields.has_value());
        EXPECT_EQ(saved.problem, creditsProblem);
    }
}

TEST(SongInfoDraft, OwnFields) {
    struct Case {
        const char* text;
        Fields own;
    };
    for (const Case& c : {
             // A line splits at its first " = ", so "A = b = c" names A with the value "b = c".
             // Nothing after the separator stores one empty value and does not remove the field.
             // Blank lines are skipped, and of two lines with one name the later wins.
             Case{"MOOD = calm", {{"custom:MOOD", {"calm"}}}},
             Case{"A = b = c", {{"custom:A", {"b = c"}}}},
             Case{"MOOD = ", {{"custom:MOOD", {""}}}},
             Case{"\n  \nX = 1\n\t\nX = 2\n", {{"custom:X", {"2"}}}},
             Case{"", {}},
         }) {
        SCOPED_TRACE(c.text);
        const Saved saved = saveEdit({{"custom:OLD", {"1"}}, {"title", {"T"}}}, "custom", c.text);
        ASSERT_TRUE(saved.fields.has_value());
        Fields expected = c.own;
        expected["title"] = {"T"};
        EXPECT_EQ(*saved.fields, expected) << "the old own fields are replaced";
    }
    // The separator includes both spaces, so "MOOD =" fails although "MOOD = " passes; a missing
    // name fails too.
    for (const char* text : {"MOOD =", " = calm", "MOOD"}) {
        SCOPED_TRACE(text);
        const Saved saved = saveEdit({}, "custom", text);
        EXPECT_FALSE(saved.fields.has_value());
        EXPECT_EQ(saved.problem, customProblem);
    }
}

TEST(SongInfoDraft, MergingKeepsWhatOthersChangedUnlessEditedToo) {
    const SongMetadata opened = metadata({{"title", {"Old"}}, {"album", {"First"}}, {"custom:MOOD", {"calm"}}});
    const SongInfoDraft original(opened);
    // Meanwhile another client changed the album, added an own field and a key the table lacks.
    SongMetadata now = opened;
    now.fields["album"] = {"Second"};
    now.fields["custom:ADDED"] = {"yes"};
    now.fields["private"] = {"kept"};
    // A draft holds no pictures, so the merge has to take them from the current metadata, not from
    // what was opened.
    SongMetadata::Picture cover;
    cover.path = "/covers/a.png";
    cover.type = 3;
    now.pictures.push_back(cover);

    SongInfoDraft edited = original;
    edited.text["title"] = "New";
    std::optional<std::string> problem;
    auto merged = edited.applied(now, original, problem);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->fields, (Fields{{"title", {"New"}},
                                      {"album", {"Second"}},
                                      {"custom:MOOD", {"calm"}},
                                      {"custom:ADDED", {"yes"}},
                                      {"private", {"kept"}}}));
    EXPECT_EQ(merged->pictures, now.pictures);
    EXPECT_FALSE(problem.has_value());

    // An edited album wins over the concurrent change; clearing the title removes it.
    edited.text["album"] = "Mine";
    // The original draft still has a title text, so a missing entry compares as a change and is
    // handled like an emptied text.
    edited.text.erase("title");
    merged = edited.applied(now, original, problem);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->fields.at("album"), std::vector<std::string>{"Mine"});
    EXPECT_FALSE(merged->fields.contains("title"));

    // An untouched draft gives back the current fields as they are.
    merged = original.applied(now, original, problem);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->fields, now.fields);

    // A malformed own-field text is found only after the table fields, and stops the merge.
    edited.custom = "broken";
    // The album edit in this draft is valid, yet nothing is returned: a merge is all or nothing.
    EXPECT_FALSE(edited.applied(now, original, problem).has_value());
    EXPECT_EQ(problem, customProblem);
}

} // namespace
