#pragma once

#include "core/adapters/package/PackageContents.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorl::adapters {

// The largest project file a load reads (1 GiB); a larger one is refused unread.
inline constexpr std::uint64_t kMaxStateBytes = std::uint64_t{1} << 30;
// What a load answers when reading the file failed in a way it did not foresee (it ran out
// of memory, say).
inline constexpr std::string_view kDamagedMessage = "This project file is damaged and can't be opened";

// The outcome of loading a package. After a failure `contents` holds the defaults
// (revision 0, a fresh state, no ledger, no settings) and `message` says why.
struct PackageLoadResult {
    bool ok = false;
    // Set when the file is larger than a load reads (kMaxStateBytes), which is a refusal
    // of the file's size rather than of its contents.
    bool tooLarge = false;
    // Set when the package holds a link that leaves it (kPackageLinkLeavesMessage): a
    // refusal of where the package reaches rather than of its contents.
    bool linkLeaves = false;
    // Set by ProjectPackage::loadLeavingPlainText for a plain project text file, which
    // `contents.text` then holds as read, with the rest of `contents` left as defaults.
    bool plainText = false;
    // Set when the file announces a count of its lines at its end and does not end with
    // that count (a copy or a download cut short, lines lost or added): it opened with what
    // could be read, and `message` says how much.
    bool incomplete = false;
    PackageContents contents;
    std::string message;
};

} // namespace quorl::adapters
