#include "core/tags/FileTags.h"

#include <gtest/gtest.h>

#include <clocale>

#include <sys/stat.h>

#include "tests/core/tags/TagFixtures.h"

namespace quorl::tags {
namespace {

namespace fs = std::filesystem;

using testing::TagFolder;
using testing::writeFile;

domain::SongMetadata song(FieldMap fields) { return domain::SongMetadata{std::move(fields), {}}; }

TEST(Resolve, FillsTitleTempoAndLyricsOnlyWhereTheSongHasNoKey) {
    const FieldMap plain = resolve(song({}), "Demo", 120.0);
    EXPECT_EQ(plain.at("title"), std::vector<std::string>{"Demo"});
    EXPECT_EQ(plain.at("bpm"), std::vector<std::string>{"120"});

    EXPECT_FALSE(resolve(song({}), "", 0.0).contains("title"));
    EXPECT_FALSE(resolve(song({}), "", 0.0).contains("bpm"));
    EXPECT_EQ(resolve(song({{"title", {"Own"}}}), "Demo", 0).at("title"), std::vector<std::string>{"Own"});
    EXPECT_EQ(resolve(song({{"bpm", {"90"}}}), "", 120).at("bpm"), std::vector<std::string>{"90"});
    // A key with no values is still the song's own: the defaults leave it alone.
    EXPECT_TRUE(resolve(song({{"title", {}}}), "Demo", 0).at("title").empty());
    EXPECT_TRUE(resolve(song({{"bpm", {}}}), "", 120).at("bpm").empty());
}

TEST(Resolve, WritesTheShortestTempoTextWhateverTheLocale) {
    // A decimal-comma locale must not reach the tags ("128,5").
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // Where no such locale is installed the texts are checked in the C locale.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "fr_FR.UTF-8");
    EXPECT_EQ(resolve(song({}), "", 128.5).at("bpm").front(), "128.5");
    EXPECT_EQ(resolve(song({}), "", 120.0).at("bpm").front(), "120");
    EXPECT_EQ(resolve(song({}), "", 0.1).at("bpm").front(), "0.1");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_FALSE(resolve(song({}), "", std::nan("")).contains("bpm"));
    EXPECT_FALSE(resolve(song({}), "", -3).contains("bpm"));
}

TEST(Resolve, TurnsSyncedLyricsIntoPlainLyrics) {
    const FieldMap timed = resolve(song({{"syncedLyrics", {"[00:01.00]Hello\n[00:02.50]World"}}}), "", 0);
    EXPECT_EQ(timed.at("lyrics"), std::vector<std::string>{"Hello\nWorld"});
    EXPECT_FALSE(resolve(song({{"syncedLyrics", {"not timed"}}}), "", 0).contains("lyrics"));
    const FieldMap own = resolve(song({{"lyrics", {"Mine"}}, {"syncedLyrics", {"[00:01.00]Hello"}}}), "", 0);
    EXPECT_EQ(own.at("lyrics"), std::vector<std::string>{"Mine"});
}

TEST(StemFields, TitlesTheStemAndDropsWholeSongFields) {
    const FieldMap stem = stemFields({{"title", {"Song", "Other"}}, {"isrc", {"X"}}, {"lyrics", {"L"}},
                                      {"syncedLyrics", {"S"}}, {"artist", {"Ann"}}},
                                     "Bass");
    EXPECT_EQ(stem.at("title"), std::vector<std::string>{"Song (Bass)"});
    EXPECT_FALSE(stem.contains("isrc") || stem.contains("lyrics") || stem.contains("syncedLyrics"));
    EXPECT_EQ(stem.at("artist"), std::vector<std::string>{"Ann"});
    EXPECT_EQ(stemFields({}, "Bass").at("title"), std::vector<std::string>{"Bass"});
    EXPECT_EQ(stemFields({{"title", {""}}}, "Bass").at("title"), std::vector<std::string>{"Bass"});
}

TEST(Values, TreatsAnEmptyListAsAbsent) {
    const FieldMap fields{{"a", {}}, {"b", {"x"}}};
    EXPECT_EQ(values(fields, "a"), nullptr);
    EXPECT_EQ(values(fields, "missing"), nullptr);
    ASSERT_NE(values(fields, "b"), nullptr);
    EXPECT_EQ(values(fields, "b")->front(), "x");
}

TEST(UtcNow, IsAnIsoTimeWithoutZone) {
    const std::string now = utcNow();
    const std::string shape = "dddd-dd-ddTdd:dd:dd";
    ASSERT_EQ(now.size(), shape.size()) << now;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        EXPECT_EQ(shape[i] == 'd' ? (now[i] >= '0' && now[i] <= '9') : now[i] == shape[i], true) << now;
    }
}

class LoadPictures : public TagFolder {};

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png body";

TEST_F(LoadPictures, ReadsGoodPicturesAndNamesTheLastBadOne) {
    writeFile(file("cover.jpg"), kJpeg);
    writeFile(file("back.png"), kPng);
    writeFile(file("empty.jpg"), "");
    const std::vector<domain::MetadataPicture> list{
        {file("cover.jpg").string(), "image/jpeg", 3, "Front"},
        {file("missing.png").string(), "image/png", 4, ""},
        {file("back.png").string(), "image/png", 4, "Back"},
        {file("empty.jpg").string(), "image/jpeg", 0, ""},
    };
    std::vector<Picture> out;
    EXPECT_EQ(loadPictures(list, out), "Couldn't read the picture empty.jpg");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data, kJpeg);
    EXPECT_EQ(out[0].description, "Front");
    EXPECT_EQ(out[1].data, kPng);
    EXPECT_EQ(out[1].type, 4);
    EXPECT_EQ(out[1].mime, "image/png");
}

