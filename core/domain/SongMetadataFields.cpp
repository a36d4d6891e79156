/*
 * Lists the metadata fields a song can have, with the kind of value each takes and its name in
 * several tag formats, and brings a song's metadata into the form that is stored.
 * normalizeMetadata finds the kind of each field in the table, or takes custom fields as long
 * text, and passes the values to normalizeValues. That trims them, drops blanks and asks
 * storedForm to check and rewrite each one. Pictures are checked last, once the fields have been
 * replaced. An empty string means success, and any other string is the message for the first
 * problem found.
 */
#include "core/domain/SongMetadataFields.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "core/domain/TimedLine.h"
#include "core/domain/TextChecks.h"

namespace quorl::domain {

namespace {

using detail::hasControlCharacter;
using detail::isValidUtf8;
using detail::parseWholeDouble;

// clang-format off
constexpr std::array<MetadataField, kMetadataFieldCount> kFields{{
    // key, kind, section, ID3, MP4, RIFF, AIFF, BWF
    {"title", MetadataKind::text, "song", "TIT2", "©nam", "INAM", "NAME", ""},
    {"subtitle", MetadataKind::text, "song", "TIT3", "----:SUBTITLE", "ISBJ", "", ""},
    {"artist", MetadataKind::list, "song", "TPE1", "©ART", "IART", "AUTH", ""},
    {"albumArtist", MetadataKind::list, "song", "TPE2", "aART", "", "", ""},
    {"genre", MetadataKind::list, "song", "TCON", "©gen", "IGNR", "", ""},
    {"mood", MetadataKind::list, "song", "TMOO", "----:MOOD", "", "", ""},
    {"language", MetadataKind::languages, "song", "TLAN", "----:LANGUAGE", "ILNG", "", ""},
    {"bpm", MetadataKind::decimal, "song", "TBPM", "tmpo", "", "", ""},
    {"key", MetadataKind::musicalKey, "song", "TKEY", "----:initialkey", "", "", ""},
    {"grouping", MetadataKind::text, "song", "GRP1", "©grp", "", "", ""},
    {"comment", MetadataKind::longText, "song", "COMM", "©cmt", "ICMT", "ANNO", ""},
    {"description", MetadataKind::longText, "song", "TXXX:DESCRIPTION", "desc", "", "", "Description"},
    {"album", MetadataKind::text, "release", "TALB", "©alb", "IPRD", "", ""},
    {"discSubtitle", MetadataKind::text, "release", "TSST", "----:DISCSUBTITLE", "", "", ""},
    {"trackNumber", MetadataKind::number, "release", "TRCK", "trkn", "ITRK", "", ""},
    {"trackTotal", MetadataKind::number, "release", "TRCK", "trkn", "", "", ""},
    {"discNumber", MetadataKind::number, "release", "TPOS", "disk", "", "", ""},
    {"discTotal", MetadataKind::number, "release", "TPOS", "disk", "", "", ""},
    {"compilation", MetadataKind::flag, "release", "TCMP", "cpil", "", "", ""},
    {"gapless", MetadataKind::flag, "release", "TXXX:ITUNPGAP", "pgap", "", "", ""},
    {"releaseDate", MetadataKind::date, "release", "TDRL", "©day", "ICRD", "", ""},
    {"recordingDate", MetadataKind::date, "release", "TDRC", "----:RECORDINGDATE", "", "", ""},
    {"originalReleaseDate", MetadataKind::date, "release", "TDOR", "----:ORIGINALDATE", "", "", ""},
    {"releaseType", MetadataKind::text, "release", "TXXX:MusicBrainz Album Type", "----:MusicBrainz Album Type", "", "", ""},
    {"releaseStatus", MetadataKind::text, "release", "TXXX:MusicBrainz Album Status", "----:MusicBrainz Album Status", "", "", ""},
    {"releaseCountry", MetadataKind::text, "release", "TXXX:MusicBrainz Album Release Country", "----:MusicBrainz Album Release Country", "ICNT", "", ""},
    {"media", MetadataKind::text, "release", "TMED", "----:MEDIA", "IMED", "", ""},
    {"composer", MetadataKind::list, "credits", "TCOM", "©wrt", "IMUS", "", ""},
    {"lyricist", MetadataKind::list, "credits", "TEXT", "----:LYRICIST", "", "", ""},
    {"writer", MetadataKind::list, "credits", "TXXX:Writer", "----:WRITER", "IWRI", "", ""},
    {"producer", MetadataKind::list, "credits", "TIPL:producer", "----:PRODUCER", "IPRO", "", ""},
    {"engineer", MetadataKind::list, "credits", "TIPL:engineer", "----:ENGINEER", "IENG", "", ""},
    {"mixer", MetadataKind::list, "credits", "TIPL:mix", "----:MIXER", "", "", ""},
    {"masteringEngineer", MetadataKind::list, "credits", "TIPL:mastering", "----:MASTERING", "", "", ""},
    {"arranger", MetadataKind::list, "credits", "TIPL:arranger", "----:ARRANGER", "", "", ""},
    {"djMixer", MetadataKind::list, "credits", "TIPL:DJ-mix", "----:DJMIXER", "", "", ""},
    {"remixer", MetadataKind::list, "credits", "TPE4", "----:REMIXER", "", "", ""},
    {"conductor", MetadataKind::list, "credits", "TPE3", "----:CONDUCTOR", "", "", ""},
    {"performers", MetadataKind::credits, "credits", "TMCL", "----:PERFORMER", "", "", ""},
    {"encodedBy", MetadataKind::text, "credits", "TENC", "©enc", "IENC", "", ""},
    {"work", MetadataKind::text, "classical", "TIT1", "©wrk", "", "", ""},
    {"movement", MetadataKind::text, "classical", "MVNM", "©mvn", "", "", ""},
    {"movementNumber", MetadataKind::number, "classical", "MVIN", "©mvi", "", "", ""},
    {"movementTotal", MetadataKind::number, "classical", "MVIN", "©mvc", "", "", ""},
    {"showMovement", MetadataKind::flag, "classical", "TXXX:SHOWMOVEMENT", "shwm", "", "", ""},
    {"originalArtist", MetadataKind::text, "original", "TOPE", "----:ORIGINALARTIST", "", "", ""},
    {"originalAlbum", MetadataKind::text, "original", "TOAL", "----:ORIGINALALBUM", "", "", ""},
    {"originalLyricist", MetadataKind::text, "original", "TOLY", "----:ORIGINALLYRICIST", "", "", ""},
    {"originalFilename", MetadataKind::text, "original", "TOFN", "----:ORIGINALFILENAME", "", "", ""},
    {"copyright", MetadataKind::text, "rights", "TCOP", "cprt", "ICOP", "(c) ", ""},
    {"phonogramCopyright", MetadataKind::text, "rights", "TPRO", "----:PHONOGRAM", "", "", ""},
    {"label", MetadataKind::text, "rights", "TPUB", "----:LABEL", "", "", ""},
    {"publisher", MetadataKind::text, "rights", "TXXX:PUBLISHER", "----:PUBLISHER", "", "", ""},
    {"license", MetadataKind::text, "rights", "TXXX:LICENSE", "----:LICENSE", "", "", ""},
    {"owner", MetadataKind::text, "rights", "TOWN", "----:OWNER", "", "", ""},
    {"termsOfUse", MetadataKind::longText, "rights", "USER", "----:TERMSOFUSE", "", "", ""},
    {"isrc", MetadataKind::isrc, "rights", "TSRC", "----:ISRC", "ISRC", "", ""},
    {"iswc", MetadataKind::iswc, "rights", "TXXX:ISWC", "----:ISWC", "", "", ""},
    {"barcode", MetadataKind::barcode, "rights", "TXXX:BARCODE", "----:BARCODE", "", "", ""},
    {"catalogNumber", MetadataKind::text, "rights", "TXXX:CATALOGNUMBER", "----:CATALOGNUMBER", "", "", ""},
    {"advisory", MetadataKind::advisory, "rights", "TXXX:ITUNESADVISORY", "rtng", "", "", ""},
    {"lyrics", MetadataKind::longText, "lyrics", "USLT", "©lyr", "", "", ""},
    {"syncedLyrics", MetadataKind::timedLyrics, "lyrics", "SYLT", "----:SYNCEDLYRICS", "", "", ""},
    {"titleSort", MetadataKind::text, "sorting", "TSOT", "sonm", "", "", ""},
    {"artistSort", MetadataKind::text, "sorting", "TSOP", "soar", "", "", ""},
    {"albumSort", MetadataKind::text, "sorting", "TSOA", "soal", "", "", ""},
    {"albumArtistSort", MetadataKind::text, "sorting", "TSO2", "soaa", "", "", ""},
    {"composerSort", MetadataKind::text, "sorting", "TSOC", "soco", "", "", ""},
    {"artistUrl", MetadataKind::url, "links", "WOAR", "----:WEBSITE", "", "", ""},
    {"publisherUrl", MetadataKind::url, "links", "WPUB", "----:URL_PUBLISHER", "", "", ""},
    {"copyrightUrl", MetadataKind::url, "links", "WCOP", "----:URL_COPYRIGHT", "", "", ""},
    {"fileUrl", MetadataKind::url, "links", "WOAF", "----:URL_FILE", "", "", ""},
    {"sourceUrl", MetadataKind::url, "links", "WOAS", "----:URL_SOURCE", "", "", ""},
    {"commercialUrl", MetadataKind::url, "links", "WCOM", "----:URL_COMMERCIAL", "", "", ""},
    {"paymentUrl", MetadataKind::url, "links", "WPAY", "----:URL_PAYMENT", "", "", ""},
    {"radioUrl", MetadataKind::url, "links", "WORS", "----:URL_RADIO", "", "", ""},
    {"radioStation", MetadataKind::text, "links", "TRSN", "----:RADIOSTATION", "", "", ""},
    {"radioOwner", MetadataKind::text, "links", "TRSO", "----:RADIOOWNER", "", "", ""},
    {"originator", MetadataKind::text, "broadcast", "TXXX:ORIGINATOR", "----:ORIGINATOR", "", "", "Originator"},
    {"originatorReference", MetadataKind::text, "broadcast", "TXXX:ORIGINATORREFERENCE", "----:ORIGINATORREFERENCE", "", "", "OriginatorReference"},
}};
// clang-format on

constexpr std::size_t kMaxValues = 256;
// Both value limits count UTF-8 bytes after trimming, not characters: at three bytes each, about
// 87000 characters fit in a long value.
constexpr std::size_t kMaxLongValueBytes = 262144;
constexpr std::size_t kMaxValueBytes = 4096;
constexpr std::size_t kMaxPictures = 16;
constexpr std::size_t kMaxCustomNameBytes = 64;
// ID3 numbers its picture types from 0 to 20, and this is the last of them.
constexpr std::uint8_t kMaxPictureType = 20;
constexpr std::string_view kCustomPrefix = "custom:";

// Each text completes the sentence "<field> should be ...", so it starts in lower case and has no
// full stop. Without a default label, a compiler can warn when a new kind has no text here.
std::string_view describe(MetadataKind kind) {
    switch (kind) {
    case MetadataKind::text: return "one line";
    case MetadataKind::longText: return "text";
    case MetadataKind::list: return "one line each";
    case MetadataKind::number: return "a whole number from 1 to 65535";
    case MetadataKind::decimal: return "a number above 0, below 1000";
    case MetadataKind::date: return "a date: YYYY, YYYY-MM or YYYY-MM-DD, optionally with THH:MM or THH:MM:SS";
    case MetadataKind::flag: return "1 or 0";
    case MetadataKind::advisory: return "none, clean or explicit";
    case MetadataKind::languages: return "ISO 639-2 language codes, three letters each (eng, yor)";
    case MetadataKind::musicalKey: return "a key such as C, F#, Bb or Am";
    case MetadataKind::isrc: return "12 characters, CCXXXYYNNNNN (hyphens are fine)";
    case MetadataKind::iswc: return "T and ten digits, such as T-123456789-0";
    case MetadataKind::barcode: return "8, 12, 13 or 14 digits";
    case MetadataKind::url: return "a URL with a scheme, in ASCII (percent-encode the rest)";
    case MetadataKind::credits: return "pairs of role and name";
    case MetadataKind::timedLyrics: return "LRC lines, each starting with a time such as [01:23.45]";
    }
    return "text";
}

// These helpers know ASCII only and don't depend on the locale. Unlike the functions of <cctype>,
// they may be given negative char values, and the bytes of a multi-byte UTF-8 character are
// neither digits nor letters to them.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isLetter(char c) { return isUpper(c) || isLower(c); }
char toUpper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char toLower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// True for empty text as well, so callers must test the length themselves.
bool allDigits(std::string_view text) {
    for (char c : text)
        if (!isDigit(c)) return false;
    return true;
}

// The second argument is a set of single bytes, not a sequence, and they are removed everywhere,
// not just at the ends.
std::string withoutBytes(std::string_view text, std::string_view dropped) {
    std::string kept;
    for (char c : text)
        if (dropped.find(c) == std::string_view::npos) kept.push_back(c);
    return kept;
}

// Reads the digits and prints them again, which drops leading zeros: "007" is stored as "7". "0"
// and "65536" are out of range, and a number too long for 64 bits is refused through the error
// code.
std::optional<std::string> numberForm(std::string_view value) {
    if (value.empty() || !allDigits(value)) return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size() || number < 1 || number > 65535)
        return std::nullopt;
    // The largest number that gets here, 65535, has five digits, so eight bytes are enough and
    // to_chars can't fail.
    std::array<char, 8> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    return std::string(digits.data(), written.ptr);
}

// The parsed number serves only to test the range, with 0 and 1000 both outside it. The text is
// kept as it was written, so a tempo of "120.50" doesn't lose its last zero.
std::optional<std::string> decimalForm(std::string_view value) {
    const std::optional<double> number = parseWholeDouble(value);
    if (!number || !std::isfinite(*number) || !(*number > 0.0) || !(*number < 1000.0)) return std::nullopt;
    return std::string(value);
}

// The six timestamp forms of ID3v2.4; the day is not checked against the month.
bool isDate(std::string_view v) {
    const std::size_t n = v.size();
    // One length for each form, from the year alone (4) to the full time with seconds (19). This
    // must come first, since it makes the fixed positions read below exist.
    if (n != 4 && n != 7 && n != 10 && n != 13 && n != 16 && n != 19) return false;
    // The bounds admit every year, so this only asks for four digits.
    if (!within(v, 4, 0, 9999)) return false;
    // Each longer form adds one separator and one two-digit part to the form before it. "2024-13"
    // has the right length and hyphen but fails here, because 13 is above 12.
    if (n >= 7 && (v[4] != '-' || !within(v.substr(5), 2, 1, 12))) return false;
    if (n >= 10 && (v[7] != '-' || !within(v.substr(8), 2, 1, 31))) return false;
    if (n >= 13 && (v[10] != 'T' || !within(v.substr(11), 2, 0, 23))) return false;
    if (n >= 16 && (v[13] != ':' || !within(v.substr(14), 2, 0, 59))) return false;
    // Seconds end at 59, so a leap second written as 60 is refused.
    if (n == 19 && (v[16] != ':' || !within(v.substr(17), 2, 0, 59))) return false;
    return true;
}

bool isMusicalKey(std::string_view v) {
    // ID3 writes "o" for a song that is off key.
    if (v == "o") return true;
    if (v.empty() || v[0] < 'A' || v[0] > 'G') return false;
    // Steps over an optional accidental, then an optional "m", and accepts only if nothing is
    // left. "F#m" moves from 1 to 2 to 3, its full length; "Fm#" stops at 2 and is refused.
    std::size_t at = 1;
    if (at < v.size() && (v[at] == 'b' || v[at] == '#')) ++at;
    if (at < v.size() && v[at] == 'm') ++at;
    return at == v.size();
}

// Checks the form only: "ENG" becomes "eng", but whether three letters are an assigned language
// code isn't looked up.
std::optional<std::string> languageForm(std::string_view value) {
    std::string code;
    for (char c : value) code.push_back(toLower(c));
    if (code.size() != 3 || !isLower(code[0]) || !isLower(code[1]) || !isLower(code[2])) return std::nullopt;
    return code;
}

// Spaces and hyphens go and letters become capitals before the length is tested, so
// "us-s1z-99-00001" is stored as "USS1Z9900001".
std::optional<std::string> isrcForm(std::string_view value) {
    std::string code = withoutBytes(value, " -");
    for (char& c : code) c = toUpper(c);
    if (code.size() != 12) return std::nullopt;
    for (std::size_t i = 0; i < 12; ++i) {
        const char c = code[i];
        // Two letters for the country, three letters or digits for the registrant, then seven
        // digits for the year and the recording.
        const bool fits = i < 2 ? isUpper(c) : i < 5 ? (isUpper(c) || isDigit(c)) : isDigit(c);
        if (!fits) return std::nullopt;
    }
    return code;
}

// Accepts the code with or without separators and stores one spelling: "t1234567890" and
// "T-123.456.789-0" both become "T-123456789-0". The last digit is not checked against the others.
std::optional<std::string> iswcForm(std::string_view value) {
    if (value.size() < 2 || (value[0] != 'T' && value[0] != 't')) return std::nullopt;
    std::string digits;
    for (char c : value.substr(1)) {
        if (c == ' ' || c == '-' || c == '.') continue;
        if (!isDigit(c)) return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() != 10) return std::nullopt;
    return "T-" + digits.substr(0, 9) + "-" + digits.substr(9);
}

// Works on text, so leading zeros survive: "0 12345 67890 5" becomes "012345678905", which has 12
// digits. The check digit is not computed.
std::optional<std::string> barcodeForm(std::string_view value) {
    std::string digits = withoutBytes(value, " -");
    const std::size_t n = digits.size();
    if (!allDigits(digits) || (n != 8 && n != 12 && n != 13 && n != 14)) return std::nullopt;
    return digits;
}

bool isUrl(std::string_view v) {
    // The first colon ends the scheme; later ones, such as the one before a port, belong to the
    // rest. There must be at least one character on each side.
    const std::size_t colon = v.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == v.size()) return false;
    if (!isLetter(v[0])) return false;
    for (char c : v.substr(0, colon))
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    for (char c : v) {
        // The cast gives the same comparison whether char is signed or not. The range leaves out
        // spaces, control characters and every byte of a non-ASCII character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 33 || byte > 126) return false;
    }
    return true;
}

