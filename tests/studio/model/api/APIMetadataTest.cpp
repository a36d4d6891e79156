// Song metadata over the API against the engine's real field table: each kind's accepted and
// shown forms, the messages, the picture files (signatures, the size limit, paths, a FIFO,
// a deleted file) and the metadata object with its fallbacks.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include <sys/stat.h>

#include <fstream>

#include "studio/model/api/APIProjection.h"
#include "studio/model/engine/Engine.h"

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// Returns "accepted" when nothing is thrown, so a refusal that fails to happen shows up as a plain
// difference in the comparison. Only APIError is caught; any other exception still fails the test
// as itself.
template <typename Read>
std::string refusalOf(Read&& read) {
    try {
        read();
        return "accepted";
    } catch (const APIError& error) {
        return std::string(APIError::name(error.kind)) + ": " + error.message;
    }
}

// The key has to be one from the engine's table, since the result is a reference to that entry.
// The check is an EXPECT because gtest's ASSERT can't be used in a function that returns a value.
const MetadataField& field(const std::string& key) {
    const auto& table = Engine::metadataFields();
    const auto found = std::find_if(table.begin(), table.end(), [&](const MetadataField& f) { return f.key == key; });
    EXPECT_NE(found, table.end()) << key;
    return *found;
}

TEST(MetadataKinds, EachKindStoresAndShowsItsOwnForm) {
    struct Case {
        std::string key;
        json sent;
        std::vector<std::string> stored;
        json shown;
    };
    // Null stores no values and shows null, while empty text stores one empty value and shows "".
    // Numbers are kept as text, so "7a" survives and is shown as text, where "-12" comes back as
    // the number -12. A single text for a list field becomes a list of one, and a performer is
    // flattened to role then name, dropping the unknown "x".
    const std::vector<Case> cases{
        {"title", nullptr, {}, nullptr},
        {"title", "", {""}, ""},
        {"composer", "Ann", {"Ann"}, json::array({"Ann"})},
        {"composer", json::array(), {}, nullptr},
        {"language", json::array({"en", "fr"}), {"en", "fr"}, json::array({"en", "fr"})},
        {"trackNumber", 7, {"7"}, 7},
        {"trackNumber", "7a", {"7a"}, "7a"},
        {"trackNumber", "-12", {"-12"}, -12},
        {"bpm", 120.5, {"120.5"}, 120.5},
        {"bpm", 120, {"120"}, 120.0},
        {"bpm", true, {"1"}, 1.0},
        {"bpm", "fast", {"fast"}, "fast"},
        {"compilation", true, {"1"}, true},
        {"compilation", 0, {"0"}, false},
        {"performers", json::parse(R"([{"role": "drums", "name": "Bo", "x": 1}])"), {"drums", "Bo"},
         json::parse(R"([{"role": "drums", "name": "Bo"}])")},
    };
    for (const Case& c : cases) {
        const MetadataField& f = field(c.key);
        const auto stored = f.storedValues(c.sent);
        EXPECT_EQ(stored, c.stored) << c.key << " " << c.sent.dump();
        // Reads back the values just stored, so each row is a round trip and not two separate
        // checks. nlohmann compares 120 and 120.0 as equal, so the bpm rows check the value and
        // not the number type.
        EXPECT_EQ(f.jsonValue(&stored), c.shown) << c.key << " " << c.sent.dump();
    }
    // Performers are read in pairs. Three values make one whole pair, and the leftover "bass", a
    // role with no name, isn't shown.
    const std::vector<std::string> three{"drums", "Bo", "bass"};
    EXPECT_EQ(field("performers").jsonValue(&three), json::parse(R"([{"role": "drums", "name": "Bo"}])"));
    // A null pointer stands for a field that the song doesn't have, and shows the same as one with
    // no values.
    EXPECT_EQ(field("title").jsonValue(nullptr), json(nullptr));

    // Matched by position with the messages below, so a row added here needs its message at the
    // same index. A flag takes true or 0 but not the text "true", and a performer without a name
    // is refused rather than stored as half a pair.
    const std::vector<std::pair<std::string, json>> refused{
        {"compilation", "true"}, {"title", 5}, {"composer", json::array({1})}, {"trackNumber", json::object()},
        {"performers", json::parse(R"([{"role": "drums"}])")}, {"performers", "Bo"}};
    const std::vector<std::string> messages{
        "invalidParams: \u201Ccompilation\u201D must be true or false", "invalidParams: \u201Ctitle\u201D must be text",
        "invalidParams: \u201Ccomposer\u201D must be text or an array of text",
        "invalidParams: \u201CtrackNumber\u201D must be a number",
        "invalidParams: \u201Cperformers\u201D must be an array of {role, name}",
        "invalidParams: \u201Cperformers\u201D must be an array of {role, name}"};
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(refusalOf([&] { field(refused[i].first).storedValues(refused[i].second); }), messages[i]);

    const json description = field("title").json();
    // Pins the number of keys in a field's description; a field with no counterpart in some format
    // keeps that key with null instead of leaving it out.
    EXPECT_EQ(description.size(), 8u);
    EXPECT_EQ(description.at("kind"), "text");
    EXPECT_EQ(description.at("bwf"), json(nullptr));
    EXPECT_EQ(description.at("id3"), "TIT2");
}

