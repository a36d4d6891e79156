/*
 * Checks how song metadata is brought to its stored form or refused with a message, along with the
 * field table and the parser for timed lyrics. Table rows are fed to normalizeMetadata, which
 * rewrites the SongMetadata in place and returns an empty string when it accepts it. The
 * SetSongMetadata test pushes the same rules through the command handler to see what reaches the
 * project. Messages are compared word for word, so rewording one means changing the rows here too.
 */
#include "core/domain/CommandHandlers.h"
#include "core/domain/SongMetadataFields.h"
#include "core/domain/TimedLine.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

using namespace quorl::domain;

namespace {

using Values = std::vector<std::string>;

TEST(MetadataFields, TableHasEightyUniqueKeysInSectionOrder) {
    const auto fields = metadataFields();
    // A fatal check, because the lines below index up to fields[79]. Adding a field changes this
    // count, and inserting or moving one shifts the positions used there.
    ASSERT_EQ(fields.size(), 80u);
    std::set<std::string_view> keys;
    for (const MetadataField& field : fields) keys.insert(field.key);
    EXPECT_EQ(keys.size(), 80u);

    const std::vector<std::string_view> sections{"song",   "release", "credits", "classical", "original",
                                                 "rights", "lyrics",  "sorting", "links",     "broadcast"};
    std::vector<std::string_view> seen;
    // One name is kept for each run of equal sections, so a section whose fields were split by
    // another would appear twice and fail the comparison.
    for (const MetadataField& field : fields)
        if (seen.empty() || seen.back() != field.section) seen.push_back(field.section);
    EXPECT_EQ(seen, sections);

    EXPECT_EQ(fields[0].key, "title");
    EXPECT_EQ(fields[0].mp4, "\xC2\xA9nam");
    EXPECT_EQ(fields[49].aiff, "(c) "); // the trailing space is part of the chunk id
    EXPECT_EQ(fields[38].kind, MetadataKind::credits);
    EXPECT_EQ(fields[62].kind, MetadataKind::timedLyrics);
    EXPECT_EQ(fields[79].bwf, "OriginatorReference");
    EXPECT_EQ(fields[25].id3, "TXXX:MusicBrainz Album Release Country");
    EXPECT_EQ(fields[25].riff, "ICNT");
}

struct FieldCase {
    std::string_view name;
    std::string key;
    Values values;
    Values stored;           // when accepted; empty: the field is dropped
    std::string message; // empty: accepted
};

class FieldNormalisation : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldNormalisation, StoresTheNormalFormOrRefusesWithTheFieldsName) {
    const FieldCase& c = GetParam();
    SongMetadata metadata;
    metadata.fields[c.key] = c.values;
    EXPECT_EQ(normalizeMetadata(metadata), c.message);
    if (!c.message.empty()) return;
    // An empty stored list means the key itself is gone, not that it stays with no values.
    if (c.stored.empty()) {
        EXPECT_TRUE(metadata.fields.empty());
    } else {
        ASSERT_EQ(metadata.fields.size(), 1u);
        // Lookup by the original key also shows that it isn't rewritten: custom:Mood keeps its
        // prefix, though the message about it says only Mood.
        EXPECT_EQ(metadata.fields.at(c.key), c.stored);
    }
}

// Whole numbers are digits only and lose leading zeros, so 007 becomes 7 while +7 and 7a are
// refused. The number_huge row must be refused like 65536, not wrap round into the range.
const std::string kNumber = "should be a whole number from 1 to 65535";
// Parts have fixed widths and ranges, so 2024-2-3, month 13 and hour 24 fail. The day isn't
// compared with the month's length, so 2024-02-31 passes, and an hour alone, as in T10, is
// accepted.
const std::string kDate = "releaseDate should be a date: YYYY, YYYY-MM or YYYY-MM-DD, optionally with THH:MM or THH:MM:SS";

