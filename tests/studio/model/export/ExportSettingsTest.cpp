/*
 * Pins down how export settings are stored as one JSON object under a single preference key and
 * read back, and what the choices offered for an export look like. The fixture gives each test an
 * empty preferences file, so a read without a stored value shows the defaults. Reading is all or
 * nothing: absent, null or unknown members are tolerated, but one member of the wrong kind brings
 * back the defaults as a whole. The last test needs no file and covers titles, rates, extensions
 * and raw names.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "studio/model/values/ExportSettings.h"
#include "studio/model/seams/Preferences.h"

#include <limits>

namespace {

using quorl::studio::ExportSettings;
using quorl::studio::Preferences;

class RememberedExport : public ::testing::Test {
protected:
    // The folder is declared first because members are built in that order and the preferences
    // take their path from it. They are also destroyed first, while the folder still exists.
    QTemporaryDir folder;
    Preferences preferences{folder.filePath("prefs.ini").toStdString()};
};

TEST_F(RememberedExport, NothingStoredGivesTheDocumentedDefaults) {
    const ExportSettings s = ExportSettings::saved(preferences);
    EXPECT_EQ(s.contents, ExportSettings::Contents::mix);
    EXPECT_EQ(s.range, ExportSettings::Range::song);
    EXPECT_EQ(s.fileType, ExportSettings::FileType::wav);
    EXPECT_EQ(s.bitDepth, 24);
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_TRUE(s.untilSilent);
    EXPECT_EQ(s.tailSeconds, 10.0);
    EXPECT_FALSE(s.stemsPreFader);
    EXPECT_TRUE(s.includeBuses);
    EXPECT_EQ(s.normalize, ExportSettings::Normalize::off);
    EXPECT_EQ(s.targetLufs, -14.0);
    EXPECT_EQ(s.bitRate, 256);
    EXPECT_TRUE(s.embedMetadata);
}

// A null or absent member keeps its default and an unknown one is ignored. The refused objects
// mostly carry "mp3" as well, so a reader that kept the good members would differ from the
// defaults and be caught.
TEST_F(RememberedExport, StoredObjectsReadMemberByMemberOrNotAtAll) {
    ExportSettings mp3;
    mp3.fileType = ExportSettings::FileType::mp3;
    ExportSettings aiff;
    aiff.fileType = ExportSettings::FileType::aiff;
    ExportSettings whole;
    whole.sampleRate = 44100;
    const ExportSettings defaults;
    // Numbers must fit their member: 44100.0 is whole and passes as 44100, while 24.5 is not
    // whole. 18446744073709551615 is 2^64 - 1 and, like 1e30, lies beyond a signed 64-bit integer.
    // The number 1 does not stand for true.
    const struct Case {
        const char* stored;
        ExportSettings expected;
    } cases[] = {
        {R"({"fileType":"mp3"})", mp3},
        {R"({"bitDepth":null,"fileType":"aiff"})", aiff},
        {R"({"colour":"red","fileType":"mp3"})", mp3},
        {R"({"sampleRate":44100.0})", whole},
        // One bad member discards the correct ones too.
        {R"({"fileType":"flac","bitDepth":16})", defaults},
        {R"({"bitDepth":"24","fileType":"mp3"})", defaults},
        {R"({"bitDepth":24.5,"fileType":"mp3"})", defaults},
        {R"({"bitRate":18446744073709551615,"fileType":"mp3"})", defaults},
        {R"({"bitRate":1e30,"fileType":"mp3"})", defaults},
        {R"({"untilSilent":1,"fileType":"mp3"})", defaults},
        {R"({"tailSeconds":"10","fileType":"mp3"})", defaults},
        {R"(["mp3"])", defaults},
        {R"({"fileType":"mp3")", defaults},
        {"", defaults},
    };
    for (const auto& c : cases) {
        preferences.setData(ExportSettings::preferenceKey, c.stored);
        EXPECT_EQ(ExportSettings::saved(preferences), c.expected) << c.stored;
        // Reading never rewrites what is stored.
        EXPECT_EQ(preferences.text(ExportSettings::preferenceKey), c.stored);
    }
}

// Every member is set to something other than its default, so one that is lost in writing or
// reading cannot pass unnoticed.
TEST_F(RememberedExport, SavingWritesTheCompactObjectInFieldOrderAndReadsBackEqual) {
    ExportSettings s;
    s.contents = ExportSettings::Contents::both;
    s.range = ExportSettings::Range::loop;
    s.fileType = ExportSettings::FileType::m4a;
    s.bitDepth = 16;
    s.sampleRate = 44100;
    s.untilSilent = false;
    s.tailSeconds = 2.5;
    s.stemsPreFader = true;
    s.includeBuses = false;
    s.normalize = ExportSettings::Normalize::loudness;
    s.targetLufs = -16.5;
    s.bitRate = 192;
    s.embedMetadata = false;
    s.save(preferences);
    EXPECT_EQ(preferences.text(ExportSettings::preferenceKey),
              R"({"contents":"both","range":"loop","fileType":"m4a","bitDepth":16,"sampleRate":44100,)"
              R"("untilSilent":false,"tailSeconds":2.5,"stemsPreFader":true,"includeBuses":false,)"
              R"("normalize":"loudness","targetLufs":-16.5,"bitRate":192,"embedMetadata":false})");
    EXPECT_EQ(ExportSettings::saved(preferences), s);

    // A reopened preferences file reads the same value.
    Preferences reopened(folder.filePath("prefs.ini").toStdString());
    preferences.sync();
    EXPECT_EQ(ExportSettings::saved(reopened), s);

    // A tail that is no number cannot be written: the remembered value stays.
    ExportSettings broken = s;
    // JSON has no spelling for NaN. The save has to leave the old text whole, not write the other
    // members without the tail.
    broken.tailSeconds = std::numeric_limits<double>::quiet_NaN();
    broken.save(preferences);
    EXPECT_EQ(ExportSettings::saved(preferences), s);
}

// Titles are in kHz with at most one decimal: 48000 drops it, and 22050, which is 22.05, rounds up
// to 22.1.
TEST(ExportChoices, RatesTitlesAndRawValues) {
    const struct {
        std::int64_t rate;
        const char* title;
    } rates[] = {{44100, "44.1 kHz"}, {48000, "48 kHz"}, {88200, "88.2 kHz"}, {96000, "96 kHz"}, {22050, "22.1 kHz"}};
    for (const auto& r : rates) EXPECT_EQ(ExportSettings::rateTitle(r.rate), r.title) << r.rate;

    ExportSettings s;
    const std::vector<std::int64_t> all{44100, 48000, 88200, 96000}, lossy{44100, 48000};
    // Going through the list of all types means that a type added there is checked too. The lossy
    // ones stop at 48 kHz.
    for (auto type : ExportSettings::allFileTypes) {
        s.fileType = type;
        EXPECT_EQ(s.availableRates(), ExportSettings::isLossy(type) ? lossy : all);
    }
    EXPECT_TRUE(ExportSettings::isLossy(ExportSettings::FileType::m4a));
    EXPECT_FALSE(ExportSettings::isLossy(ExportSettings::FileType::aiff));
    EXPECT_EQ(ExportSettings::title(ExportSettings::FileType::m4a), "AAC (.m4a)");
    EXPECT_EQ(ExportSettings::title(ExportSettings::Normalize::peak), "Peak to -1 dBTP");
    EXPECT_EQ(ExportSettings::extension(ExportSettings::FileType::aiff), "aif");
    EXPECT_EQ(ExportSettings::engineNumber(ExportSettings::FileType::mp3), 4);

    EXPECT_EQ(ExportSettings::fromRaw<ExportSettings::Normalize>("loudness"), ExportSettings::Normalize::loudness);
    EXPECT_EQ(ExportSettings::fromRaw<ExportSettings::Contents>("both"), ExportSettings::Contents::both);
    // Raw names match by exact case, so "WAV" names no file type.
    EXPECT_EQ(ExportSettings::fromRaw<ExportSettings::FileType>("WAV"), std::nullopt);
    EXPECT_EQ(ExportSettings::fromRaw<ExportSettings::Range>(""), std::nullopt);
}

} // namespace