// Checks and rewrites the values of one field; `name` is the field's name in messages.
std::string normalizeValues(MetadataKind kind, std::string_view name, std::vector<std::string>& values) {
    // The new list is built aside and put in place at the end, so after a message the values are
    // still as they came in.
    const std::string field(name);
    // Counted before blanks are dropped, so blank values use up the limit too.
    if (values.size() > kMaxValues) return field + " has more values than a tag can hold";
    const std::string wrongForm = field + " should be " + std::string(describe(kind));
    const bool multiline = kind == MetadataKind::longText || kind == MetadataKind::timedLyrics;
    std::vector<std::string> stored;
    for (const std::string& raw : values) {
        // Tested on the raw text. ID3v2.4 separates the values of a text frame with a zero byte,
        // so one inside a value would split it in two.
        if (raw.find('\0') != std::string::npos || !isValidUtf8(raw)) return field + " isn't valid text";
        const std::string_view value = trimmed(raw);
        if (value.empty()) {
            // An empty credit would shift every later role onto a name.
            if (kind == MetadataKind::credits) return wrongForm;
            // A field with nothing but blank values ends up with an empty list, which
            // normalizeMetadata takes as a field to leave out.
            continue;
        }
        if (value.size() > (multiline ? kMaxLongValueBytes : kMaxValueBytes)) return field + " is too long";
        // Long text and timed lyrics skip this test because they hold line breaks.
        if (!multiline && hasControlCharacter(value)) return wrongForm;
        std::optional<std::string> form = storedForm(kind, value);
        if (!form) return wrongForm;
        stored.push_back(std::move(*form));
    }
    // Only these kinds may keep two or more values. The count is taken after blanks are dropped,
    // so a blank followed by a title is still one value.
    const bool manyValues =
        kind == MetadataKind::list || kind == MetadataKind::languages || kind == MetadataKind::credits;
    if (!manyValues && stored.size() >= 2) return field + " takes one value";
    // storedForm lets timed lyrics through unchecked, so their form is tested here. The parsed
    // lines are thrown away and the text itself is what is stored.
    if (kind == MetadataKind::timedLyrics && stored.size() == 1) {
        std::vector<TimedLine> lines;
        if (!parseTimedLyrics(stored.front(), lines)) return wrongForm;
    }
    // Credits alternate role and name, so an odd count means one of them has no partner.
    if (kind == MetadataKind::credits && stored.size() % 2 != 0) return wrongForm;
    values = std::move(stored);
    return {};
}