// The 257 empty genre values are refused although lists drop empty values, so the count is taken
// before dropping. Credits refuse an empty entry instead, since dropping it would shift the pairs
// of role and name. The zero_byte row gives the length 3 because a string built from the bare
// literal would end at the zero and hold only the first letter. Row names become part of the test
// names, so they must be unique within an instantiation and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Text, FieldNormalisation,
    ::testing::Values(
        FieldCase{"trimmed", "title", {"  Hello  "}, {"Hello"}, ""},
        FieldCase{"blank_drops_the_field", "title", {"   "}, {}, ""},
        FieldCase{"two_values", "title", {"a", "b"}, {}, "title takes one value"},
        FieldCase{"tab", "title", {"a\tb"}, {}, "title should be one line"},
        FieldCase{"delete_byte", "album", {"a\x7f"}, {}, "album should be one line"},
        FieldCase{"long_text_keeps_lines", "comment", {"line one\nline two\r\n"}, {"line one\nline two"}, ""},
        FieldCase{"list_skips_empty", "artist", {"A", "", "B"}, {"A", "B"}, ""},
        FieldCase{"list_line_feed", "genre", {"a\nb"}, {}, "genre should be one line each"},
        FieldCase{"zero_byte", "comment", {std::string("a\0b", 3)}, {}, "comment isn't valid text"},
        FieldCase{"bad_utf8", "title", {"\xC3("}, {}, "title isn't valid text"},
        FieldCase{"cut_utf8", "title", {"ab\xE2\x82"}, {}, "title isn't valid text"},
        FieldCase{"utf8", "title", {"Caf\xC3\xA9 \xF0\x9F\x8E\xB5"}, {"Caf\xC3\xA9 \xF0\x9F\x8E\xB5"}, ""},
        FieldCase{"text_4096", "title", {std::string(4096, 'a')}, {std::string(4096, 'a')}, ""},
        FieldCase{"text_4097", "title", {std::string(4097, 'a')}, {}, "title is too long"},
        FieldCase{"long_text_262145", "lyrics", {std::string(262145, 'a')}, {}, "lyrics is too long"},
        FieldCase{"credits_pairs", "performers", {"guitar", "X", "drums", "Y"}, {"guitar", "X", "drums", "Y"}, ""},
        FieldCase{"credits_empty", "performers", {"guitar", "", "X", "Y"}, {}, "performers should be pairs of role and name"},
        FieldCase{"credits_odd", "performers", {"guitar", "X", "Y"}, {}, "performers should be pairs of role and name"},
        FieldCase{"too_many_empty", "genre", Values(257, ""), {}, "genre has more values than a tag can hold"},
        FieldCase{"custom", "custom:Mood", {" calm "}, {"calm"}, ""},
        FieldCase{"custom_two", "custom:Mood", {"a", "b"}, {}, "Mood takes one value"},
        FieldCase{"custom_no_name", "custom:", {"a"}, {}, "A custom field's name is 1 to 64 bytes on one line"},
        FieldCase{"custom_65", "custom:" + std::string(65, 'n'), {"a"}, {}, "A custom field's name is 1 to 64 bytes on one line"},
        FieldCase{"custom_line_feed", "custom:a\nb", {"a"}, {}, "A custom field's name is 1 to 64 bytes on one line"},
        FieldCase{"unknown", "foo", {"a"}, {}, "There's no metadata field called foo"},
        FieldCase{"case_matters", "Title", {"a"}, {}, "There's no metadata field called Title"}),
    [](const auto& info) { return std::string(info.param.name); });

