#pragma once

// No Qt here: the engine bridge includes this header for the file type and normalising.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorl::studio {

class Preferences;

// Everything one export is made with. Whatever is stored or given passes on unchanged: the
// engine checks the values when the job starts.
struct ExportSettings {
    enum class Contents { mix, stems, both };
    enum class Range { song, loop };
    enum class FileType { wav, aiff, m4a, mp3 };
    enum class Normalize { off, peak, loudness };

    Contents contents = Contents::mix;
    Range range = Range::song;
    FileType fileType = FileType::wav;
    std::int64_t bitDepth = 24; // 32 is 32-bit float
    std::int64_t sampleRate = 48000;
    bool untilSilent = true; // the tail ends once the sound has died away
    double tailSeconds = 10.0;
    bool stemsPreFader = false;
    bool includeBuses = true;
    Normalize normalize = Normalize::off;
    double targetLufs = -14.0;
    std::int64_t bitRate = 256; // kbps, AAC and MP3
    bool embedMetadata = true;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;

    static constexpr std::array<Contents, 3> allContents{Contents::mix, Contents::stems, Contents::both};
    static constexpr std::array<Range, 2> allRanges{Range::song, Range::loop};
    static constexpr std::array<FileType, 4> allFileTypes{FileType::wav, FileType::aiff, FileType::m4a,
                                                          FileType::mp3};
    static constexpr std::array<Normalize, 3> allNormalizes{Normalize::off, Normalize::peak, Normalize::loudness};

    static constexpr std::string_view rawValue(Contents value) {
        constexpr std::array<std::string_view, 3> raw{"mix", "stems", "both"};
        return raw[std::size_t(value)];
    }
    static constexpr std::string_view rawValue(Range value) {
        constexpr std::array<std::string_view, 2> raw{"song", "loop"};
        return raw[std::size_t(value)];
    }
    static constexpr std::string_view rawValue(FileType value) {
        constexpr std::array<std::string_view, 4> raw{"wav", "aiff", "m4a", "mp3"};
        return raw[std::size_t(value)];
    }
    static constexpr std::string_view rawValue(Normalize value) {
        constexpr std::array<std::string_view, 3> raw{"off", "peak", "loudness"};
        return raw[std::size_t(value)];
    }

    // The case whose raw value is `text`; none for any other text.
    template <class Enumeration> static std::optional<Enumeration> fromRaw(std::string_view text) {
        for (Enumeration value : cases(Enumeration{}))
            if (rawValue(value) == text) return value;
        return std::nullopt;
    }

    static std::string title(FileType value);  // "WAV", "AIFF", "AAC (.m4a)", "MP3 (.mp3)"
    static std::string title(Normalize value); // "Off", "Peak to -1 dBTP", "Loudness"
    static constexpr bool isLossy(FileType value) { return value == FileType::m4a || value == FileType::mp3; }
    // The extension of the written files: "wav", "aif", "m4a" or "mp3".
    static constexpr std::string_view extension(FileType value) {
        constexpr std::array<std::string_view, 4> extensions{"wav", "aif", "m4a", "mp3"};
        return extensions[std::size_t(value)];
    }
    // The type's number in the engine interface, 1 to 4.
    static constexpr int engineNumber(FileType value) { return int(value) + 1; }

    // The sample rates the file type offers, lowest first.
    std::vector<std::int64_t> availableRates() const;
    // "48 kHz" for whole kilohertz, else one decimal: "44.1 kHz".
    static std::string rateTitle(std::int64_t rate);

    // The stored form: one compact JSON object, a member per field in field order.
    // None when the value cannot be written (a tail or target that is not a finite number).
    std::optional<std::string> encoded() const;
    // Missing and null members take their defaults and unknown members are ignored; any other
    // fault (not an object, a member of the wrong type, an unknown raw value) gives none.
    static std::optional<ExportSettings> decoded(std::string_view bytes);

    // The remembered settings under "pref.export", or all defaults when nothing readable is
    // stored there (the stored bytes stay until the next save).
    static ExportSettings saved(const Preferences& preferences);
    // Replaces the remembered settings; stores nothing when the value cannot be encoded.
    void save(Preferences& preferences) const;

    static constexpr const char* preferenceKey = "pref.export";

private:
    static constexpr const auto& cases(Contents) { return allContents; }
    static constexpr const auto& cases(Range) { return allRanges; }
    static constexpr const auto& cases(FileType) { return allFileTypes; }
    static constexpr const auto& cases(Normalize) { return allNormalizes; }
};

} // namespace quorl::studio
