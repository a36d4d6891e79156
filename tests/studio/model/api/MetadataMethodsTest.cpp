// The song's tags through the API: the field table, values by kind, custom fields and
// pictures, each change one step over the real session and engine.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include <filesystem>
#include <fstream>

#include "studio/model/engine/Engine.h"

namespace apitest {
namespace {

// Each test sends requests through the API's project.metadata methods and then checks three
// places: the reply, the tags held in the session's state, and the count and label of the edit
// steps. Small files written into the fixture's folder stand in for pictures, because a picture is
// given by its path. Refused requests are compared by their full message, and the step count taken
// beforehand must still hold afterwards. Within a test the edits build on one another, so moving a
// call changes what the later checks see.
class MetadataMethods : public EditMethodsFixture {
protected:
    // A file that begins with `head`, `size` bytes long (sparse past the head).
    std::string file(const std::string& name, const std::string& head, std::uintmax_t size = 0) {
        const std::filesystem::path path = std::filesystem::path(socketFolder / "") / name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the file is resized.
        std::ofstream(path, std::ios::binary) << head;
        // This only ever lengthens the file; the default size of 0 leaves just the head.
        if (size > head.size()) std::filesystem::resize_file(path, size);
        return path.string();
    }
    // The eight signature bytes are followed by filler, 40 bytes in all. That is no decodable
    // image, so tests built on it rely on the API accepting a picture without decoding it.
    std::string png(const std::string& name) { return file(name, "\x89PNG\r\n\x1a\n" + std::string(32, 'p')); }
    json fields() { return ok("project.metadata", json::object()).at("fields"); }
};

TEST_F(MetadataMethods, TheFieldTableDescribesEveryField) {
    const json table = ok("project.metadataFields", json::object());
    const auto& engine = quorl::studio::Engine::metadataFields();
    ASSERT_EQ(table.size(), engine.size());
    // A format without a counterpart for the field still has its key, with null as the value, as
    // bwf has here.
    EXPECT_EQ(table.front(), (json{{"key", "title"}, {"kind", "text"}, {"section", "song"}, {"id3", "TIT2"},
                                   {"mp4", "\u00A9nam"}, {"riff", "INAM"}, {"aiff", "NAME"}, {"bwf", nullptr}}));
    // Rows come in the engine's own order. The size assertion above must stop the test first, or a
    // short table would be indexed past its end.
    for (std::size_t i = 0; i < engine.size(); ++i) EXPECT_EQ(table[i].at("key"), engine[i].key);
    // A project with no tags set still reports every field, so clients can rely on each key being
    // there.
    EXPECT_EQ(fields().size(), engine.size());
}

TEST_F(MetadataMethods, ValuesAreReadAndReportedByTheirKind) {
    struct Case {
        const char* key;
        json given;
        json reported;
    };
    // Given and reported values differ where the kind converts: a single text becomes a list of
    // one for artist, the text "7" becomes the number 7, and 1 becomes true for compilation.
    const Case cases[]{
        {"title", "Song", "Song"},
        {"artist", "One", json::array({"One"})},
        {"genre", json::array({"Pop", "Rock"}), json::array({"Pop", "Rock"})},
        {"trackNumber", 120, 120},
        {"trackNumber", "7", 7},
        {"bpm", 92.5, 92.5},
        {"compilation", 1, true},
        {"gapless", false, false},
    };
    for (const Case& c : cases) {
        const json reply = ok("project.setMetadata", {{"fields", {{c.key, c.given}}}});
        EXPECT_EQ(reply.at("fields").at(c.key), c.reported) << c.key << " " << c.given;
        expectPositioned(reply);
    }
    // State keeps every value as a list of texts, so true is held as "1". It is still there after
    // the later gapless edit, which shows that fields a call doesn't name are kept.
    EXPECT_EQ(session->state().metadata.fields.at("compilation"), std::vector<std::string>{"1"});
    EXPECT_EQ(head().label, "Song Info");
    EXPECT_EQ(head().origin, "api:ci");

    // Custom fields live in the same map as the built-in ones, under the prefix "custom:", but are
    // reported apart and without it. Null removes one.
    const json custom = ok("project.setMetadata", {{"custom", {{"Mix", "v2"}}}});
    EXPECT_EQ(custom.at("custom"), (json{{"Mix", "v2"}}));
    EXPECT_EQ(session->state().metadata.fields.at("custom:Mix"), std::vector<std::string>{"v2"});
    EXPECT_EQ(ok("project.setMetadata", {{"custom", {{"Mix", nullptr}}}}).at("custom"), json::object());

    // A refused call names what is wrong and changes nothing.
    const std::size_t before = steps();
    struct Refusal {
        json params;
        std::string message;
    };
    // Most rows fail on the kind of the JSON value. "7a" gets further, since text is allowed for a
    // number, and fails only when the engine reads it. The last row pairs a valid title with a bad
    // replace flag, so it also shows that nothing is applied before the whole call is checked.
    const Refusal refusals[]{
        {{{"fields", {{"compilation", "yes"}}}}, "invalidParams: \u201Ccompilation\u201D must be true or false"},
        {{{"fields", {{"title", 5}}}}, "invalidParams: \u201Ctitle\u201D must be text"},
        {{{"fields", {{"genre", json::array({1})}}}}, "invalidParams: \u201Cgenre\u201D must be text or an array of text"},
        {{{"fields", {{"trackNumber", json::array({7})}}}}, "invalidParams: \u201CtrackNumber\u201D must be a number"},
        {{{"fields", {{"trackNumber", "$nan"}}}}, "invalidParams: \u201CtrackNumber\u201D must be a number"},
        {{{"fields", {{"nope", "x"}}}},
         "invalidParams: There's no metadata field called \u201Cnope\u201D; project.metadataFields lists them"},
        {{{"fields", "x"}}, "invalidParams: \u201Cfields\u201D must be an object of keys and values"},
        {{{"custom", {{"Mix", 2}}}}, "invalidParams: Custom field \u201CMix\u201D must be text or null"},
        {{{"fields", {{"trackNumber", "7a"}}}},
         "invalidParams: trackNumber should be a whole number from 1 to 65535"}, // the engine's own check
        {{{"title", "x"}, {"fields", {{"title", "Other"}}}, {"replace", "yes"}},
         "invalidParams: \u201Creplace\u201D must be true or false"},
    };
    for (const Refusal& r : refusals) {
        json params = r.params;
        nanify(params);
        // Only the last row has a title at the top level; the one inside its fields stays and must
        // not reach the project.
        params.erase("title");
        EXPECT_EQ(refusal("project.setMetadata", params), r.message) << r.params;
    }
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(fields().at("title"), "Song");
}

TEST_F(MetadataMethods, AnUnsetTitleFallsBackToTheDocumentsName) {
    const std::string saved = (std::filesystem::path(socketFolder / "") / "Night Drive.quorl").string();
    // Writing the document gives it the name that the title falls back to, without folder or
    // extension.
    ASSERT_TRUE(session->write(saved));
    ok("project.setMetadata", {{"fields", {{"title", "Set"}}}});
    json reply = ok("project.setMetadata", {{"fields", {{"title", nullptr}}}});
    EXPECT_EQ(reply.at("fields").at("title"), nullptr);
    EXPECT_EQ(reply.at("fallbacks").at("title"), "Night Drive");
    // An unset bpm falls back to the tempo of the session's clock.
    EXPECT_EQ(reply.at("fallbacks").at("bpm"), session->state().clock.tempo());
    reply = ok("project.setMetadata", {{"fields", {{"title", "Set"}, {"bpm", 100}}}});
    // Fallbacks are listed only for unset fields. With title and bpm set the object is empty
    // although other fields are unset, so here only those two have one.
    EXPECT_EQ(reply.at("fallbacks"), json::object());

    // Nothing asked: nothing changes and no step is made.
    const std::size_t before = steps();
    reply = ok("project.setMetadata", json::object());
    EXPECT_EQ(steps(), before);
    expectPositioned(reply);
}

TEST_F(MetadataMethods, PicturesAreCheckedAndReplacedAsAWhole) {
    const std::string cover = png("cover.png");
    const std::string jpeg = file("back.jpg", "\xFF\xD8\xFF\xE0" + std::string(16, 'j'));
    // The type is given in three ways: left out, which means front; as the number 4, which is
    // reported as back; and by name. One file may appear twice.
    json reply = ok("project.setMetadata", {{"pictures", json::array({{{"path", cover}, {"description", "Cover"}},
                                                                       {{"path", jpeg}, {"type", 4}},
                                                                       {{"path", cover}, {"type", "bandLogo"}}})}});
    EXPECT_EQ(reply.at("pictures"),
              (json::array({{{"path", cover}, {"mime", "image/png"}, {"description", "Cover"}, {"type", "front"}, {"found", true}},
                            {{"path", jpeg}, {"mime", "image/jpeg"}, {"description", ""}, {"type", "back"}, {"found", true}},
                            {{"path", cover}, {"mime", "image/png"}, {"description", ""}, {"type", "bandLogo"}, {"found", true}}})));
    EXPECT_EQ(session->state().metadata.pictures.at(2).type, 19);

    ok("project.setMetadata", {{"fields", {{"title", "Kept"}}}});
    EXPECT_EQ(session->state().metadata.pictures.size(), 3u); // absent: the pictures stay

    const std::size_t before = steps();
    // A name's position in this list is its number, counted from 0: front is 3 and bandLogo 19,
    // the value checked in the state above.
    const std::string names =
        "other, fileIcon, otherFileIcon, front, back, leaflet, media, leadArtist, artist, conductor, band, composer, "
        "lyricist, recordingLocation, duringRecording, duringPerformance, screenCapture, fish, illustration, "
        "bandLogo, publisherLogo";
    // One byte more than 32 MB (33554432 bytes), the smallest size that is refused.
    const std::string huge = file("huge.png", "\x89PNG\r\n\x1a\n", 33554433);
    const std::string text = file("notes.txt", "just words");
    struct Refusal {
        json picture;
        std::string message;
    };
    // Each bad picture follows a good one and comes with a new title, so a call applied in part
    // would show up in the step count or in the title.
    for (const Refusal& r : std::vector<Refusal>{
             {{{"path", cover}, {"type", "cover"}}, "invalidParams: type is one of " + names},
             {{{"path", cover}, {"type", 40}}, "invalidParams: A picture's type is 0 to 20 (3 is the front cover)"},
             {{{"path", ""}}, "invalidParams: Each picture needs a path"},
             {{{"type", 3}}, "invalidParams: Each picture needs a path"},
             {{{"path", "cover.png"}}, "invalidParams: A picture's path must be absolute"},
             {{{"path", cover + ".gone"}}, "notFound: No such picture: " + cover + ".gone"},
             {{{"path", huge}}, "invalidParams: Pictures are at most 32 MB: " + huge},
             {{{"path", text}}, "invalidParams: Pictures are JPEG or PNG: " + text},
         })
        EXPECT_EQ(refusal("project.setMetadata",
                          {{"fields", {{"title", "Lost"}}}, {"pictures", json::array({{{"path", cover}}, r.picture})}}),
                  r.message)
            << r.picture;
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(fields().at("title"), "Kept");

    EXPECT_TRUE(ok("project.setMetadata", {{"pictures", json::array()}}).at("pictures").empty());
    // Puts a picture back so that the null below has something to clear; null and an empty list do
    // the same.
    ok("project.setMetadata", {{"pictures", json::array({{{"path", cover}}})}});
    EXPECT_TRUE(ok("project.setMetadata", {{"pictures", nullptr}}).at("pictures").empty());

    // replace: everything goes, in one step.
    ok("project.setMetadata", {{"pictures", json::array({{{"path", cover}}})}, {"custom", {{"A", "b"}}}});
    const std::size_t last = steps();
    // Without replace, unnamed parts are kept; with it they are emptied, here the title, the
    // custom field and the picture together.
    reply = ok("project.setMetadata", {{"replace", true}});
    EXPECT_EQ(steps(), last + 1);
    EXPECT_EQ(head().label, "Song Info");
    EXPECT_TRUE(session->state().metadata.fields.empty());
    EXPECT_TRUE(session->state().metadata.pictures.empty());
    std::filesystem::remove(cover);
    ok("project.setMetadata", {{"pictures", json::array({{{"path", jpeg}}})}});
    EXPECT_EQ(ok("project.metadata", json::object()).at("pictures").at(0).at("found"), true);
}

} // namespace
} // namespace apitest
