#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/EncodeCache.h"
#include "core/adapters/ProjectLoadResult.h"
#include "core/adapters/ProjectTrackLineRows.h"
#include "core/application/ProjectSnapshot.h"

namespace quorl::adapters {

// The project text: one whole project state as UTF-8 lines of tab-separated records,
// read back by turning every record into domain commands, so a file can describe only
// a state the commands accept. Stateless; takes no locks.
class ProjectFile {
public:
    // The newest format version in which a record other than the track line changed; the
    // track line's own fields carry theirs in their rows.
    static constexpr unsigned kRecordsVersion = 10;
    // The version the writer writes; the reader accepts 1 to this.
    static constexpr unsigned kCurrentVersion = std::max(kRecordsVersion, track_line::newestField());

    static constexpr std::string_view newerVersionMessage =
        "This song was saved by a newer version of Quorl. Update Quorl to open it.";

    // The project text of the snapshot's state, with its revision on line 2. `cache` may
    // be null; when given, the texts of entities written the same as before are copied
    // from it and it is left holding exactly the entities of this state. The bytes are the
    // same either way. Does not fail for any valid state.
    static std::string encode(const application::ProjectSnapshot& snapshot, EncodeCache* cache);

    // The body of the state's project text (every line after the revision, as encode
    // writes them) as segments of pieces in the cache, each naming its content by a
    // generation, so two bodies written through one cache compare segment by segment and
    // piece by piece. The texts are valid until the cache's next encode.
    static const EncodeCache::Body& encodeBody(const domain::ProjectState& state, EncodeCache& cache);

    // Whether `body` is byte for byte the body encode writes for `state` (every line after
    // the revision, line feeds included): what lets a caller vouch for a body to primeBody.
    // Writes the body once, without a memo, comparing as it goes, and touches nothing
    // shared but `state`, read.
    static bool writesBody(const domain::ProjectState& state, std::string_view body);

    // Leaves `cache` as encodeBody(state, cache) would from an empty cache, with every
    // entity's text taken from `body` rather than formatted: `body` is the state's body as
    // the writer wrote it (every line after the revision, line feeds included), such as the
    // text the state was just decoded from when its history recorded that same text. Each
    // entity's lines are checked for their record kind and id on the way; a body laid out
    // otherwise, or with lines left over, answers false and leaves `cache` empty. The
    // bytes are not compared: the caller vouches that `body` is the writer's own.
    static bool primeBody(const domain::ProjectState& state, std::string_view body, EncodeCache& cache);

    // Reads a whole project text. Never throws for bad input: every failure is a result
    // with `ok` false and the message of the first fault.
    static ProjectLoadResult decode(std::string_view text);

    // Turns `state`, the decode of a body, into the decode of that body with each line
    // `before` replaced by its `after` (in order), record by record, without reading the
    // rest of the text. Answers false when some pair is not the same record with other
    // values of a kind read this way (the track, master, clock, routing, automation, audio
    // and MIDI clip and MIDI note records); `state` is then partly changed and the caller
    // decodes the whole text.
    static bool rereadLines(domain::ProjectState& state,
                            const std::vector<std::pair<std::string_view, std::string_view>>& replaced);
};

} // namespace quorl::adapters
