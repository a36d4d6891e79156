/*
 * Routes each key call to the stores that are available at that moment; availability is asked
 * again on every call, so it may change between two calls.
 */
#include "studio/model/remote/KeyStoreChain.h"

namespace quorl::studio {

std::optional<remotelink::Bytes> KeyStoreChain::read(const std::string& id) {
    if (first_.available())
        if (auto key = first_.read(id)) return key;
    return second_.available() ? second_.read(id) : std::nullopt;
}

bool KeyStoreChain::write(const std::string& id, const remotelink::Bytes& key) {
    if (first_.available() && first_.write(id, key)) {
        if (second_.available()) second_.remove(id);
        return true;
    }
    if (second_.available() && second_.write(id, key)) {
        if (first_.available()) first_.remove(id);
        return true;
    }
    return false;
}

bool KeyStoreChain::remove(const std::string& id) {
    // A store that is not available is skipped and does not count as a failure, and a failure in
    // the first does not keep the second from being asked.
    bool removed = true;
    if (first_.available()) removed = first_.remove(id) && removed;
    if (second_.available()) removed = second_.remove(id) && removed;
    return removed;
}

} // namespace quorl::studio
