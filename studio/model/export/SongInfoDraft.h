#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/project/SongMetadata.h"

namespace quorl::studio {

// The song's tags as editable texts: one text per field of the engine's field table and one
// text of the user's own fields, one "NAME = value" a line. Saving merges the edited texts into
// the tags as they are then, so a field the user left alone keeps whatever changed it meanwhile.
// Pictures are not part of it. Main thread only.
struct SongInfoDraft {
    std::map<std::string, std::string> text; // by field key; keys outside the table never appear
    std::string custom;

    SongInfoDraft() = default;
    explicit SongInfoDraft(const SongMetadata& metadata);
    friend bool operator==(const SongInfoDraft&, const SongInfoDraft&) = default;

    // `current` with this draft's edits since `since` merged in; none when a text cannot be
    // read, with the sentence to show in `problem`.
    std::optional<SongMetadata> applied(const SongMetadata& current, const SongInfoDraft& since,
                                        std::optional<std::string>& problem) const;

    static constexpr const char* customPrefix = "custom:";

private:
    // The values a field's text stands for; none when it is malformed (credits only). An
    // empty list removes the field.
    static std::optional<std::vector<std::string>> values(const MetadataField& field, const std::string& text);
    // The own fields by key ("custom:" and the name); none when a line is malformed.
    std::optional<std::map<std::string, std::vector<std::string>>> customFields() const;
};

} // namespace quorl::studio