TEST(MetadataRequests, FieldsAndCustomAreCheckedWhole) {
    // Null turns into an empty list, which means remove. Custom names get the "custom:" prefix, so
    // they can share one map with the engine's fields without clashing.
    const auto changes = SongMetadata::requested(
        json::parse(R"({"fields": {"title": "Song", "composer": null}, "custom": {"mood": "calm", "old": null}})"));
    const std::map<std::string, std::vector<std::string>> expected{
        {"title", {"Song"}}, {"composer", {}}, {"custom:mood", {"calm"}}, {"custom:old", {}}};
    EXPECT_EQ(changes, expected);
    SongMetadata song;
    song.fields = {{"composer", {"Ann"}}, {"custom:old", {"x"}}, {"genre", {"Pop"}}};
    // Applying merges instead of replacing: composer and custom:old have empty lists and go, title
    // and custom:mood are added, and genre, which the request doesn't mention, stays.
    song.apply(changes);
    const std::map<std::string, std::vector<std::string>> merged{
        {"title", {"Song"}}, {"custom:mood", {"calm"}}, {"genre", {"Pop"}}};
    EXPECT_EQ(song.fields, merged);

    // In the first row the good title doesn't save the request: one unknown key refuses it whole,
    // so nothing can be half applied.
    const std::vector<std::pair<json, std::string>> cases{
        {json::parse(R"({"fields": {"title": "ok", "colour": "red"}})"),
         "invalidParams: There's no metadata field called \u201Ccolour\u201D; project.metadataFields lists them"},
        {json::parse(R"({"fields": ["title"]})"), "invalidParams: \u201Cfields\u201D must be an object of keys and values"},
        {json::parse(R"({"custom": {"n": 1}})"), "invalidParams: Custom field \u201Cn\u201D must be text or null"},
        {json::parse(R"({"custom": "x"})"), "invalidParams: \u201Ccustom\u201D must be an object of names and text"},
    };
    for (const auto& [params, message] : cases)
        EXPECT_EQ(refusalOf([&] { SongMetadata::requested(params); }), message) << params.dump();
}

