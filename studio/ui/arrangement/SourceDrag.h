#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QMimeData;

namespace quorl::studio {

// An audio source of the open project being dragged between views, optionally a range of its
// frames. It travels as text: the id alone, or the id, "#", start, "-" and end in decimal.
struct SourceDrag {
    struct Range {
        std::int64_t start = 0; // included
        std::int64_t end = 0;   // excluded
        friend bool operator==(const Range&, const Range&) = default;
    };

    // The studio's own drag type for sources, holding the text form.
    static constexpr std::string_view mimeType = "application/x-quorl-source";
    // Plain text that names a source begins with this.
    static constexpr std::string_view textPrefix = "quorl-source:";

    std::string sourceID;
    std::optional<Range> range; // none: the whole source

    std::string encoded() const;
    // The text form back; none when the text is not one.
    static std::optional<SourceDrag> parse(std::string_view text);
    // The studio's own type first, then plain text with the prefix.
    static std::optional<SourceDrag> read(const QMimeData& data);

    friend bool operator==(const SourceDrag&, const SourceDrag&) = default;
};

} // namespace quorl::studio
