#pragma once

#include <cstdint>

#include "core/adapters/ledger/LedgerLines.h"
#include <string>
#include <vector>

namespace quorl::adapters {

// One run of replaced lines; positions refer to the parent commit's body.
struct LedgerHunk {
    std::uint32_t start = 0;   // index in the parent's body of the first replaced line
    std::uint32_t removed = 0; // parent lines replaced, starting at `start`
    std::vector<std::string> lines; // the lines that take their place (may be empty)

    bool operator==(const LedgerHunk&) const = default;
};

// One point in history. A keyframe holds its whole body in `lines`; a delta holds
// its change against the parent in `hunks` (ascending, non-overlapping).
struct LedgerCommit {
    std::string id;
    std::string parent; // empty for a root
    std::int64_t time = 0; // seconds since the Unix epoch, as the caller gave it
    std::string label;
    std::string origin;
    bool keyframe = false;
    LedgerLines lines; // shares unchanged chunks with the keyframe before it
    std::vector<LedgerHunk> hunks;
    std::uint32_t depth = 0;         // number of ancestors
    std::uint32_t sinceKeyframe = 0; // commits since the nearest keyframe towards the root

    bool operator==(const LedgerCommit&) const = default;
};

// A name given to one commit; names are unique without regard to ASCII case.
struct LedgerCheckpoint {
    std::string commit;
    std::string name;
    std::int64_t time = 0; // when the checkpoint was first set

    bool operator==(const LedgerCheckpoint&) const = default;
};

} // namespace quorl::adapters