class MetadataPictures : public EditMethodsFixture {
protected:
    // Pads with zeros up to the given size when that is larger than the content; the default of 0
    // writes the bytes as they are. The stream closes on return, so the file is complete before
    // anyone reads it.
    std::string write(const std::string& name, std::string bytes, std::size_t size = 0) {
        const std::string path = folder / name;
        std::ofstream out(path, std::ios::binary);
        if (size > bytes.size()) bytes.resize(size, '\0');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Wraps one picture in the array that the request expects, with any further keys taken from
    // extra.
    static json one(const std::string& path, json extra = json::object()) {
        extra["path"] = path;
        return json::array({extra});
    }
    apitest::TempFolder folder;
};

TEST_F(MetadataPictures, FilesAreReadAndCheckedWhenNamed) {
    // These eight bytes are the PNG signature, and the file holds nothing else. That it is
    // accepted shows that pictures are recognised by how they begin and aren't decoded.
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    const std::string png_ = write("cover.png", png);
    const std::string jpeg = write("back.jpg", std::string("\xFF\xD8\xFF\xE0", 4));
    // 32 * 1024 * 1024 is 33,554,432, so this file is exactly at the limit and accepted, and the
    // next is one byte over and refused. Both start with a good signature, so only the size can
    // make the difference.
    const std::string largest = write("large.png", png, 33'554'432);
    const std::string over = write("over.png", png, 33'554'433);
    const std::string text = write("notes.txt", "hello");
    const std::string fifo = folder / "pipe";
    // Nothing ever writes to this pipe, so a plain open for reading would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Covers the three ways to give a type: left out it becomes front, 3; a name is looked up, so
    // "back" gives 4; a number is kept as sent.
    const auto pictures = SongMetadata::requestedPictures(
        json::array({{{"path", png_}, {"description", "Cover"}}, {{"path", jpeg}, {"type", "back"}}, {{"path", largest}, {"type", 21}}}));
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].mimeType, "image/png");
    EXPECT_EQ(pictures[0].type, 3);
    EXPECT_EQ(pictures[0].description, "Cover");
    EXPECT_EQ(pictures[1].mimeType, "image/jpeg");
    EXPECT_EQ(pictures[1].type, 4);
    EXPECT_EQ(pictures[2].type, 21);
    // Null and an empty array both mean no pictures, and neither is an error.
    EXPECT_TRUE(SongMetadata::requestedPictures(nullptr).empty());
    EXPECT_TRUE(SongMetadata::requestedPictures(json::array()).empty());

    const std::string names =
        "other, fileIcon, otherFileIcon, front, back, leaflet, media, leadArtist, artist, conductor, band, composer, "
        "lyricist, recordingLocation, duringRecording, duringPerformance, screenCapture, fish, illustration, bandLogo, "
        "publisherLogo";
    // The home folder is filled in before the file is looked for, so the message shows the full
    // path; this row needs HOME to be set. "Front" is refused because type names are matched with
    // their case.
    const std::vector<std::pair<json, std::string>> cases{
        {one(over), "invalidParams: Pictures are at most 32 MB: " + over},
        {one(text), "invalidParams: Pictures are JPEG or PNG: " + text},
        {one("cover.png"), "invalidParams: A picture's path must be absolute"},
        {one("~/quorl-no-such-picture.png"), "notFound: No such picture: " + std::string(std::getenv("HOME")) + "/quorl-no-such-picture.png"},
        {one(fifo), "notFound: No such picture: " + fifo}, // never opened for blocking reads
        {one(folder / "gone.png"), "notFound: No such picture: " + (folder / "gone.png")},
        {one(png_, {{"type", "Front"}}), "invalidParams: type is one of " + names},
        {json::array({json::object()}), "invalidParams: Each picture needs a path"},
        {json::array({png_}), "invalidParams: \u201Cpictures\u201D must be an array of {path, type?, description?}, or null"},
        {json("x"), "invalidParams: \u201Cpictures\u201D must be an array of {path, type?, description?}, or null"},
    };
    for (const auto& [value, message] : cases)
        EXPECT_EQ(refusalOf([&] { SongMetadata::requestedPictures(value); }), message) << value.dump();
}

TEST_F(MetadataPictures, TheMetadataObjectShowsEveryFieldCustomPicturesAndFallbacks) {
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    const std::string kept = write("kept.png", png);
    const std::string gone = write("gone.png", png);
    SongMetadata song;
    song.fields = {{"composer", {"Ann"}}, {"custom:mood", {"calm"}}};
    // Both files must still exist here, because naming a picture reads and checks it. The second
    // is deleted only after the song has been stored, which is the case the found flag is for.
    song.pictures = SongMetadata::requestedPictures(json::array({{{"path", kept}}, {{"path", gone}, {"type", "fish"}}}));
    ASSERT_TRUE(session->setMetadata(song));
    std::filesystem::remove(gone);

    const json shown = APIProjection(*session).metadata();
    // Every field in the engine's table is listed, set or not, so a reader can tell an unset field
    // (null) from one that doesn't exist.
    EXPECT_EQ(shown.at("fields").size(), Engine::metadataFields().size());
    EXPECT_EQ(shown.at("fields").at("composer"), json::array({"Ann"}));
    EXPECT_EQ(shown.at("fields").at("title"), json(nullptr));
    // The "custom:" prefix belongs to the storage and is taken off again here.
    EXPECT_EQ(shown.at("custom"), json({{"mood", "calm"}}));
    ASSERT_EQ(shown.at("pictures").size(), 2u);
    EXPECT_EQ(shown.at("pictures")[0], json({{"path", kept}, {"mime", "image/png"}, {"description", ""}, {"type", "front"}, {"found", true}}));
    EXPECT_EQ(shown.at("pictures")[1].at("type"), "fish");
    // The picture whose file has gone keeps its place and type in the list and is only marked as
    // not found.
    EXPECT_EQ(shown.at("pictures")[1].at("found"), false);
    // An untitled document has no title to fall back on; the tempo stands in for the bpm.
    EXPECT_EQ(shown.at("fallbacks"), json({{"bpm", session->state().clock.tempo()}}));
}

} // namespace
