/*
 * Turns a song's fields, pictures and loudness into the bytes of an ID3v2.4 tag. `id3Tag` walks
 * the metadata table and lets the ID3 id and kind of a row choose the frame layout, then adds what
 * no single row supplies: number pairs, credits, custom fields, loudness and pictures. `Frames`
 * collects the encoded bytes, remembers which descriptions are taken and refuses further frames
 * once one was too large. Order matters, because custom fields are tested against descriptions
 * written or reserved before them. The tag size is known last, so the header is put together after
 * the frames.
 */
#include "core/tags/Id3Tag.h"

#include <charconv>
#include <cmath>

#include "core/domain/SongMetadataFields.h"
#include "core/domain/TimedLine.h"
#include "core/tags/NumberText.h"

namespace quorl::tags {

namespace {

constexpr char kUtf8 = 3;
// The explicit length is needed: a view made from the bare literal would stop at its first zero
// and be empty. This byte ends descriptions and separates multiple values.
constexpr std::string_view kZero("\0", 1);

// The tag language: three letters, else "und". A value of any other length would shift
// every byte after it in the frames that carry a language.
std::string language(const FieldMap& fields) {
    std::string lang = first(fields, "language");
    return lang.size() == 3 ? lang : std::string("und");
}

// Uses all 8 bits of a byte, unlike the 7-bit frame sizes: 257 gives 0, 0, 1, 1 here but 0, 0, 2,
// 1 from `appendSynchsafe`.
void appendBig32(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Rounds to a whole number and holds it within 0 to 65535: "127.6" gives "128" and "70000" gives
// "65535". Text after a leading number is ignored, and text without one gives "0".
std::string tempoFrameText(std::string_view value) {
    double number = 0.0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    (void)end;
    // `from_chars` also accepts "inf" and "nan", which must not reach the cast to unsigned below.
    if (error != std::errc() || !std::isfinite(number)) number = 0.0;
    number = std::round(number);
    if (number < 0.0) number = 0.0;
    if (number > 65535.0) number = 65535.0;
    return std::to_string(static_cast<unsigned>(number));
}

} // namespace

// The top bit of each byte stays clear, so a size can't contain the 0xFF that starts an MPEG frame
// sync. Higher bits are dropped silently, so sizes are compared with `kMaxSynchsafe` before they
// get here.
void appendSynchsafe(std::string& bytes, std::uint64_t value) {
    bytes.push_back(static_cast<char>((value >> 21) & 0x7F));
    bytes.push_back(static_cast<char>((value >> 14) & 0x7F));
    bytes.push_back(static_cast<char>((value >> 7) & 0x7F));
    bytes.push_back(static_cast<char>(value & 0x7F));
}

bool Frames::admit(std::uint64_t payloadSize) {
    // The refusal is permanent: after one oversized frame even a small one is turned away, since
    // the tag can no longer be complete.
    if (tooLarge_) return false;
    // The 10 is the frame header: four id bytes, four size bytes and two flag bytes. Testing the
    // payload alone first keeps the sum from wrapping.
    if (payloadSize > kMaxSynchsafe || bytes_.size() + 10 + payloadSize > kMaxSynchsafe) {
        tooLarge_ = true;
        return false;
    }
    return true;
}

void Frames::add(std::string_view id, std::string_view payload) {
    // Tested before the id is appended, so a refused frame leaves no partial bytes behind.
    if (!admit(payload.size())) return;
    bytes_.append(id);
    appendSynchsafe(bytes_, payload.size());
    bytes_.append(2, '\0');
    bytes_.append(payload);
}

void Frames::text(std::string_view id, std::string_view text) {
    std::string payload(1, kUtf8);
    payload.append(text);
    add(id, payload);
}

void Frames::userText(std::string_view description, std::string_view value) {
    std::string payload(1, kUtf8);
    payload.append(description);
    payload.append(kZero);
    payload.append(value);
    add("TXXX", payload);
    // Recording the description here lets the custom field loop in `id3Tag` skip a name that a
    // table row has already used.
    reserveDescription(description);
}

bool Frames::hasDescription(std::string_view description) const {
    return descriptions_.find(description) != descriptions_.end();
}

void Frames::reserveDescription(std::string_view description) { descriptions_.emplace(description); }

std::string joined(std::span<const std::string> values, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text.append(separator);
        text.append(values[i]);
    }
    return text;
}

std::string position(const FieldMap& fields, std::string_view numberKey, std::string_view totalKey) {
    std::string text = first(fields, numberKey);
    // A total without a number yields nothing, so "12" as the total alone never becomes "/12".
    if (text.empty()) return text;
    const std::string total = first(fields, totalKey);
    if (!total.empty()) text += "/" + total;
    return text;
}

bool measured(const Loudness& loudness) {
    return std::isfinite(loudness.lufs) && std::isfinite(loudness.truePeakDb);
}

std::string replayGain(const Loudness& loudness) { return fixedDecimal(-18.0 - loudness.lufs, 2) + " dB"; }

std::string replayPeak(const Loudness& loudness) {
    // Decibels to linear amplitude, where 20 dB is a factor of ten: 0 dB gives "1.000000" and -6
    // dB gives "0.501187".
    return fixedDecimal(std::pow(10.0, loudness.truePeakDb / 20.0), 6);
}

std::string replayReference() { return fixedDecimal(-18.0, 2) + " LUFS"; }

std::string id3Tag(const FileTags& tags, std::span<const Picture> pictures, std::size_t padding, bool& fits) {
    Frames frames;
    const FieldMap& fields = tags.fields;
    const std::string lang = language(fields);
    std::string involved;

    // Descriptions that later frames of this tag write: a custom field of the same name
    // would make two "TXXX" frames with one description, and readers keep only one.
    if (tags.loudness && measured(*tags.loudness)) {
        frames.reserveDescription("REPLAYGAIN_TRACK_GAIN");
        frames.reserveDescription("REPLAYGAIN_TRACK_PEAK");
        frames.reserveDescription("REPLAYGAIN_REFERENCE_LOUDNESS");
    }

    for (const auto& row : domain::metadataFields()) {
        const auto* list = values(fields, row.key);
        if (!list) continue;
        const std::string& value = list->front();
        const std::string_view id = row.id3;
        if (id.empty()) continue;
        const bool userId = id.size() >= 5 && id.substr(0, 5) == "TXXX:";
        if (row.kind == domain::MetadataKind::advisory) {
            // An advisory is written only under a "TXXX:" id; the value becomes "1" for explicit,
            // "2" for clean and "0" for anything else.
            if (!userId) continue;
            frames.userText(id.substr(5), value == "explicit" ? "1" : value == "clean" ? "2" : "0");
            continue;
        }
        if (row.kind == domain::MetadataKind::flag) {
            if (value != "1") continue;
            // With a plain id the payload is built by hand as encoding byte 3 and "1". The literal
            // is split so that the digit isn't read as part of the hex escape.
            if (userId) frames.userText(id.substr(5), "1");
            else frames.add(id, "\x03" "1");
            continue;
        }
        if (id.size() != 4) {
            // Credits from several rows gather in one string of zero-separated pairs, written
            // later as a single "TIPL" frame. An id "TIPL:mix" with the names A and B adds mix, A,
            // mix, B.
            if (id.substr(0, 5) == "TIPL:") {
                for (const auto& name : *list) {
                    if (!involved.empty()) involved.append(kZero);
                    involved.append(id.substr(5));
                    involved.append(kZero);
                    involved.append(name);
                }
            } else if (userId) {
                frames.userText(id.substr(5), joined(*list, kZero));
            } else if (id.front() == 'W') {
                frames.add(id, value);
            } else {
                frames.text(id, joined(*list, kZero));
            }
            continue;
        }
        // These frames combine a number field with a total field, so they are written once after
        // the loop instead of per row.
        if (id == "TRCK" || id == "TPOS" || id == "MVIN") continue;
        // The zero after the language ends an empty description; without it the start of the text
        // would be read as the description.
        if (id == "COMM" || id == "USLT") {
            std::string payload(1, kUtf8);
            payload += lang;
            payload.append(kZero);
            payload += value;
            frames.add(id, payload);
        } else if (id == "USER") {
            // This frame has no description, so the text follows the language directly.
            frames.add(id, std::string(1, kUtf8) + lang + value);
        } else if (id == "SYLT") {
            std::vector<domain::TimedLine> lines;
            // Lyrics that can't be parsed as timed lines are left out rather than written as a
            // malformed frame.
            if (!domain::parseTimedLyrics(value, lines)) continue;
            std::string payload(1, kUtf8);
            payload += lang;
            payload.push_back(2); // time stamps in milliseconds
            payload.push_back(1); // content type: lyrics
            payload.append(kZero); // empty content descriptor
            // Each entry is the text, its zero byte and then a four-byte time, so the time of a
            // line follows its words.
            for (const auto& line : lines) {
                payload += line.text;
                payload.append(kZero);
                appendBig32(payload, static_cast<std::uint32_t>(line.time));
            }
            frames.add(id, payload);
        } else if (id == "TBPM") {
            frames.text(id, tempoFrameText(value));
        } else if (id == "TPE1" || id == "TPE2") {
            // Several artists are joined into one readable string. Because ", " can also occur
            // inside a name, the separate values are kept as well in an extra "TXXX" frame, for
            // example "A, B" beside A, zero, B.
            frames.text(id, joined(*list, ", "));
            if (list->size() > 1) frames.userText(id == "TPE1" ? "ARTISTS" : "ALBUMARTISTS", joined(*list, kZero));
        } else if (id.front() == 'W') {
            // Link frames carry a bare address with no encoding byte, so `text` can't be used, and
            // only the first value is written.
            frames.add(id, value);
        } else if (id == "TCOM" || id == "TEXT" || id == "TPE3" || id == "TPE4") {
            frames.text(id, joined(*list, ", "));
        } else {
            // ID3v2.4 separates multiple values in a text frame with a zero byte.
            frames.text(id, joined(*list, kZero));
        }
    }

    for (const auto& [id, number, total] : {std::tuple{"TRCK", "trackNumber", "trackTotal"},
                                            std::tuple{"TPOS", "discNumber", "discTotal"},
                                            std::tuple{"MVIN", "movementNumber", "movementTotal"}}) {
        const std::string text = position(fields, number, total);
        if (!text.empty()) frames.text(id, text);
    }
    if (!involved.empty()) frames.text("TIPL", involved);
    // Without a recording date the release date fills "TDRC". The test on `recordingDate` keeps
    // this from adding a second "TDRC" beside one from the table.
    if (!values(fields, "recordingDate")) {
        const std::string released = first(fields, "releaseDate");
        if (!released.empty()) frames.text("TDRC", released);
    }

    constexpr std::string_view kCustom = "custom:";
    for (const auto& [key, list] : fields) {
        if (list.empty() || key.compare(0, kCustom.size(), kCustom) != 0) continue;
        const std::string_view name = std::string_view(key).substr(kCustom.size());
        // Runs after the table rows, so their descriptions are known too. With measured loudness,
        // a field "custom:REPLAYGAIN_TRACK_GAIN" is dropped here in favour of the computed value.
        if (frames.hasDescription(name)) continue;
        frames.userText(name, joined(list, kZero));
    }

    if (!tags.software.empty()) frames.text("TSSE", tags.software);
    if (!tags.date.empty()) {
        frames.text("TDEN", tags.date);
        frames.text("TDTG", tags.date);
    }
    if (tags.lengthMs != 0) frames.text("TLEN", std::to_string(tags.lengthMs));

    if (tags.loudness && measured(*tags.loudness)) {
        frames.userText("REPLAYGAIN_TRACK_GAIN", replayGain(*tags.loudness));
        frames.userText("REPLAYGAIN_TRACK_PEAK", replayPeak(*tags.loudness));
        frames.userText("REPLAYGAIN_REFERENCE_LOUDNESS", replayReference());
    }

    // ID3v2.4 allows several "APIC" frames only if their descriptions differ. Spaces are appended
    // until a description is new: three pictures described as "Front" become "Front", "Front " and
    // "Front  ".
    std::vector<std::string> used;
    for (const auto& picture : pictures) {
        std::string description = picture.description;
        auto taken = [&] {
            for (const auto& earlier : used) {
                if (earlier == description) return true;
            }
            return false;
        };
        while (taken()) description += ' ';
        used.push_back(description);
        // Measured before it is built: a picture too large for a frame is never copied.
        const std::uint64_t size = 1 + picture.mime.size() + 1 + 1 + description.size() + 1 + picture.data.size();
        if (!frames.admit(size)) continue;
        std::string payload;
        payload.reserve(size);
        payload.push_back(kUtf8);
        payload += picture.mime;
        payload.append(kZero);
        payload.push_back(static_cast<char>(picture.type));
        payload += description;
        payload.append(kZero);
        payload += picture.data;
        frames.add("APIC", payload);
    }

    // The size field excludes the ten header bytes. `Frames` never saw the padding, so frames that
    // fit on their own can still fail the limit here.
    const std::uint64_t size = frames.bytes().size() + std::uint64_t{padding};
    fits = !frames.tooLarge() && size <= kMaxSynchsafe;
    std::string tag("ID3\x04\x00\x00", 6);
    if (!fits) return tag;
    appendSynchsafe(tag, size);
    tag.reserve(10 + size);
    tag += frames.bytes();
    tag.append(padding, '\0');
    return tag;
}

// Discards the verdict on size: a tag that doesn't fit comes back as just the first six header
// bytes. A caller that has to tell the two apart needs the other overload.
std::string id3Tag(const FileTags& tags, std::span<const Picture> pictures, std::size_t padding) {
    bool fits = true;
    return id3Tag(tags, pictures, padding, fits);
}

} // namespace quorl::tags
