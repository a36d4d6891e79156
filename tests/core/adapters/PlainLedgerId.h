#pragma once

// The id a ledger commit gets, worked out the plain way: FNV-1a byte by byte over its fields
// and every stored line, first candidate. An independent check of the shared-chunk hashing.

#include <cstdint>
#include <string>

#include "core/adapters/ledger/LedgerCommit.h"
#include "core/adapters/ledger/LedgerLines.h"

namespace quorl::adapters::testing {

inline std::string plainId(const LedgerCommit& commit) {
    std::uint64_t value = kLedgerFnvOffsetBasis;
    const auto bytes = [&](const std::string& text) {
        for (unsigned char c : text) {
            value ^= c;
            value *= kLedgerFnvPrime;
        }
    };
    const std::string separator = "\xFF";
    for (const std::string& field : {commit.parent, commit.label, commit.origin, std::to_string(commit.time),
                                     std::to_string(commit.depth)})
        bytes(field + separator);
    for (const std::string& line : commit.lines) bytes(line + separator);
    for (const LedgerHunk& hunk : commit.hunks) {
        bytes(std::to_string(hunk.start) + ":" + std::to_string(hunk.removed) + separator);
        for (const std::string& line : hunk.lines) bytes(line + separator);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (int shift = 60; id.size() < 12; shift -= 4) id.push_back(digits[(value >> shift) & 0xF]);
    return id;
}

} // namespace quorl::adapters::testing