// Some forms are rewritten and others kept as typed. The ISRC us-abc-24-00001 loses its hyphens
// and is put in capitals, giving 12 characters; the ISWC t 123.456.789 0 loses its separators and
// comes back as T-123456789-0. Language codes become lower case, but musical keys and advisory
// values are matched with case. A bpm keeps its text, so 120.50 isn't shortened. A URL needs
// something after the colon and a scheme that doesn't start with a digit. Synced lyrics lose blank
// lines at both ends, and one untimed line refuses the whole field.
INSTANTIATE_TEST_SUITE_P(
    Forms, FieldNormalisation,
    ::testing::Values(
        FieldCase{"number_leading_zeros", "trackNumber", {"007"}, {"7"}, ""},
        FieldCase{"number_max", "discTotal", {"65535"}, {"65535"}, ""},
        FieldCase{"number_0", "trackNumber", {"0"}, {}, "trackNumber " + kNumber},
        FieldCase{"number_65536", "trackNumber", {"65536"}, {}, "trackNumber " + kNumber},
        FieldCase{"number_huge", "trackNumber", {"99999999999999999999999"}, {}, "trackNumber " + kNumber},
        FieldCase{"number_suffix", "trackNumber", {"7a"}, {}, "trackNumber " + kNumber},
        FieldCase{"number_plus", "trackNumber", {"+7"}, {}, "trackNumber " + kNumber},
        FieldCase{"decimal_as_written", "bpm", {"120.50"}, {"120.50"}, ""},
        FieldCase{"decimal_0", "bpm", {"0"}, {}, "bpm should be a number above 0, below 1000"},
        FieldCase{"decimal_1000", "bpm", {"1000"}, {}, "bpm should be a number above 0, below 1000"},
        FieldCase{"decimal_nan", "bpm", {"nan"}, {}, "bpm should be a number above 0, below 1000"},
        FieldCase{"decimal_comma", "bpm", {"120,5"}, {}, "bpm should be a number above 0, below 1000"},
        FieldCase{"date_year", "releaseDate", {"2024"}, {"2024"}, ""},
        FieldCase{"date_month", "releaseDate", {"2024-02"}, {"2024-02"}, ""},
        FieldCase{"date_day_unchecked", "releaseDate", {"2024-02-31"}, {"2024-02-31"}, ""},
        FieldCase{"date_hour", "releaseDate", {"2024-02-03T10"}, {"2024-02-03T10"}, ""},
        FieldCase{"date_minute", "releaseDate", {"2024-02-03T10:30"}, {"2024-02-03T10:30"}, ""},
        FieldCase{"date_second", "releaseDate", {"2024-02-03T10:30:59"}, {"2024-02-03T10:30:59"}, ""},
        FieldCase{"date_month_13", "releaseDate", {"2024-13"}, {}, kDate},
        FieldCase{"date_hour_24", "releaseDate", {"2024-02-03T24"}, {}, kDate},
        FieldCase{"date_short_parts", "releaseDate", {"2024-2-3"}, {}, kDate},
        FieldCase{"date_signed_month", "releaseDate", {"2024--1"}, {}, kDate},
        FieldCase{"flag", "compilation", {"1"}, {"1"}, ""},
        FieldCase{"flag_word", "gapless", {"yes"}, {}, "gapless should be 1 or 0"},
        FieldCase{"advisory", "advisory", {"explicit"}, {"explicit"}, ""},
        FieldCase{"advisory_case", "advisory", {"Clean"}, {}, "advisory should be none, clean or explicit"},
        FieldCase{"languages", "language", {"ENG", "fra"}, {"eng", "fra"}, ""},
        FieldCase{"language_two_letters", "language", {"en"}, {},
                  "language should be ISO 639-2 language codes, three letters each (eng, yor)"},
        FieldCase{"key_c", "key", {"C"}, {"C"}, ""},
        FieldCase{"key_f_sharp", "key", {"F#"}, {"F#"}, ""},
        FieldCase{"key_bbm", "key", {"Bbm"}, {"Bbm"}, ""},
        FieldCase{"key_none", "key", {"o"}, {"o"}, ""},
        FieldCase{"key_h", "key", {"H"}, {}, "key should be a key such as C, F#, Bb or Am"},
        FieldCase{"key_lower", "key", {"cm"}, {}, "key should be a key such as C, F#, Bb or Am"},
        FieldCase{"key_mm", "key", {"C#mm"}, {}, "key should be a key such as C, F#, Bb or Am"},
        FieldCase{"isrc", "isrc", {"us-abc-24-00001"}, {"USABC2400001"}, ""},
        FieldCase{"isrc_letter_in_number", "isrc", {"USABC24O0001"}, {}, "isrc should be 12 characters, CCXXXYYNNNNN (hyphens are fine)"},
        FieldCase{"iswc", "iswc", {"t 123.456.789 0"}, {"T-123456789-0"}, ""},
        FieldCase{"iswc_nine_digits", "iswc", {"T-12345678-9"}, {}, "iswc should be T and ten digits, such as T-123456789-0"},
        FieldCase{"barcode_13", "barcode", {"4 006381-333931"}, {"4006381333931"}, ""},
        FieldCase{"barcode_11", "barcode", {"12345678901"}, {}, "barcode should be 8, 12, 13 or 14 digits"},
        FieldCase{"url_mailto", "artistUrl", {"mailto:x"}, {"mailto:x"}, ""},
        FieldCase{"url_space", "artistUrl", {"news:a b"}, {}, "artistUrl should be a URL with a scheme, in ASCII (percent-encode the rest)"},
        FieldCase{"url_no_scheme", "artistUrl", {":x"}, {}, "artistUrl should be a URL with a scheme, in ASCII (percent-encode the rest)"},
        FieldCase{"url_ends_in_colon", "fileUrl", {"http:"}, {}, "fileUrl should be a URL with a scheme, in ASCII (percent-encode the rest)"},
        FieldCase{"url_digit_scheme", "fileUrl", {"1http://x"}, {}, "fileUrl should be a URL with a scheme, in ASCII (percent-encode the rest)"},
        FieldCase{"url_non_ascii", "fileUrl", {"http://caf\xC3\xA9"}, {}, "fileUrl should be a URL with a scheme, in ASCII (percent-encode the rest)"},
        FieldCase{"lrc", "syncedLyrics", {"\n[00:01.00] a\n[00:02] b\n\n"}, {"[00:01.00] a\n[00:02] b"}, ""},
        FieldCase{"lrc_untimed", "syncedLyrics", {"[00:01.00] a\nno time"}, {},
                  "syncedLyrics should be LRC lines, each starting with a time such as [01:23.45]"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields are held in a map, so bpm is visited before zzz although it was added later. Both
// fields and the picture count are bad, and only the first message comes back.
TEST(NormalizeMetadata, FirstBadFieldInKeyOrderDecidesAndPicturesComeAfterFields) {
    SongMetadata metadata;
    metadata.fields["zzz"] = {"a"};
    metadata.fields["bpm"] = {"0"};
    metadata.pictures.resize(17);
    EXPECT_EQ(normalizeMetadata(metadata), "bpm should be a number above 0, below 1000");
}

struct PictureCase {
    std::string_view name;
    std::vector<MetadataPicture> pictures;
    std::string_view message;
};

class PictureRules : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureRules, PicturesAreCheckedNotRewritten) {
    const PictureCase& c = GetParam();
    SongMetadata metadata;
    metadata.pictures = c.pictures;
    EXPECT_EQ(normalizeMetadata(metadata), c.message);
    if (c.message.empty()) {
        // The whole vector has to come back equal, so the spaces round Front in kCover survive,
        // unlike those round a text field.
        EXPECT_EQ(metadata.pictures, c.pictures);
    }
}

const MetadataPicture kCover{"cover.png", "image/png", 3, " Front "};

// Works on a copy of the valid kCover, so a refused row breaks one rule and its message can't come
// from another.
MetadataPicture picture(auto change) {
    MetadataPicture p = kCover;
    change(p);
    return p;
}

// Both sides of each limit are tried: 16 pictures and type 20 pass, 17 and 21 don't. The sixteen
// are identical, so duplicates are allowed. The byte FF never occurs in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, PictureRules,
    ::testing::Values(
        PictureCase{"sixteen", std::vector<MetadataPicture>(16, kCover), ""},
        // the count is checked before any picture is looked at
        PictureCase{"seventeen", std::vector<MetadataPicture>(17, MetadataPicture{}), "A song has at most 16 pictures"},
        PictureCase{"no_file", {picture([](auto& p) { p.path.clear(); })}, "A picture needs a file"},
        PictureCase{"gif", {picture([](auto& p) { p.mime = "image/gif"; })}, "Pictures are JPEG or PNG"},
        PictureCase{"jpeg_type_20", {picture([](auto& p) { p.mime = "image/jpeg"; p.type = 20; })}, ""},
        PictureCase{"type_21", {picture([](auto& p) { p.type = 21; })}, "A picture's type is 0 to 20 (3 is the front cover)"},
        PictureCase{"two_line_description", {picture([](auto& p) { p.description = "a\nb"; })}, "A picture's description is one line"},
        PictureCase{"bad_utf8_description", {picture([](auto& p) { p.description = "\xFF"; })}, "A picture's description isn't valid text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetSongMetadata, ReplacesWithTheNormalFormOrLeavesTheProjectAlone) {
    ProjectState state;
    SetSongMetadata set;
    set.metadata.fields["title"] = {" Song "};
    set.metadata.fields["mood"] = {""};
    set.metadata.pictures = {kCover};
    ASSERT_EQ(quorl::domain::detail::handle(state, set), "");
    // The extra parentheses keep the commas in the map type and its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(state.metadata.fields, (std::map<std::string, Values>{{"title", {"Song"}}}));
    EXPECT_EQ(state.metadata.pictures, std::vector<MetadataPicture>{kCover});

    SetSongMetadata bad;
    // The album is valid and sorts before title, so a handler that wrote each field to the project
    // as it went would leave it behind when title fails.
    bad.metadata.fields["album"] = {"Fine"};
    bad.metadata.fields["title"] = {"a", "b"};
    EXPECT_EQ(quorl::domain::detail::handle(state, bad), "title takes one value");
    EXPECT_EQ(state.metadata.fields, (std::map<std::string, Values>{{"title", {"Song"}}}));
}

// ---- timed lyrics -------------------------------------------------------------------

struct LyricsCase {
    std::string_view name;
    std::string_view text;
    bool accepted;
    std::vector<TimedLine> lines;
};

class TimedLyrics : public ::testing::TestWithParam<LyricsCase> {};

TEST_P(TimedLyrics, ParsesLeadingTimeTags) {
    const LyricsCase& c = GetParam();
    // Starts with an entry that isn't in the text, so an accepted parse has to replace the
    // vector's contents; even the empty text must clear it. After a refusal the vector isn't
    // examined.
    std::vector<TimedLine> lines{{1, "left over"}};
    EXPECT_EQ(parseTimedLyrics(c.text, lines), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(lines, c.lines);
    }
}

// Times become milliseconds: [01:02] is 62 s, or 62000, and 5999:59.999 is 359999.999 s, or
// 359999999. Half a millisecond rounds up to 1. Minutes stop below 6000 and seconds below 60.
// Blank lines and the ar tag are skipped, while a line of plain text refuses the whole input, and
// so does a space before the tag. Entries keep the order of the text, unsorted, and a second time
// tag on a line stays part of its words.
INSTANTIATE_TEST_SUITE_P(
    Table, TimedLyrics,
    ::testing::Values(
        LyricsCase{"empty", "", true, {}},
        LyricsCase{"tag_crlf_blank",
                   "[ar:Someone]\n[00:12.50] Hello\r\n\n[01:02]World", true, {{12500, "Hello"}, {62000, "World"}}},
        LyricsCase{"not_sorted", "[00:02.00]b\n[00:01.00]a", true, {{2000, "b"}, {1000, "a"}}},
        LyricsCase{"second_tag_is_text", "[00:01.00][00:05.00] x ", true, {{1000, "[00:05.00] x"}}},
        LyricsCase{"rounds_half_away", "[0:0.0005]x", true, {{1, "x"}}},
        LyricsCase{"largest", "[5999:59.999]x", true, {{359999999, "x"}}},
        LyricsCase{"empty_text", "[00:03.00]", true, {{3000, ""}}},
        LyricsCase{"seconds_60", "[00:60.00]x", false, {}},
        LyricsCase{"negative_seconds", "[0:-1]x", false, {}},
        LyricsCase{"no_minutes", "[:12]x", false, {}},
        LyricsCase{"minutes_6000", "[6000:00]x", false, {}},
        LyricsCase{"no_seconds", "[01:]x", false, {}},
        LyricsCase{"nan_seconds", "[01:nan]x", false, {}},
        LyricsCase{"no_colon", "[0112]x", false, {}},
        LyricsCase{"no_close", "[01:12 x", false, {}},
        LyricsCase{"untimed_line", "[00:01]a\nplain text", false, {}},
        LyricsCase{"leading_space", "[00:01]a\n [00:02]b", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