// Judges the picture by what its record says: the file is not opened, so neither its existence nor
// its real format is tested here.
std::string checkPicture(const MetadataPicture& picture) {
    if (picture.path.empty()) return "A picture needs a file";
    if (picture.mime != "image/jpeg" && picture.mime != "image/png") return "Pictures are JPEG or PNG";
    if (picture.type > kMaxPictureType) return "A picture's type is 0 to 20 (3 is the front cover)";
    if (!isValidUtf8(picture.description)) return "A picture's description isn't valid text";
    if (hasControlCharacter(picture.description)) return "A picture's description is one line";
    return {};
}

} // namespace

// The span views a constant table that lives as long as the program, so callers may keep it and
// the entries they find in it.
std::span<const MetadataField, kMetadataFieldCount> metadataFields() noexcept { return kFields; }

// Returns a view into the given text, which must outlive it. Only ASCII whitespace is removed, and
// only at the ends.
std::string_view trimmed(std::string_view text) noexcept {
    constexpr std::string_view kWhitespace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kWhitespace);
    // Text that is empty or all whitespace has to leave here: substr would throw for this
    // position, and an exception can't leave a noexcept function.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// Tests whether the first n bytes are all digits and their number lies between low and high, both
// included. What follows is ignored, which lets isDate check one part of a longer text: given
// "05-17", 2, 1 and 12, it reads 05 and accepts.
bool within(std::string_view text, std::size_t n, std::uint32_t low, std::uint32_t high) noexcept {
    if (n == 0 || n > text.size()) return false;
    const std::string_view digits = text.substr(0, n);
    if (!allDigits(digits)) return false;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + n, value);
    return error == std::errc{} && end == digits.data() + n && value >= low && value <= high;
}

