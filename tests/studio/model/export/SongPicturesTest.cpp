/*
 * Runs picture reading and cover selection against real files, then checks the small lookups on
 * tags. Reading a picture gives either the picture or a failure, judged from the kind of file, its
 * size and its first bytes. The session's cover call keeps a usable file where it is, converts
 * other images to PNG in the recordings folder, and otherwise returns nothing and posts a notice.
 * Tests compare those notices word for word, so rewording one means changing it here too.
 */
#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using quorl::studio::MetadataField;
using quorl::studio::SongMetadata;
using Picture = SongMetadata::Picture;

class SongPictures : public RecoveryFixture {
protected:
    void SetUp() override {
        make();
        recordNotices();
    }
    // A file of `size` bytes beginning with `head` (the rest a hole, so large files cost nothing).
    std::string file(const std::string& name, const std::string& head, std::int64_t size = -1) {
        const std::string at = path(name);
        { std::ofstream(at, std::ios::binary) << head; }
        // The stream above is a temporary, already flushed and closed when the size changes.
        // Growing the file leaves `head` at the start; the default of -1 keeps the file exactly as
        // long as `head`.
        if (size >= 0) std::filesystem::resize_file(at, std::uintmax_t(size));
        return at;
    }
    // The signature alone, with no image data after it, so files made from it pass a signature
    // check but could not be decoded.
    static std::string png() { return std::string("\x89PNG\r\n\x1a\n", 8); }
};

TEST_F(SongPictures, ReadingChecksTheFileTheSizeAndTheSignatureOnly) {
    ::mkfifo(path("pipe").c_str(), 0600);
    std::filesystem::create_directories(path("folder.png"));
    // The cases sit on the limits: exactly `largest` bytes pass and one more is too large; three
    // bytes are enough for a JPEG and two are not; the first four bytes of the PNG signature
    // suffice. A folder fails as unreadable despite its .png name.
    const struct Case {
        std::string file;
        std::variant<std::string, Picture::Failure> expected; // the MIME type or the failure
    } cases[] = {
        {file("exact.png", png(), Picture::largest), "image/png"},
        {file("over.png", png(), Picture::largest + 1), Picture::Failure::tooLarge},
        {file("three.jpg", "\xFF\xD8\xFF"), "image/jpeg"},
        {file("damaged.png", png().substr(0, 4)), "image/png"},
        {file("two.jpg", "\xFF\xD8"), Picture::Failure::unsupportedFormat},
        {file("empty.png", ""), Picture::Failure::unsupportedFormat},
        {file("text.png", "hello there"), Picture::Failure::unsupportedFormat},
        {path("missing.png"), Picture::Failure::unreadable},
        // Opening a pipe with no writer must not wait; it is no picture anyway.
        {path("pipe"), Picture::Failure::unreadable},
        {path("folder.png"), Picture::Failure::unreadable},
    };
    for (const auto& c : cases) {
        // The type 4 and the description "Back" have no bearing on the result; they are passed to
        // see them come back unchanged.
        const auto read = Picture::reading(c.file, 4, "Back");
        if (const auto* mime = std::get_if<std::string>(&c.expected)) {
            const auto* picture = std::get_if<Picture>(&read);
            ASSERT_NE(picture, nullptr) << c.file;
            EXPECT_EQ(picture->mimeType, *mime);
            EXPECT_EQ(picture->path, c.file);
            EXPECT_EQ(picture->type, 4);
            EXPECT_EQ(picture->description, "Back");
        } else {
            ASSERT_TRUE(std::holds_alternative<Picture::Failure>(read)) << c.file;
            EXPECT_EQ(std::get<Picture::Failure>(read), std::get<Picture::Failure>(c.expected)) << c.file;
        }
    }
}