TEST_F(LoadPictures, RefusesWhatIsNotAPictureFile) {
    // Client-given paths: none of these may block the export, exhaust memory or be
    // embedded as a picture.
    ASSERT_EQ(::mkfifo(file("pipe.jpg").c_str(), 0600), 0);
    writeFile(file("key.pem"), "-----BEGIN PRIVATE KEY-----");
    writeFile(file("png-as-jpeg.jpg"), kPng);
    writeFile(file("odd.gif"), "GIF89a");
    {
        std::ofstream big(file("huge.png"), std::ios::binary);
        big.write(kPng.data(), static_cast<std::streamsize>(kPng.size()));
    }
    fs::resize_file(file("huge.png"), (16u << 20) + 1); // sparse: one byte over the limit
    fs::copy_file(file("huge.png"), file("limit.png"));
    fs::resize_file(file("limit.png"), 16u << 20);
    struct Case { std::string name; std::string mime; };
    for (const Case& c : {Case{"pipe.jpg", "image/jpeg"}, Case{"key.pem", "image/jpeg"},
                          Case{"png-as-jpeg.jpg", "image/jpeg"}, Case{"odd.gif", "image/gif"},
                          Case{"huge.png", "image/png"}}) {
        std::vector<Picture> out;
        const domain::MetadataPicture picture{file(c.name).string(), c.mime, 3, ""};
        EXPECT_EQ(loadPictures({&picture, 1}, out), "Couldn't read the picture " + c.name);
        EXPECT_TRUE(out.empty()) << c.name;
    }
    std::vector<Picture> out;
    const domain::MetadataPicture limit{folder_.string() + "/limit.png", "image/png", 3, ""};
    EXPECT_EQ(loadPictures({&limit, 1}, out), "");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data.size(), 16u << 20);
    std::vector<Picture> none;
    const domain::MetadataPicture folderPicture{folder_.string(), "image/png", 3, ""};
    EXPECT_NE(loadPictures({&folderPicture, 1}, none), "");
}

} // namespace
} // namespace quorl::tags