// Expects a trimmed value and returns the text to store, or nothing when the form is wrong. A
// stored form passes again unchanged, so metadata that has been normalized can go through a second
// time.
std::optional<std::string> storedForm(MetadataKind kind, std::string_view value) {
    switch (kind) {
    // Plain kinds come back as they are. Whatever else holds for them, such as length, line breaks
    // or pairing, is checked in normalizeValues.
    case MetadataKind::text:
    case MetadataKind::longText:
    case MetadataKind::list:
    case MetadataKind::credits:
    case MetadataKind::timedLyrics: return std::string(value);
    case MetadataKind::number: return numberForm(value);
    case MetadataKind::decimal: return decimalForm(value);
    // The optional is spelled out because a string_view doesn't convert to a std::string
    // implicitly.
    case MetadataKind::date: return isDate(value) ? std::optional<std::string>(value) : std::nullopt;
    case MetadataKind::flag: return value == "0" || value == "1" ? std::optional<std::string>(value) : std::nullopt;
    case MetadataKind::advisory:
        return value == "none" || value == "clean" || value == "explicit" ? std::optional<std::string>(value)
                                                                          : std::nullopt;
    case MetadataKind::languages: return languageForm(value);
    case MetadataKind::musicalKey: return isMusicalKey(value) ? std::optional<std::string>(value) : std::nullopt;
    case MetadataKind::isrc: return isrcForm(value);
    case MetadataKind::iswc: return iswcForm(value);
    case MetadataKind::barcode: return barcodeForm(value);
    case MetadataKind::url: return isUrl(value) ? std::optional<std::string>(value) : std::nullopt;
    }
    // Reached only by a value that matches none of the cases, which is then refused.
    return std::nullopt;
}

