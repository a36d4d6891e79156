#pragma once

#include <optional>
#include <string>

#include "remotelink/wire/Bytes.h"

namespace quorl::studio {

// Where the paired remotes' device keys live, one per device id. Implementations never print
// or log a key and never ask the person anything (no unlock prompt). Main thread.
class IKeyStore {
public:
    virtual ~IKeyStore() = default;
    // Whether the store can be used at all here (a secret service answers, a folder is there).
    virtual bool available() = 0;
    // The key stored for `id`; none when absent, locked or unreadable.
    virtual std::optional<remotelink::Bytes> read(const std::string& id) = 0;
    // Stores `key` for `id`, replacing an earlier one; false when it was not stored.
    virtual bool write(const std::string& id, const remotelink::Bytes& key) = 0;
    // Forgets the key of `id`; an absent key is not an error. False when it could not.
    virtual bool remove(const std::string& id) = 0;
};

} // namespace quorl::studio
