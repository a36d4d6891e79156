#pragma once

#include <vector>

#include "core/adapters/EncodeCache.h"
#include "core/adapters/ledger/ProjectLedger.h"

namespace quorl::interface {

// The runs of lines in which body `after` differs from body `before`, both written through
// one encode cache, as a commit hands them to the ledger: applied to the lines of `before`
// in order, they give the lines of `after`. Only the texts of `after` are read (those of
// `before` may be gone); the views point into them and are valid until the cache's next
// encode.
std::vector<adapters::ProjectLedger::LineRun> changedRuns(const adapters::EncodeCache::Body& before,
                                                          const adapters::EncodeCache::Body& after);

} // namespace quorl::interface
