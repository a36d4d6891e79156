#pragma once

// The layouts of the project text's "track" line for its writer and its reader
// (ProjectFileEncode.cpp, ProjectFileDecode.cpp), made from the rows in ProjectTrackLineRows.h.

#include <array>
#include <cstddef>
#include <type_traits>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ProjectTrackLineRows.h"
#include "core/domain/Commands.h"
#include "core/domain/ProjectState.h"

namespace quorl::adapters::track_line {

// Each field's place on the line: the kind word is at 0.
namespace at {
#define QUORL_TRACK_LINE_PLACE(member, since, how) member,
enum : std::size_t { word, QUORL_TRACK_LINE(QUORL_TRACK_LINE_PLACE) end };
#undef QUORL_TRACK_LINE_PLACE
} // namespace at

#define QUORL_TRACK_LINE_SINCE(member, since, how) since,
inline constexpr std::array<unsigned, at::end - 1> kSince{QUORL_TRACK_LINE(QUORL_TRACK_LINE_SINCE)};
#undef QUORL_TRACK_LINE_SINCE

// A line's layout in the versions from `since` on: the number of its fields, the kind word
// included.
struct Layout {
    std::size_t fields = 0;
    unsigned since = 0;
};

constexpr bool inVersionOrder() {
    for (std::size_t i = 1; i < kSince.size(); ++i)
        if (kSince[i] < kSince[i - 1]) return false;
    return true;
}
static_assert(inVersionOrder(), "a track field goes after every field of an older format");

// Whether a line may end after its first `count` fields: after the last one, or where the
// next is of a later version than the one before (so the first version's are always there).
constexpr bool endsALayout(std::size_t count) {
    return count == kSince.size() || kSince[count] > kSince[count - 1];
}

constexpr std::size_t layoutCount() {
    std::size_t n = 0;
    for (std::size_t count = 1; count <= kSince.size(); ++count) n += endsALayout(count) ? 1 : 0;
    return n;
}

constexpr std::array<Layout, layoutCount()> layouts() {
    std::array<Layout, layoutCount()> out{};
    std::size_t n = 0;
    for (std::size_t count = 1; count <= kSince.size(); ++count)
        if (endsALayout(count)) out[n++] = Layout{count + 1, kSince[count - 1]};
    return out;
}

// The track edit that sets a member of the track, when one does.
template <auto Member>
struct EditOf {
    using type = void;
};
#define QUORL_TRACK_LINE_EDIT(call, ctype, cname, command, method, stype, sname, ...) \
    template <>                                                                       \
    struct EditOf<&domain::Track::sname> {                                            \
        using type = domain::command;                                                 \
    };
QUORL_TRACK_EDITS(QUORL_TRACK_LINE_EDIT)
#undef QUORL_TRACK_LINE_EDIT

template <auto Member>
inline constexpr bool kSetByEdit = !std::is_void_v<typename EditOf<Member>::type>;

} // namespace quorl::adapters::track_line