TEST_F(SongPictures, ACoverIsTheFileItselfOrAConvertedPngBesideTheTakes) {
    // Four bytes hold no decodable image, so getting this path back shows that a JPEG is accepted
    // by its signature and neither decoded nor copied.
    const std::string jpeg = file("cover.jpg", "\xFF\xD8\xFF\xE0");
    const auto kept = session->coverPicture(jpeg);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->path, jpeg);
    EXPECT_EQ(kept->type, 3);
    EXPECT_EQ(kept->mimeType, "image/jpeg");

    // The sides differ so that swapped dimensions would show, and the pixel compared later, (3,
    // 2), is the centre.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Writing TIFF depends on an image format plugin of Qt; without it there is no input for the
    // conversion, so the test stops here.
    ASSERT_TRUE(image.save(QString::fromStdString(path("scan.tiff")), "TIFF")) << "no TIFF writer";
    const auto converted = session->coverPicture(path("scan.tiff"));
    ASSERT_TRUE(converted) << noticeText();
    EXPECT_EQ(converted->mimeType, "image/png");
    EXPECT_EQ(converted->type, 3);
    EXPECT_EQ(converted->description, "");
    const std::filesystem::path written(converted->path);
    // Never saved: the recordings folder under the data folder.
    EXPECT_EQ(written.parent_path(), dataFolder() / "Recordings");
    EXPECT_TRUE(QRegularExpression("^Cover [0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$")
                    .match(QString::fromStdString(written.filename().string()))
                    .hasMatch())
        << written;
    QImageReader reader(QString::fromStdString(converted->path));
    EXPECT_EQ(reader.format(), "png");
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(7, 5));
    EXPECT_EQ(back.pixelColor(3, 2), QColor(Qt::red));
    EXPECT_TRUE(std::holds_alternative<Picture>(Picture::reading(converted->path, 3, "")));
    // The message is evaluated only when the check fails, which is when the list has an entry, so
    // `front()` is never called on an empty one.
    EXPECT_TRUE(notices.empty()) << notices.front();
    // A new document has no name to lend the tags: not even its placeholder.
    EXPECT_EQ(session->displayName(), "Untitled");
    EXPECT_EQ(session->metadataTitleFallback(), "");
}

TEST_F(SongPictures, RefusedCoversSayWhyAndWriteNothing) {
    // The signature is valid, which leaves the size as the only ground for refusal.
    const std::string over = file("huge.png", png(), Picture::largest + 1);
    const std::string words = file("notes.txt", "just words, no image");
    ::mkfifo(path("pipe.png").c_str(), 0600);
    const struct {
        std::string file;
        std::string notice;
    } cases[] = {
        {over, "Pictures are at most 32 MB"},
        {words, "notes.txt isn't a picture Quorl can use"},
        {path("gone.png"), "Couldn't read gone.png"},
        {path("pipe.png"), "Couldn't read pipe.png"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(session->coverPicture(c.file)) << c.file;
        EXPECT_EQ(noticeText(), c.notice);
        EXPECT_EQ(session->notice()->tone, Tone::warning);
    }
    // This has to come before the conversion case below, which puts a plain file at this very
    // path.
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "Recordings"));

    // A folder that cannot be made: the conversion names the file and the system's reason.
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(path("art.tif")), "TIFF"));
    // An output stream creates no folders and fails silently, so without the data folder the
    // obstacle would not exist and the conversion could succeed.
    std::filesystem::create_directories(dataFolder());
    { std::ofstream(dataFolder() / "Recordings") << "in the way"; }
    EXPECT_FALSE(session->coverPicture(path("art.tif")));
    // Searching backwards from position 0 makes this a prefix test. The system's reason that
    // follows differs between platforms and is not compared.
    EXPECT_EQ(noticeText().rfind("Couldn't convert art.tif: ", 0), 0u) << noticeText();
}

TEST(SongTags, FirstValuesKindsAndPictureTypes) {
    SongMetadata metadata;
    metadata.fields["artist"] = {"A", "B"};
    // A field present with no values must read the same as an absent one: both give no first
    // value.
    metadata.fields["genre"] = {};
    EXPECT_EQ(metadata.first("artist"), "A");
    EXPECT_EQ(metadata.first("genre"), std::nullopt);
    EXPECT_EQ(metadata.first("title"), std::nullopt);

    // Raw numbers 0 to 15 are kinds; the neighbours -1 and 16 give none, so check before
    // dereferencing a number that comes from elsewhere.
    EXPECT_EQ(MetadataField::kindFromRaw(9), MetadataField::Kind::musicalKey);
    EXPECT_EQ(MetadataField::name(MetadataField::Kind::musicalKey), "key");
    EXPECT_EQ(MetadataField::name(*MetadataField::kindFromRaw(0)), "text");
    EXPECT_EQ(MetadataField::name(*MetadataField::kindFromRaw(15)), "timedLyrics");
    EXPECT_EQ(MetadataField::name(MetadataField::Kind::longText), "longText");
    EXPECT_EQ(MetadataField::kindFromRaw(16), std::nullopt);
    EXPECT_EQ(MetadataField::kindFromRaw(-1), std::nullopt);

    // Position carries the meaning: the type 3 given to covers above lands on "front". Inserting a
    // name in the middle would shift those after it.
    EXPECT_EQ(Picture::typeNames[0], "other");
    EXPECT_EQ(Picture::typeNames[3], "front");
    EXPECT_EQ(Picture::typeNames[17], "fish");
    EXPECT_EQ(Picture::typeNames[20], "publisherLogo");
}

} // namespace