std::string normalizeMetadata(SongMetadata& metadata) {
    // Accepted fields collect here and replace the old ones together. Their values are moved over
    // one field at a time, so a caller that needs its metadata after a refusal should pass in a
    // copy.
    std::map<std::string, std::vector<std::string>> normalized;
    for (auto& [key, values] : metadata.fields) {
        // The kind for custom fields, which have no table row: any valid text, line breaks
        // included. Table fields overwrite it below.
        MetadataKind kind = MetadataKind::longText;
        std::string_view name = key;
        if (key.size() >= kCustomPrefix.size() && key.starts_with(kCustomPrefix)) {
            // Messages show the name without its prefix, so "custom:Studio" is reported as
            // "Studio". The view points into the map's key, which stays put during the loop.
            name = std::string_view(key).substr(kCustomPrefix.size());
            if (name.empty() || name.size() > kMaxCustomNameBytes || !isValidUtf8(name) || hasControlCharacter(name))
                return "A custom field's name is 1 to 64 bytes on one line";
        } else {
            const MetadataField* row = nullptr;
            // The match is exact, including case: "Title" doesn't find "title". An unknown key
            // refuses the whole song rather than being dropped silently.
            for (const MetadataField& field : kFields)
                if (field.key == key) {
                    row = &field;
                    break;
                }
            if (!row) return "There's no metadata field called " + key;
            kind = row->kind;
        }
        if (std::string message = normalizeValues(kind, name, values); !message.empty()) return message;
        // Fields left without values are not carried over, so sending a blank value is a way to
        // remove a field.
        if (!values.empty()) normalized.emplace(key, std::move(values));
    }
    metadata.fields = std::move(normalized);
    // By now the fields have been replaced, so a message about pictures comes with fields that are
    // already normalized.
    if (metadata.pictures.size() > kMaxPictures) return "A song has at most 16 pictures";
    for (const MetadataPicture& picture : metadata.pictures)
        if (std::string message = checkPicture(picture); !message.empty()) return message;
    return {};
}

} // namespace quorl::domain
